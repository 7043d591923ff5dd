// The pet as it looks on the desktop next to the same page in headless Chromium:
// mean alpha of the real pet window (xwd, 32-bit) against Chromium's screenshot of
// /index.html at 160 x 200 with a transparent background, several samples each.
//   tests/desktop/with-session node bench/pet-look.mjs [samples] [side-by-side.png]
// The picture shows the host's window (left) and Chromium's page (right) over a dark backdrop.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import {
  launchChromium,
  repoRoot,
  startStaticServer,
  webBuild,
} from '../tests/browser/support.mjs';
import { decodePng, meanAlpha, windowPixels, writeSideBySide } from '../tests/desktop/pixels.mjs';
import { privateHomeEnv } from '../tests/desktop/private-home.mjs';

const samples = Number(process.argv[2] ?? 8);
const picture = process.argv[3];
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const run = promisify(execFile);

async function petWindow(pid) {
  for (let i = 0; i < 200; i++) {
    const { stdout } = await run('xdotool', ['search', '--pid', String(pid)]).catch(() => ({
      stdout: '',
    }));
    for (const id of stdout.split('\n').filter(Boolean)) {
      const name = await run('xdotool', ['getwindowname', id]).catch(() => null);
      if (name && name.stdout.trim() === '') return id;
    }
    await sleep(100);
  }
  throw new Error('no pet window');
}

async function host() {
  const home = mkdtempSync(join(tmpdir(), 'vantrel-look-'));
  const child = spawn(join(repoRoot, 'build/vantrel-pet'), [], {
    env: privateHomeEnv(home),
    stdio: 'ignore',
  });
  try {
    const id = await petWindow(child.pid);
    await sleep(4000);
    const shots = [];
    for (let i = 0; i < samples; i++) {
      shots.push(await windowPixels(id));
      await sleep(317);
    }
    return shots;
  } finally {
    child.kill();
    await sleep(300);
    rmSync(home, { recursive: true, force: true });
  }
}

async function chromium() {
  const server = await startStaticServer({ '/': webBuild });
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 160, height: 200 } });
    await page.goto(`${server.url}/`);
    await sleep(2000);
    const shots = [];
    for (let i = 0; i < samples; i++) {
      shots.push(await decodePng(await page.screenshot({ omitBackground: true })));
      await sleep(317);
    }
    return shots;
  } finally {
    await browser.close();
    await server.close();
  }
}

const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
const ours = await host();
const reference = await chromium();
const a = ours.map(meanAlpha);
const b = reference.map(meanAlpha);
console.log(`mean alpha of the 160 x 200 pet window, ${samples} samples each`);
console.log(
  `vantrel-pet (xwd)          ${mean(a).toFixed(3)}  [${a.map((v) => v.toFixed(3)).join(' ')}]`,
);
console.log(
  `headless Chromium          ${mean(b).toFixed(3)}  [${b.map((v) => v.toFixed(3)).join(' ')}]`,
);
console.log(`ratio ${(mean(a) / mean(b)).toFixed(2)}x`);
if (picture) {
  await writeSideBySide(picture, [ours[0], reference[0]], { background: [43, 58, 74] });
  console.log(`side by side (host left, Chromium right): ${picture}`);
}
