// Where the speech bubble goes: 38 px above the view and centred on it, moved
// just enough to keep the bubble and its tail inside the window.

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

const BUBBLE_GAP = 38;
const BUBBLE_TAIL = 7;
/** Smallest distance kept between the bubble and the window's edges. */
const BUBBLE_MARGIN = 4;

/**
 * The bubble's offset from the view's top-left corner. `view` is the view's
 * box in the window; `bubble` the bubble's size without its tail.
 */
export function placeBubble(
  view: Rect,
  bubble: { width: number; height: number },
  window: { width: number; height: number },
): { left: number; top: number } {
  const fit = (wanted: number, size: number, room: number) =>
    Math.max(BUBBLE_MARGIN, Math.min(wanted, room - BUBBLE_MARGIN - size));
  const left = fit(view.left + (view.width - bubble.width) / 2, bubble.width, window.width);
  const top = fit(view.top - BUBBLE_GAP, bubble.height + BUBBLE_TAIL, window.height);
  return { left: left - view.left, top: top - view.top };
}
