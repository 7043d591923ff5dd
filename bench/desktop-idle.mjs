// CPU and memory of the idling pet: the real program (pet and hidden panel; its first start and a
// later one) on a virtual display, next to the same pet page in headless Chromium. Then the
// engines' floor: a page that only redraws a small canvas every frame, in a bare transparent
// WebKitGTK window with the program's renderer settings and in headless Chromium.
//   node bench/desktop-idle.mjs [seconds]     (run inside tests/desktop/with-session --wm)
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium as playwright } from 'playwright-core';
import { CHROMIUM_ARGS, repoRoot, startStaticServer, webBuild } from '../tests/browser/support.mjs';
import { cpuTicks, memory, processTree as tree } from './process-tree.mjs';
import { privateHomeEnv } from '../tests/desktop/private-home.mjs';
import { PROGRAM_RENDERER_ENV } from './renderer-env.mjs';

const seconds = Number(process.argv[2] ?? 30);
const ticksPerSecond = 100; // clock ticks of /proc on Linux
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function measure(rootPid) {
  await sleep(5000); // settle after start-up
  const before = cpuTicks(tree(rootPid));
  await sleep(seconds * 1000);
  const pids = tree(rootPid);
  const cpu = ((cpuTicks(pids) - before) / ticksPerSecond / seconds) * 100;
  return { cpu, ...memory(pids), processes: pids.length };
}

/** Starts `program` (a path under the repository) with `args` and `env`, measures it, stops it. */
async function measureProgram(program, args, env) {
  const child = spawn(join(repoRoot, program), args, { env, stdio: 'ignore' });
  try {
    return await measure(child.pid);
  } finally {
    child.kill();
    await sleep(500);
  }
}

/** The program started in `home`, which keeps what one start leaves for the next. */
const host = (home) => measureProgram('build/vantrel-pet', [], privateHomeEnv(home));

/** The same 160 x 200 page in headless Chromium: the pet page, or `url` where given. */
async function chromium(url) {
  // The pet page is served from the web build; a given page needs no server.
  const server = url ? null : await startStaticServer({ '/': webBuild });
  const launched = await playwright.launchServer({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
  const browser = await playwright.connect(launched.wsEndpoint());
  try {
    const page = await browser.newPage({ viewport: { width: 160, height: 200 } });
    await page.goto(url ?? `${server.url}/`);
    return await measure(launched.process().pid);
  } finally {
    await browser.close();
    await launched.close();
    await server?.close();
  }
}

// A canvas of the figure's size in memory, as the figure's, with one translucent disc moved on it
// every frame: what any animated page costs before it draws anything of its own.
const FLOOR_PAGE = `<!doctype html><html><body style="margin:0;background:transparent">
<canvas width="150" height="184" style="margin:8px 5px"></canvas><script>
const ctx = document.querySelector('canvas').getContext('2d', { willReadFrequently: true });
ctx.fillStyle = 'rgba(146, 236, 255, 0.3)';
const frame = (t) => {
  requestAnimationFrame(frame);
  ctx.clearRect(0, 0, 150, 184);
  ctx.beginPath();
  ctx.arc(75 + 30 * Math.sin(t / 700), 92, 24, 0, 2 * Math.PI);
  ctx.fill();
};
requestAnimationFrame(frame);
</script></body></html>`;

/** The floor page in a bare transparent web view, with the renderer settings the program sets. */
const bareWebView = (url, home) =>
  measureProgram('build/bare-webview', ['--transparent', url], {
    ...privateHomeEnv(home),
    ...PROGRAM_RENDERER_ENV,
  });

// The first start compiles the GL shaders of the web view's compositor (Mesa keeps them in the
// user's cache folder); every later start, such as the one at each login, finds them there.
const home = mkdtempSync(join(tmpdir(), 'vantrel-bench-'));
let first;
let later;
let reference;
let floor;
let floorReference;
try {
  first = await host(home);
  later = await host(home);
  reference = await chromium();
  const floorUrl = `file://${join(home, 'floor.html')}`;
  writeFileSync(join(home, 'floor.html'), FLOOR_PAGE);
  floor = await bareWebView(floorUrl, home);
  floorReference = await chromium(floorUrl);
} finally {
  rmSync(home, { recursive: true, force: true });
}
const row = (name, r) =>
  `${name.padEnd(34)} ${r.cpu.toFixed(1).padStart(6)} % ${r.rss.toFixed(0).padStart(7)} MB ${r.pss.toFixed(0).padStart(7)} MB ${String(r.processes).padStart(5)}`;
console.log(
  `idle ${seconds} s after 5 s of start-up; CPU in percent of one core; memory of the whole process tree`,
);
console.log(
  `${''.padEnd(34)} ${'CPU'.padStart(8)} ${'RSS'.padStart(10)} ${'PSS'.padStart(10)} ${'procs'.padStart(5)}`,
);
console.log(row('vantrel-pet, first start', first));
console.log(row('vantrel-pet, later starts', later));
console.log(row('headless Chromium (pet page)', reference));
const ratios = (name, ours) =>
  console.log(
    `ratios, ${name}: CPU ${(ours.cpu / reference.cpu).toFixed(2)}x, PSS ${(ours.pss / reference.pss).toFixed(2)}x, RSS ${(ours.rss / reference.rss).toFixed(2)}x`,
  );
ratios('first start', first);
ratios('later starts', later);
console.log('the floor: a canvas redrawn every frame and nothing else');
console.log(row('bare WebKitGTK window', floor));
console.log(row('headless Chromium', floorReference));
console.log(
  `ratio, floor: CPU ${(floor.cpu / floorReference.cpu).toFixed(2)}x; the pet above the floor: ` +
    `program ${(later.cpu - floor.cpu).toFixed(1)} %, Chromium ${(reference.cpu - floorReference.cpu).toFixed(1)} %`,
);
