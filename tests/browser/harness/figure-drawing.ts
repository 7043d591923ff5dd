// Draws one jellyfish frame twice, plainly and with the frame cache, and
// compares the two pictures pixel by pixel.
import { drawFrame, type FrameParams } from '../../../web/src/figure/draw';
import { FrameCache } from '../../../web/src/figure/frame-cache';
import { FIGURE_HEIGHT, FIGURE_WIDTH } from '../../../web/src/figure/tables';

export interface DrawingDifference {
  /** pixels whose premultiplied channels differ by more than `tolerance` in any channel */
  differing: number;
  pixels: number;
  /** the largest difference of any channel */
  largest: number;
  /** the plain drawing's mean alpha, 0..1, to show that there was something to compare */
  meanAlpha: number;
}

function canvasFor(ratio: number): CanvasRenderingContext2D {
  const canvas = document.createElement('canvas');
  canvas.width = Math.round(FIGURE_WIDTH * ratio);
  canvas.height = Math.round(FIGURE_HEIGHT * ratio);
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('no 2D context');
  return ctx;
}

/**
 * Compares the plain and the cached drawing of `frame`. The cache first draws `warmUpTimes`
 * frames of its own, so that what it kept from earlier frames is in play.
 */
export function compareFigureDrawings(
  frame: FrameParams,
  tolerance: number,
  warmUpTimes: number[],
): DrawingDifference {
  const plain = canvasFor(frame.pixelRatio);
  const cached = canvasFor(frame.pixelRatio);
  // The glow pass always on: it is what WebKit draws, and it must match too.
  const cache = new FrameCache(undefined, { glowPass: true });
  for (const t of warmUpTimes) drawFrame(cached, { ...frame, t }, cache);
  drawFrame(plain, frame);
  drawFrame(cached, frame, cache);

  const { width, height } = plain.canvas;
  const a = plain.getImageData(0, 0, width, height).data;
  const b = cached.getImageData(0, 0, width, height).data;
  let differing = 0;
  let largest = 0;
  let alphaSum = 0;
  for (let i = 0; i < a.length; i += 4) {
    let worst = Math.abs(a[i + 3]! - b[i + 3]!);
    for (let c = 0; c < 3; c++) {
      const diff = Math.abs((a[i + c]! * a[i + 3]!) / 255 - (b[i + c]! * b[i + 3]!) / 255);
      worst = Math.max(worst, diff);
    }
    if (worst > tolerance) differing++;
    largest = Math.max(largest, worst);
    alphaSum += a[i + 3]!;
  }
  const pixels = width * height;
  return { differing, pixels, largest, meanAlpha: alphaSum / pixels / 255 };
}
