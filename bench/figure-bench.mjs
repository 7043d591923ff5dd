#!/usr/bin/env node
// Time to draw one jellyfish frame in headless Chromium, on the built embed page
// (build/web). The page's animation frames are taken over so that each frame
// callback (pointer follow plus drawing) runs on demand and is timed alone;
// "with raster" adds a one-pixel read-back that makes Chromium rasterise the
// frame's drawing at once. Prints the median and the 99th percentile.
//
//   node bench/figure-bench.mjs [frames]

import { launchChromium, startStaticServer, webBuild } from '../tests/browser/support.mjs';

const frames = Number(process.argv[2] ?? 3000);
const warmUp = 300;

/** Installed before the page's scripts: queues frame callbacks instead of running them. */
function captureFrames() {
  const queue = [];
  window.__frames = queue;
  window.requestAnimationFrame = (callback) => queue.push(callback);
  window.cancelAnimationFrame = () => {};
}

async function measure(page, count, skip) {
  return page.evaluate(
    ({ count, skip }) => {
      const canvas = document.querySelector('canvas');
      const ctx = canvas.getContext('2d');
      const script = [];
      const raster = [];
      let t = 1000;
      for (let i = 0; i < count + skip; i++) {
        const callback = window.__frames.shift();
        t += 1000 / 60;
        const start = performance.now();
        callback(t);
        const drawn = performance.now();
        ctx.getImageData(0, 0, 1, 1);
        const flushed = performance.now();
        if (i >= skip) {
          script.push(drawn - start);
          raster.push(flushed - start);
        }
      }
      return { script, raster, isolated: crossOriginIsolated };
    },
    { count, skip },
  );
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const ms = (value) => `${value.toFixed(3)} ms`.padStart(10);

// Cross-origin isolation gives performance.now() its fine (5 µs) resolution.
const server = await startStaticServer(
  { '/': webBuild },
  { 'cross-origin-opener-policy': 'same-origin', 'cross-origin-embedder-policy': 'require-corp' },
);
const browser = await launchChromium();
try {
  console.log(
    `jellyfish frame, ${frames} frames after ${warmUp} warm-up, headless Chromium ${browser.version()}`,
  );
  console.log('pixel ratio  particles   script median / p99        with raster median / p99');
  for (const ratio of [1, 2]) {
    for (const particles of [true, false]) {
      const context = await browser.newContext({ deviceScaleFactor: ratio });
      await context.addInitScript(captureFrames);
      const page = await context.newPage();
      await page.goto(`${server.url}/embed/9orb/?particles=${particles ? 1 : 0}`);
      await page.waitForFunction(() => window.__frames?.length > 0);
      const { script, raster, isolated } = await measure(page, frames, warmUp);
      if (!isolated) console.log('(page not cross-origin isolated: timer resolution is coarse)');
      console.log(
        `${String(ratio).padEnd(13)}${(particles ? 'on' : 'off').padEnd(10)}` +
          `${ms(percentile(script, 50))} / ${ms(percentile(script, 99))}    ` +
          `${ms(percentile(raster, 50))} / ${ms(percentile(raster, 99))}`,
      );
      await context.close();
    }
  }
} finally {
  await browser.close();
  await server.close();
}
