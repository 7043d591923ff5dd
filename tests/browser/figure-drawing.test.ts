// The jellyfish drawn with its frame cache (sprites, one glow pass per limb group)
// against the plain drawing, in Chromium, over a table of fixed inputs.
import { describe, expect, inject, it } from 'vitest';
import type { FrameParams } from '../../web/src/figure/draw';
import type { DrawingDifference } from './harness/figure-drawing';
import { useBrowser } from './browser';

const browser = useBrowser();
const baseUrl = inject('baseUrl');

const base: FrameParams = {
  activity: 'idle',
  mood: 'neutral',
  accentColor: '#92ecff',
  ambientParticles: true,
  t: 12.5,
  pixelRatio: 1,
  tilt: 0,
  swayBoost: 0,
};

const cases: [string, Partial<FrameParams>][] = [
  ['the pet at rest', {}],
  ['another moment', { t: 3.21 }],
  ['a long-running page', { t: 86_400.37 }],
  ['walking, happy', { activity: 'walk', mood: 'happy', t: 7.9 }],
  [
    'thinking, sleepy, no particles',
    { activity: 'think', mood: 'sleepy', ambientParticles: false },
  ],
  ['talking, excited, orange', { activity: 'talk', mood: 'excited', accentColor: '#ff8a65' }],
  ['grumpy, short colour', { mood: 'grumpy', accentColor: 'abc', t: 40.02 }],
  ['tilted right with swaying limbs', { tilt: 0.3, swayBoost: 1.6, t: 5.5 }],
  ['tilted left', { tilt: -0.21, swayBoost: 0.4, t: 9.75 }],
  ['pixel ratio 2', { pixelRatio: 2, t: 2.2 }],
  ['pixel ratio 1.5, tilted', { pixelRatio: 1.5, tilt: 0.12, t: 17.3 }],
];

describe('cached jellyfish drawing', () => {
  it.each(cases)('matches the plain drawing: %s', async (_name, change) => {
    const page = await browser().newPage();
    await page.goto(`${baseUrl}/__harness/index.html`);
    await page.waitForFunction(
      () => (window as unknown as { harnessReady?: boolean }).harnessReady,
    );
    const result = await page.evaluate(
      ([frame, warmUp]) =>
        (
          window as unknown as {
            harness: {
              compareFigureDrawings(f: FrameParams, tol: number, w: number[]): DrawingDifference;
            };
          }
        ).harness.compareFigureDrawings(frame, 8, warmUp),
      [{ ...base, ...change }, [1, 2.5]] as const,
    );
    await page.close();
    expect(result.meanAlpha).toBeGreaterThan(0.1);
    // At most 2 % of the pixels differ by more than 8 of 255 in any channel.
    expect(result.differing / result.pixels, JSON.stringify(result)).toBeLessThanOrEqual(0.02);
  });
});
