// Window placement maths of the pet window. Positions saved by the window
// system are physical pixels; `move_pet_window` takes logical pixels.

export interface Point {
  x: number;
  y: number;
}

export const SAVED_POSITION_KEY = 'vantrel_pet_pos';
const PET_WINDOW_WIDTH = 160;
const PET_WINDOW_HEIGHT = 200;
/** Gap between the window's bottom edge and the monitor's bottom on first start. */
const BOTTOM_GAP = 80;
/** A press moved the window when it moved more than this on either axis (physical pixels). */
const DRAG_THRESHOLD = 2;

/**
 * The saved position, or null when there is none: a missing entry, text that
 * is not JSON, or a value without finite numbers `x` and `y`.
 */
export function parseSavedPosition(text: string | null): Point | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const { x, y } = value as Record<string, unknown>;
  return Number.isFinite(x) && Number.isFinite(y) ? { x: x as number, y: y as number } : null;
}

/** The JSON text saved for a window position. */
export function savedPositionText(position: Point): string {
  return JSON.stringify({ x: position.x, y: position.y });
}

/** A saved physical position in logical pixels. */
export function toLogical(position: Point, pixelRatio: number): Point {
  return { x: Math.round(position.x / pixelRatio), y: Math.round(position.y / pixelRatio) };
}

/** First-start position: centred, 80 logical px above the bottom of the monitor (physical size). */
export function bottomCentre(
  monitor: { width: number; height: number },
  pixelRatio: number,
): Point {
  const width = monitor.width / pixelRatio;
  const height = monitor.height / pixelRatio;
  return {
    x: Math.round((width - PET_WINDOW_WIDTH) / 2),
    y: Math.round(height - PET_WINDOW_HEIGHT - BOTTOM_GAP),
  };
}

/** Whether a press moved the window (a drag) rather than leaving it in place (a click). */
export function wasDragged(before: Point, after: Point): boolean {
  return (
    Math.abs(after.x - before.x) > DRAG_THRESHOLD || Math.abs(after.y - before.y) > DRAG_THRESHOLD
  );
}
