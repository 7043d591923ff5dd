import { describe, expect, inject, it } from 'vitest';
import { useBrowser } from './browser';

const browser = useBrowser();
const baseUrl = inject('baseUrl');

interface Rendering {
  sampleRate: number;
  /** time of the last sample that is not exactly zero, seconds */
  end: number;
  /** loudest sample in the first 0.6 s */
  earlyPeak: number;
  /** root mean square over the first 0.6 s */
  earlyRms: number;
  /** loudest sample after 0.65 s */
  latePeak: number;
}

describe('bubble sound', () => {
  it.each([48000, 44100])(
    'renders about one second, clearly heard in its first 0.6 s (%i Hz)',
    async (sampleRate) => {
      const page = await browser().newPage();
      await page.goto(`${baseUrl}/__harness/index.html`);
      await page.waitForFunction(
        () => (window as unknown as { harnessReady?: boolean }).harnessReady,
      );
      const result: Rendering = await page.evaluate(async (rate) => {
        const ctx = new OfflineAudioContext(1, Math.round(rate * 1.6), rate);
        (
          window as unknown as { harness: { scheduleBubble(c: BaseAudioContext): void } }
        ).harness.scheduleBubble(ctx);
        const data = (await ctx.startRendering()).getChannelData(0);
        let last = 0;
        let earlyPeak = 0;
        let earlySquares = 0;
        let latePeak = 0;
        const early = Math.round(rate * 0.6);
        const late = Math.round(rate * 0.65);
        for (let i = 0; i < data.length; i++) {
          const v = Math.abs(data[i]!);
          if (v > 0) last = i;
          if (i < early) {
            earlyPeak = Math.max(earlyPeak, v);
            earlySquares += v * v;
          }
          if (i >= late) latePeak = Math.max(latePeak, v);
        }
        return {
          sampleRate: rate,
          end: last / rate,
          earlyPeak,
          earlyRms: Math.sqrt(earlySquares / early),
          latePeak,
        };
      }, sampleRate);
      expect(result.end, JSON.stringify(result)).toBeGreaterThan(0.9);
      expect(result.end, JSON.stringify(result)).toBeLessThan(1.1);
      expect(result.earlyPeak).toBeGreaterThan(0.1);
      expect(result.earlyRms).toBeGreaterThan(0.02);
      expect(result.latePeak).toBeLessThan(0.01);
      await page.close();
    },
  );
});
