// A glow computed on the page instead of by the canvas's shadow: the shapes are drawn once
// without a shadow, and their alpha is blurred here with the weights of the canvas's own shadow
// blur. One such pass over a group of limbs costs a fraction of a shadow blur per stroke, which
// some canvases (WebKit's, for one) draw slowly.

import type { Rgb } from './tables';

/** Whether a pixel's four bytes read as one number hold red in its lowest byte. */
const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

/** The part of a canvas that `blurKernel` draws on: wide enough for the blurs in use. */
const PROBE_WIDTH = 64;

/**
 * The weights of the canvas's shadow blur of `blur`, read from the shadow of a one-pixel line it
 * draws on `ctx` (a context of a canvas at least 64 x 3 pixels, which is cleared), from the
 * centre outwards in both directions; they sum to 1. Null when the canvas draws no such shadow.
 */
export function blurKernel(
  ctx: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D,
  blur: number,
): Float32Array | null {
  const centre = PROBE_WIDTH / 2;
  const away = PROBE_WIDTH * 4;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, PROBE_WIDTH, 3);
  // The line is drawn far off the canvas; only its shadow, moved back by the offset, lands.
  ctx.fillStyle = '#000';
  ctx.shadowColor = '#000';
  ctx.shadowBlur = blur;
  ctx.shadowOffsetX = away;
  ctx.fillRect(centre - away, -PROBE_WIDTH, 1, PROBE_WIDTH * 2);
  ctx.restore();
  const row = ctx.getImageData(0, 1, PROBE_WIDTH, 1).data;
  let radius = 0;
  while (radius < centre - 1 && row[(centre + radius + 1) * 4 + 3]! > 0) radius++;
  const weights = new Float32Array(radius * 2 + 1);
  let sum = 0;
  for (let i = -radius; i <= radius; i++) {
    const value = row[(centre + i) * 4 + 3]!;
    weights[i + radius] = value;
    sum += value;
  }
  if (sum === 0) return null;
  for (let i = 0; i < weights.length; i++) weights[i]! /= sum;
  return weights;
}

/**
 * Turns the RGBA pixels of shapes (as `getImageData` gives them, `width` per row) into their glow,
 * in place: every pixel becomes `color` with `alpha` times the shapes' alpha blurred by `kernel`
 * across and down. Pixels outside the image count as transparent. `scratch` holds at least
 * `2 * width * height` values.
 */
export function glowInPlace(
  pixels: Uint8ClampedArray,
  width: number,
  height: number,
  kernel: Float32Array,
  color: Rgb,
  alpha: number,
  scratch: Float32Array,
): void {
  const count = width * height;
  const radius = (kernel.length - 1) / 2;
  const across = scratch.subarray(0, count);
  const down = scratch.subarray(count, count * 2);
  across.fill(0);
  down.fill(0);
  // Each shape pixel spreads its alpha over its neighbours: the shapes are thin, so most of the
  // image is empty and costs nothing.
  for (let y = 0; y < height; y++) {
    const row = y * width;
    for (let x = 0; x < width; x++) {
      const value = pixels[(row + x) * 4 + 3]!;
      if (value === 0) continue;
      const from = Math.max(-radius, -x);
      const to = Math.min(radius, width - 1 - x);
      for (let k = from; k <= to; k++) across[row + x + k]! += value * kernel[k + radius]!;
    }
  }
  for (let y = 0; y < height; y++) {
    const from = Math.max(-radius, -y);
    const to = Math.min(radius, height - 1 - y);
    for (let i = y * width, end = i + width; i < end; i++) {
      const value = across[i]!;
      if (value === 0) continue;
      for (let k = from; k <= to; k++) down[i + k * width]! += value * kernel[k + radius]!;
    }
  }
  const words = new Uint32Array(pixels.buffer, pixels.byteOffset, count);
  const rgb = LITTLE_ENDIAN
    ? color.r | (color.g << 8) | (color.b << 16)
    : (color.r << 24) | (color.g << 16) | (color.b << 8);
  const alphaShift = LITTLE_ENDIAN ? 24 : 0;
  for (let i = 0; i < count; i++) {
    const value = Math.min(255, Math.round(down[i]! * alpha));
    words[i] = value > 0 ? rgb | (value << alphaShift) : 0;
  }
}
