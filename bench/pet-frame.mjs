// Where the idle pet's time goes, in the real program on a virtual display: the CPU of each
// process and thread of its tree over a quiet stretch, then the figure's frames taken apart, each
// drawing call of the canvas timed in the pet page through the program's inspector
// (VANTREL_REMOTE_DEBUGGING=1). The calls are timed as the page makes them; a canvas that defers
// its drawing would show less than it costs, which the figure's canvas (kept in memory) does not.
//   node bench/pet-frame.mjs [--seconds 10]
// Runs itself inside tests/desktop/with-session --wm when it is not in such a session already.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { privateHomeEnv } from '../tests/desktop/private-home.mjs';
import { repoRoot } from '../tests/browser/support.mjs';
import { inSession, sleep, started } from './desktop-pet.mjs';
import { numberOption } from './figures.mjs';
import { processTree, threadTicks } from './process-tree.mjs';
import { labelledPage } from './webkit-inspector.mjs';

const { values: options } = parseArgs({ options: { seconds: { type: 'string', default: '10' } } });
const seconds = numberOption(options, 'seconds', 1);
const TICKS_PER_SECOND = 100; // clock ticks of /proc on Linux

/**
 * Installed in the pet page: every drawing call of the 2D canvas timed, by kind (a stroke or a
 * fill by its style, an image by its size), and each animation frame's callbacks as a whole.
 */
const TIMING = `(() => {
  const calls = (window.__frameCalls = new Map());
  const count = (kind, start) => {
    const entry = calls.get(kind) ?? { count: 0, ms: 0 };
    entry.count++;
    entry.ms += performance.now() - start;
    calls.set(kind, entry);
  };
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) =>
    request((time) => {
      const start = performance.now();
      callback(time);
      count('(the whole frame)', start);
    });
  const prototype = CanvasRenderingContext2D.prototype;
  const style = (value) => (typeof value === 'string' ? 'colour' : 'gradient');
  const kinds = {
    stroke: (ctx) => 'stroke, ' + style(ctx.strokeStyle),
    fill: (ctx) => 'fill, ' + style(ctx.fillStyle) + (ctx.shadowBlur && ctx.shadowColor !== 'rgba(0, 0, 0, 0)' ? ' with shadow' : ''),
    drawImage: (ctx, image) => 'drawImage ' + image.width + 'x' + image.height,
  };
  for (const name of ['stroke', 'fill', 'drawImage', 'getImageData', 'putImageData', 'clearRect', 'fillRect', 'bezierCurveTo', 'setTransform', 'save', 'restore']) {
    const original = prototype[name];
    prototype[name] = function (...args) {
      const kind = kinds[name]?.(this, ...args) ?? name;
      const start = performance.now();
      const result = original.apply(this, args);
      count(kind, start);
      return result;
    };
  }
})()`;

async function petFrame() {
  const home = mkdtempSync(join(tmpdir(), 'vantrel-pet-frame-'));
  const pet = started(join(repoRoot, 'build/vantrel-pet'), [], {
    ...privateHomeEnv(home),
    VANTREL_REMOTE_DEBUGGING: '1',
  });
  let page;
  try {
    await sleep(6000); // start-up, the first frames and the compositor's shaders
    const before = threadTicks(processTree(pet.child.pid));
    await sleep(seconds * 1000);
    const after = threadTicks(processTree(pet.child.pid));
    console.log(`the idle pet (panel hidden), ${seconds} s: CPU in percent of one core`);
    const rows = [...after]
      .map(([name, ticks]) => [
        name,
        (ticks - (before.get(name) ?? 0)) / TICKS_PER_SECOND / seconds,
      ])
      .filter(([, share]) => share >= 0.002)
      .sort((a, b) => b[1] - a[1]);
    const total = rows.reduce((sum, [, share]) => sum + share, 0);
    for (const [name, share] of rows)
      console.log(`  ${name.padEnd(44)} ${(share * 100).toFixed(1).padStart(5)} %`);
    console.log(`  ${'all'.padEnd(44)} ${(total * 100).toFixed(1).padStart(5)} %`);

    page = await labelledPage('pet');
    await page.evaluate(TIMING);
    await sleep(1000);
    await page.evaluate('window.__frameCalls.clear()');
    await sleep(seconds * 1000);
    const calls = new Map(await page.evaluate('[...window.__frameCalls]'));
    const frames = calls.get('(the whole frame)')?.count ?? 0;
    if (frames === 0) throw new Error('the pet page drew no frame');
    console.log(
      `\n${frames} frames in ${seconds} s (timing every canvas call adds its own cost); per frame:`,
    );
    for (const [kind, { count, ms }] of [...calls].sort((a, b) => b[1].ms - a[1].ms)) {
      if (ms / frames < 0.002) continue;
      console.log(
        `  ${kind.padEnd(36)} ${(count / frames).toFixed(1).padStart(6)} calls ${((ms / frames) * 1000).toFixed(0).padStart(6)} µs`,
      );
    }
  } finally {
    page?.close();
    await pet.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

await inSession(petFrame);
