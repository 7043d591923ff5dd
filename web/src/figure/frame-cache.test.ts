import { describe, expect, it } from 'vitest';
import { FrameCache, subpixel } from './frame-cache';
import { rgba } from './palette';

const rgb = (r: number, g: number, b: number) => ({ r, g, b });

describe('FrameCache colour texts', () => {
  it('gives the text of rgba, the same string again for the same colour and alpha', () => {
    const { colorText } = new FrameCache(() => null);
    for (const [color, alpha] of [
      [rgb(188, 188, 255), 0.32 * 0.18],
      [rgb(255, 255, 255), 0.46399999999999997],
      [rgb(0, 0, 1), 0],
      [rgb(0, 1, 0), 1.5],
    ] as const) {
      expect(colorText(color, alpha)).toBe(rgba(color, alpha));
      expect(colorText({ ...color }, alpha)).toBe(colorText(color, alpha));
    }
  });

  it('stays right after more colours than it keeps', () => {
    const { colorText } = new FrameCache(() => null);
    for (let i = 0; i < 5000; i++) colorText(rgb(i % 256, (i >> 8) % 256, 7), (i % 1000) / 1000);
    expect(colorText(rgb(255, 254, 253), 0.5)).toBe('rgba(255, 254, 253, 0.5)');
    expect(colorText(rgb(0, 0, 7), 0.999)).toBe('rgba(0, 0, 7, 0.999)');
  });
});

describe('subpixel', () => {
  it('splits a position into a whole pixel and the nearest step past it', () => {
    for (const [at, steps, whole, phase] of [
      [10.49, 8, 10, 4],
      [10.97, 8, 11, 0],
      [7, 4, 7, 0],
      [-0.3, 4, -1, 3],
      [-2.9, 2, -3, 0],
    ] as const) {
      expect(subpixel(at, steps)).toEqual({ whole, phase });
    }
  });
});
