#!/usr/bin/env node
// Time to draw one jellyfish frame in headless Chromium: the drawing with its
// frame cache (what the figure runs) next to the plain drawing, frame by frame
// in turns so that both see the same load. Each frame is followed by a
// one-pixel read-back, which makes Chromium rasterise the drawing at once.
// Prints the median and the 99th percentile of each and their ratio.
//
//   node bench/figure-bench.mjs [frames]

import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { launchChromium, repoRoot, startStaticServer } from '../tests/browser/support.mjs';

const frames = Number(process.argv[2] ?? 2000);
const warmUp = 200;

const entry = `
export { drawFrame } from '${join(repoRoot, 'web/src/figure/draw.ts')}';
export { FrameCache } from '${join(repoRoot, 'web/src/figure/frame-cache.ts')}';
`;

/** Runs in the page: draws `count` frames each way, in turns, and returns the times. */
function run({ count, skip, ratio, particles }) {
  const { drawFrame, FrameCache } = window.figure;
  const surface = () => {
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(150 * ratio);
    canvas.height = Math.round(184 * ratio);
    return canvas.getContext('2d', { willReadFrequently: true });
  };
  const plainCtx = surface();
  const cachedCtx = surface();
  const cache = new FrameCache();
  const times = { plain: [], cached: [] };
  const frame = (t) => ({
    activity: 'idle',
    mood: 'neutral',
    accentColor: '#92ecff',
    ambientParticles: particles,
    t,
    pixelRatio: ratio,
    tilt: 0,
    swayBoost: 0,
  });
  let t = 1000;
  for (let i = 0; i < count + skip; i++) {
    t += 1 / 60;
    for (const kind of i % 2 ? ['plain', 'cached'] : ['cached', 'plain']) {
      const ctx = kind === 'plain' ? plainCtx : cachedCtx;
      const start = performance.now();
      drawFrame(ctx, frame(t), kind === 'plain' ? undefined : cache);
      ctx.getImageData(0, 0, 1, 1);
      if (i >= skip) times[kind].push(performance.now() - start);
    }
  }
  return { ...times, isolated: crossOriginIsolated };
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const ms = (value) => `${value.toFixed(3)} ms`.padStart(10);

const bundle = await mkdtemp(join(tmpdir(), 'vantrel-figure-bench-'));
await writeFile(join(bundle, 'entry.js'), entry);
await build({
  configFile: false,
  root: bundle,
  logLevel: 'warn',
  build: {
    outDir: join(bundle, 'out'),
    minify: true,
    lib: { entry: join(bundle, 'entry.js'), formats: ['es'], fileName: () => 'figure.js' },
  },
});
await writeFile(
  join(bundle, 'out/index.html'),
  `<!doctype html><script type="module">import * as figure from './figure.js'; window.figure = figure;</script>`,
);
// Cross-origin isolation gives performance.now() its fine (5 µs) resolution.
const server = await startStaticServer(
  { '/': join(bundle, 'out') },
  { 'cross-origin-opener-policy': 'same-origin', 'cross-origin-embedder-policy': 'require-corp' },
);
const browser = await launchChromium();
try {
  console.log(
    `jellyfish frame with read-back, ${frames} frames each after ${warmUp} warm-up, headless Chromium ${browser.version()}`,
  );
  console.log('pixel ratio  particles   cached median / p99        plain median / p99      ratio');
  for (const ratio of [1, 2]) {
    for (const particles of [true, false]) {
      const page = await browser.newPage();
      await page.goto(`${server.url}/index.html`);
      await page.waitForFunction(() => window.figure);
      const times = await page.evaluate(run, { count: frames, skip: warmUp, ratio, particles });
      if (!times.isolated)
        console.log('(page not cross-origin isolated: timer resolution is coarse)');
      const cached = percentile(times.cached, 50);
      const plain = percentile(times.plain, 50);
      console.log(
        `${String(ratio).padEnd(13)}${(particles ? 'on' : 'off').padEnd(10)}` +
          `${ms(cached)} / ${ms(percentile(times.cached, 99))}    ` +
          `${ms(plain)} / ${ms(percentile(times.plain, 99))}    ${(cached / plain).toFixed(2)}x`,
      );
      await page.close();
    }
  }
} finally {
  await browser.close();
  await server.close();
  await rm(bundle, { recursive: true, force: true });
}
