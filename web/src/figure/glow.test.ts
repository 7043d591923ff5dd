import { describe, expect, it } from 'vitest';
import { glowInPlace } from './glow';

const COLOR = { r: 10, g: 20, b: 30 };

/** A width x height RGBA image, transparent but for the given [x, y, alpha] pixels. */
function image(width: number, height: number, dots: [number, number, number][]): Uint8ClampedArray {
  const pixels = new Uint8ClampedArray(width * height * 4);
  for (const [x, y, alpha] of dots) pixels.set([99, 99, 99, alpha], (y * width + x) * 4);
  return pixels;
}

const alphaAt = (pixels: Uint8ClampedArray, width: number, x: number, y: number) =>
  pixels[(y * width + x) * 4 + 3];

describe('glowInPlace', () => {
  const kernel = new Float32Array([0.25, 0.5, 0.25]);

  it('spreads a dot by the kernel across and down, in the glow colour at the given alpha', () => {
    const pixels = image(5, 5, [[2, 2, 200]]);
    glowInPlace(pixels, 5, 5, kernel, COLOR, 0.5, new Float32Array(50));
    const alphas = [1, 2, 3].map((y) => [1, 2, 3].map((x) => alphaAt(pixels, 5, x, y)));
    // 200 * 0.5 times the outer product of the kernel: 6.25, 12.5, 25 (rounded)
    expect(alphas).toEqual([
      [6, 13, 6],
      [13, 25, 13],
      [6, 13, 6],
    ]);
    expect(alphaAt(pixels, 5, 0, 0)).toBe(0);
    expect([...pixels.subarray(48, 51)]).toEqual([10, 20, 30]);
  });

  it('adds the glows of neighbouring shapes and loses what spreads past the edges', () => {
    // One row: half of every pixel's glow spreads up or down, off the image.
    const edge = image(3, 1, [[0, 0, 200]]);
    glowInPlace(edge, 3, 1, kernel, COLOR, 1, new Float32Array(6));
    expect([0, 1, 2].map((x) => alphaAt(edge, 3, x, 0))).toEqual([50, 25, 0]);
    const both = image(3, 1, [
      [0, 0, 100],
      [2, 0, 100],
    ]);
    glowInPlace(both, 3, 1, kernel, COLOR, 1, new Float32Array(6));
    expect([0, 1, 2].map((x) => alphaAt(both, 3, x, 0))).toEqual([25, 25, 25]);
  });

  it('leaves an empty image empty, whatever the scratch held before', () => {
    const pixels = image(3, 3, []);
    glowInPlace(pixels, 3, 3, kernel, COLOR, 1, new Float32Array(18).fill(7));
    expect(pixels.filter((_, i) => i % 4 === 3).every((alpha) => alpha === 0)).toBe(true);
  });
});
