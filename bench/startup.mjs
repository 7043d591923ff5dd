// Start-up of the real program: time from launch to the pet's first paint on the
// screen, and the memory of its process tree 10 s after launch; next to the same
// for a bare WebKitGTK window showing a static page in the same place (build/bare-webview,
// the floor), runs taking turns. The floor gets the program's renderer setting
// (frames through shared memory), so that both start the same web engine path.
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

/** Launches `program`; the time to its first paint and its memory 10 s after launch. */
async function launch(program, env = {}) {
  const home = mkdtempSync(join(tmpdir(), 'vantrel-start-'));
  const started = performance.now();
  const child = spawn(program, [], {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'd'),
      XDG_CACHE_HOME: join(home, 'c'),
      NO_AT_BRIDGE: '1',
      ...env,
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
  const result = { paint, ...memory(tree(child.pid)) };
  child.kill();
  await sleep(1000);
  rmSync(home, { recursive: true, force: true });
  return result;
}

const programs = {
  'vantrel-pet': () => launch(join(root, 'build/vantrel-pet')),
  'bare web view': () =>
    launch(join(root, 'build/bare-webview'), { WEBKIT_DMABUF_RENDERER_FORCE_SHM: '1' }),
};
const results = Object.fromEntries(Object.keys(programs).map((name) => [name, []]));
for (let run = 0; run < runs; run++) {
  const names = Object.keys(programs);
  for (const name of run % 2 ? names.reverse() : names) results[name].push(await programs[name]());
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
console.log(
  `runs: ${runs} each, taking turns; first paint measured by polling the screen (each poll ~30-60 ms)`,
);
for (const [name, list] of Object.entries(results)) {
  console.log(
    `${name.padEnd(14)} first paint ${list.map((r) => r.paint.toFixed(0)).join(', ')} ms; ` +
      `median ${median(list.map((r) => r.paint)).toFixed(0)} ms, ` +
      `RSS ${median(list.map((r) => r.rss)).toFixed(0)} MB, PSS ${median(list.map((r) => r.pss)).toFixed(0)} MB after 10 s`,
  );
}
const ours = median(results['vantrel-pet'].map((r) => r.paint));
const floor = median(results['bare web view'].map((r) => r.paint));
console.log(`ratio of medians (first paint): ${(ours / floor).toFixed(2)}x the bare web view`);
