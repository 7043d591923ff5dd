import { describe, expect, it } from 'vitest';
import { placeBubble } from './bubble';

const petWindow = { width: 160, height: 200 };
const view = { left: 5, top: 12, width: 150, height: 184 };

describe('placeBubble', () => {
  it('goes 38 px above the view, centred, when there is room', () => {
    const roomy = { left: 100, top: 100, width: 150, height: 184 };
    expect(placeBubble(roomy, { width: 60, height: 26 }, { width: 800, height: 600 })).toEqual({
      left: 45,
      top: -38,
    });
  });

  it('moves down just enough to keep bubble and tail inside the pet window', () => {
    const offset = placeBubble(view, { width: 60, height: 26 }, petWindow);
    expect(offset).toEqual({ left: 45, top: -8 });
    expect(view.top + offset.top).toBe(4);
  });

  it('keeps a bubble as wide as the window inside it', () => {
    const offset = placeBubble(view, { width: 152, height: 26 }, petWindow);
    expect(view.left + offset.left).toBe(4);
  });

  it('moves a bubble off a view near the edge back inside', () => {
    const nearRight = { left: 120, top: 80, width: 40, height: 40 };
    const offset = placeBubble(nearRight, { width: 100, height: 26 }, petWindow);
    expect(nearRight.left + offset.left + 100).toBe(156);
    expect(offset.top).toBe(-38);
  });
});
