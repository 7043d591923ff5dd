// CPU and memory of the idling pet: the real program (pet and hidden panel) on a
// virtual display, next to the same pet page in headless Chromium.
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

async function host() {
  const home = mkdtempSync(join(tmpdir(), 'vantrel-bench-'));
  const child = spawn(join(repoRoot, 'build/vantrel-pet'), [], {
    env: privateHomeEnv(home),
    stdio: 'ignore',
  });
  try {
    return await measure(child.pid);
  } finally {
    child.kill();
    await sleep(500);
    rmSync(home, { recursive: true, force: true });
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

const ours = await host();
const reference = await chromium();
const row = (name, r) =>
  `${name.padEnd(34)} ${r.cpu.toFixed(1).padStart(6)} % ${r.rss.toFixed(0).padStart(7)} MB ${r.pss.toFixed(0).padStart(7)} MB ${String(r.processes).padStart(5)}`;
console.log(
  `idle ${seconds} s after 5 s of start-up; CPU in percent of one core; memory of the whole process tree`,
);
console.log(
  `${''.padEnd(34)} ${'CPU'.padStart(8)} ${'RSS'.padStart(10)} ${'PSS'.padStart(10)} ${'procs'.padStart(5)}`,
);
console.log(row('vantrel-pet (pet + hidden panel)', ours));
console.log(row('headless Chromium (pet page)', reference));
console.log(
  `ratios: CPU ${(ours.cpu / reference.cpu).toFixed(2)}x, PSS ${(ours.pss / reference.pss).toFixed(2)}x, RSS ${(ours.rss / reference.rss).toFixed(2)}x`,
);
