// The pet window's own behaviour: first placement and telling a click on the
// pet from a drag of the window. The host operations come in as dependencies.

import {
  SAVED_POSITION_KEY,
  bottomCentre,
  parseSavedPosition,
  savedPositionText,
  toLogical,
  wasDragged,
  type Point,
} from './placement';

export interface PetWindowDeps {
  setBackgroundColor(color: [number, number, number, number]): Promise<unknown>;
  currentMonitor(): Promise<{ size: { width: number; height: number } } | null>;
  outerPosition(): Promise<Point>;
  /** Resolves when the user releases the button. */
  startDragging(screenX: number, screenY: number): Promise<unknown>;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  sfx: { prime(): void; play(): void };
  pixelRatio(): number;
  log: Pick<Console, 'log' | 'error'>;
}

export interface PressEvent {
  button: number;
  screenX: number;
  screenY: number;
}

/** Asks for a transparent window background; the host may refuse, which changes nothing. */
export async function requestTransparency(deps: PetWindowDeps): Promise<void> {
  await deps.setBackgroundColor([0, 0, 0, 0]).catch(() => {});
}

/** Moves the window to the saved position, or to the bottom centre of its monitor. */
export async function placeWindow(deps: PetWindowDeps): Promise<void> {
  const ratio = deps.pixelRatio() || 1;
  const saved = parseSavedPosition(deps.storage.getItem(SAVED_POSITION_KEY));
  try {
    if (saved) {
      await deps.invoke('move_pet_window', { ...toLogical(saved, ratio) });
      return;
    }
    const monitor = await deps.currentMonitor();
    if (monitor) await deps.invoke('move_pet_window', { ...bottomCentre(monitor.size, ratio) });
  } catch {
    // The window stays where it is.
  }
}

/**
 * Handles a mouse press on the page: lets the window system drag the window,
 * then saves the new position after a drag, or plays the bubble sound and
 * toggles the panel after a click. Never fails: the page's press listener does
 * not wait for it, so every failure is logged here.
 */
export async function handlePress(deps: PetWindowDeps, event: PressEvent): Promise<void> {
  try {
    await press(deps, event);
  } catch (error) {
    deps.log.error('[pet] press failed:', error);
  }
}

async function press(deps: PetWindowDeps, event: PressEvent): Promise<void> {
  deps.log.log(`[pet] mousedown button=${event.button}`);
  if (event.button !== 0) return;
  deps.sfx.prime();

  let after: Point;
  let moved: boolean;
  try {
    const before = await deps.outerPosition();
    deps.log.log(`[pet] before pos=${before.x},${before.y}`);
    await deps.startDragging(event.screenX, event.screenY);
    after = await deps.outerPosition();
    moved = wasDragged(before, after);
  } catch {
    return;
  }
  deps.log.log(`[pet] after drag: moved=${moved} pos=${after.x},${after.y}`);

  if (moved) {
    try {
      deps.storage.setItem(SAVED_POSITION_KEY, savedPositionText(after));
    } catch (error) {
      // Local storage full or unavailable: the pet stays where it was dropped for now.
      deps.log.error('[pet] saving the position failed:', error);
    }
    return;
  }
  deps.log.log('[pet] click detected, invoking toggle_panel');
  deps.sfx.play();
  try {
    await deps.invoke('toggle_panel');
    deps.log.log('[pet] toggle_panel ok');
  } catch (error) {
    deps.log.error('[pet] toggle_panel error:', error);
  }
}
