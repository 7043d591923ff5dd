// Start-up of the real program: time from launch to the pet's first paint on the
// screen, and the memory of its process tree 10 s after launch; next to the same
// for a bare WebKitGTK window showing a static page in the same place (build/bare-webview,
// the floor), runs taking turns. The floor gets the program's renderer setting
// (frames through shared memory), so that both start the same web engine path.
// build/screen-watch reads the screen every few milliseconds: the pet counts as painted when
// its window shows anything (it is transparent until the figure's first frame), the floor
// when its page's colour shows (its window is white before the page is drawn).
//   tests/desktop/with-session --wm node bench/startup.mjs [runs]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { memory, processTree as tree } from './process-tree.mjs';
import { privateHomeEnv } from '../tests/desktop/private-home.mjs';
import { PROGRAM_RENDERER_ENV } from './renderer-env.mjs';

const root = new URL('..', import.meta.url).pathname;
const runs = Number(process.argv[2] ?? 5);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
/** The monotonic clock that build/screen-watch reports, in milliseconds. */
const now = () => Number(process.hrtime.bigint()) / 1e6;

// Where the pet can first appear: where the host creates it, and where its page places it.
const PET_REGIONS = ['100,100,160,200', '880,800,160,200'];
// The bare window's place and its page's background colour.
const FLOOR_WATCH = ['--colour', '2f9e8f', '100,100,160,200'];

/** Starts build/screen-watch; once it has read the screen, resolves to its answer to come. */
async function watchScreen(args) {
  const watcher = spawn(join(root, 'build/screen-watch'), ['10000', ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let output = '';
  const ready = new Promise((resolve, reject) => {
    watcher.stdout.on('data', (data) => {
      output += data;
      if (output.startsWith('ready\n')) resolve();
    });
    watcher.on('close', () => reject(new Error('screen-watch ended before it was ready')));
  });
  const painted = new Promise((resolve) =>
    watcher.on('close', () => resolve(Number(output.split('\n')[1]) || NaN)),
  );
  await ready;
  return { painted };
}

/** Launches `program`; the time to its first paint and its memory 10 s after launch. */
async function launch(program, watch, env = {}) {
  const home = mkdtempSync(join(tmpdir(), 'vantrel-start-'));
  const { painted } = await watchScreen(watch);
  const started = now();
  const child = spawn(program, [], {
    env: { ...privateHomeEnv(home), ...env },
    stdio: 'ignore',
  });
  const paint = (await painted) - started;
  await sleep(Math.max(0, 10_000 - (now() - started)));
  const result = { paint, ...memory(tree(child.pid)) };
  child.kill();
  await sleep(1000);
  rmSync(home, { recursive: true, force: true });
  return result;
}

const programs = {
  'vantrel-pet': () => launch(join(root, 'build/vantrel-pet'), PET_REGIONS),
  'bare web view': () =>
    launch(join(root, 'build/bare-webview'), FLOOR_WATCH, PROGRAM_RENDERER_ENV),
};
const loadBefore = loadavg()[0];
const results = Object.fromEntries(Object.keys(programs).map((name) => [name, []]));
for (let run = 0; run < runs; run++) {
  const names = Object.keys(programs);
  for (const name of run % 2 ? names.reverse() : names) results[name].push(await programs[name]());
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
console.log(
  `runs: ${runs} each, taking turns; first paint read from the screen every ~5 ms; ` +
    `load average ${loadBefore.toFixed(2)} before, ${loadavg()[0].toFixed(2)} after`,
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
