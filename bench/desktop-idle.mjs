// CPU and memory of the idling pet: the real program (pet and hidden panel; its first start and a
// later one) on a virtual display, next to the same pet page in headless Chromium.
//   node bench/desktop-idle.mjs [seconds]     (run inside tests/desktop/with-session --wm)
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium as playwright } from 'playwright-core';
import { CHROMIUM_ARGS, repoRoot, startStaticServer, webBuild } from '../tests/browser/support.mjs';
import { cpuTicks, memory, processTree as tree } from './process-tree.mjs';
import { privateHomeEnv } from '../tests/desktop/private-home.mjs';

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

/** The program started in `home`, which keeps what one start leaves for the next. */
async function host(home) {
  const child = spawn(join(repoRoot, 'build/vantrel-pet'), [], {
    env: privateHomeEnv(home),
    stdio: 'ignore',
  });
  try {
    return await measure(child.pid);
  } finally {
    child.kill();
    await sleep(500);
  }
}

async function chromium() {
  const server = await startStaticServer({ '/': webBuild });
  const launched = await playwright.launchServer({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
  const browser = await playwright.connect(launched.wsEndpoint());
  try {
    const page = await browser.newPage({ viewport: { width: 160, height: 200 } });
    await page.goto(`${server.url}/`);
    return await measure(launched.process().pid);
  } finally {
    await browser.close();
    await launched.close();
    await server.close();
  }
}

// The first start compiles the GL shaders of the web view's compositor (Mesa keeps them in the
// user's cache folder); every later start, such as the one at each login, finds them there.
const home = mkdtempSync(join(tmpdir(), 'vantrel-bench-'));
let first;
let later;
try {
  first = await host(home);
  later = await host(home);
} finally {
  rmSync(home, { recursive: true, force: true });
}
const reference = await chromium();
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
