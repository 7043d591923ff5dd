// Start-up of the real program: time from launch to the pet's first paint on the
// screen, and the memory of its process tree 10 s after launch.
//   tests/desktop/with-session --wm node bench/startup.mjs [runs]
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { memory, processTree as tree } from './process-tree.mjs';

const root = new URL('..', import.meta.url).pathname;
const runs = Number(process.argv[2] ?? 5);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** Mean brightness (0..1) of a screen region. */
function mean(x, y) {
  return Number(
    execFileSync('import', [
      '-window',
      'root',
      '-crop',
      `160x200+${x}+${y}`,
      '-format',
      '%[fx:mean]',
      'info:',
    ]),
  );
}

// Where the pet can first appear: where the host creates it, and where its page places it.
const regions = [
  [100, 100],
  [880, 800],
];
const background = regions.map(([x, y]) => mean(x, y));
const results = [];
for (let run = 0; run < runs; run++) {
  const home = mkdtempSync(join(tmpdir(), 'vantrel-start-'));
  const started = performance.now();
  const child = spawn(join(root, 'build/vantrel-pet'), [], {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'd'),
      XDG_CACHE_HOME: join(home, 'c'),
      NO_AT_BRIDGE: '1',
    },
    stdio: 'ignore',
  });
  let paint = NaN;
  while (performance.now() - started < 10_000) {
    if (regions.some(([x, y], i) => Math.abs(mean(x, y) - background[i]) > 0.02)) {
      paint = performance.now() - started;
      break;
    }
  }
  await sleep(Math.max(0, 10_000 - (performance.now() - started)));
  results.push({ paint, ...memory(tree(child.pid)) });
  child.kill();
  await sleep(1000);
  rmSync(home, { recursive: true, force: true });
}
const median = (values) => values.sort((a, b) => a - b)[values.length >> 1];
console.log(`runs: ${runs}; first paint measured by polling the screen (each poll ~30-60 ms)`);
for (const r of results)
  console.log(
    `  first paint ${r.paint.toFixed(0)} ms, after 10 s RSS ${r.rss.toFixed(0)} MB, PSS ${r.pss.toFixed(0)} MB`,
  );
console.log(
  `median: first paint ${median(results.map((r) => r.paint)).toFixed(0)} ms, ` +
    `RSS ${median(results.map((r) => r.rss)).toFixed(0)} MB, PSS ${median(results.map((r) => r.pss)).toFixed(0)} MB`,
);
