// CPU and memory of the idling pet: the real program (pet and hidden panel) on a
// virtual display, next to the same pet page in headless Chromium.
//   node bench/desktop-idle.mjs [seconds]     (run inside tests/desktop/with-session --wm)
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium as playwright } from 'playwright-core';
import { repoRoot, startStaticServer, webBuild } from '../tests/browser/support.mjs';

const seconds = Number(process.argv[2] ?? 30);
const ticksPerSecond = 100; // USER_HZ on Linux
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

function children() {
  const byParent = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!byParent.has(parent)) byParent.set(parent, []);
      byParent.get(parent).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return byParent;
}

function tree(root) {
  const byParent = children();
  const all = [root];
  for (let i = 0; i < all.length; i++) all.push(...(byParent.get(all[i]) ?? []));
  return all;
}

function cpuTicks(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      total += Number(fields[11]) + Number(fields[12]); // utime + stime
    } catch {
      // gone
    }
  }
  return total;
}

function memory(pids) {
  let rss = 0;
  let pss = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // gone
    }
  }
  return { rss: rss / 1024, pss: pss / 1024 };
}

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
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      NO_AT_BRIDGE: '1',
    },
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
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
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
