import { drawFrame, type FigureInputs } from './draw';
import { FrameCache } from './frame-cache';
import { createFollowState, stepFollow } from './motion';
import { FIGURE_HEIGHT, FIGURE_WIDTH } from './tables';

function pixelRatio(): number {
  return window.devicePixelRatio || 1;
}

/** The backing store size in device pixels for a pixel ratio. */
function backingSize(ratio: number): { width: number; height: number } {
  return { width: Math.round(FIGURE_WIDTH * ratio), height: Math.round(FIGURE_HEIGHT * ratio) };
}

/**
 * Animates the jellyfish on `canvas` until the returned stop function is called.
 * `inputs` is read again at every frame.
 */
export function startFigure(canvas: HTMLCanvasElement, inputs: () => FigureInputs): () => void {
  // A canvas in memory: on a GPU canvas every shadow blur is several shader passes, which costs
  // far more than the small surface is worth where GL is a software renderer.
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) return () => {};

  const follow = createFollowState();
  const cache = new FrameCache();
  let ratio = 1;
  let frame = 0;

  const size = () => {
    ratio = pixelRatio();
    const { width, height } = backingSize(ratio);
    canvas.width = width;
    canvas.height = height;
  };
  const onMouseMove = (event: MouseEvent) => {
    const box = canvas.getBoundingClientRect();
    follow.pointerX = event.clientX - box.left;
    follow.pointerY = event.clientY - box.top;
  };
  let failing = false;
  const tick = (timestamp: number) => {
    // The next frame is asked for first, so a frame that throws never ends the animation.
    frame = requestAnimationFrame(tick);
    try {
      stepFollow(follow);
      drawFrame(
        ctx,
        {
          ...inputs(),
          t: timestamp / 1000,
          pixelRatio: ratio,
          tilt: follow.tilt,
          swayBoost: follow.swayBoost,
        },
        cache,
      );
      failing = false;
    } catch (error) {
      // Logged once per run of failing frames, not sixty times a second.
      if (!failing) console.error('figure frame failed:', error);
      failing = true;
    }
  };

  size();
  window.addEventListener('resize', size);
  window.addEventListener('mousemove', onMouseMove);
  frame = requestAnimationFrame(tick);

  return () => {
    cancelAnimationFrame(frame);
    window.removeEventListener('resize', size);
    window.removeEventListener('mousemove', onMouseMove);
  };
}
