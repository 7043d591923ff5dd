// The pet as a user sees it: the real program's pet window, read from its 32-bit
// pixels on the composited display, is as translucent as the same page drawn by
// headless Chromium with a transparent background.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, describe, expect, test } from 'vitest';
import { launchChromium, startStaticServer, webBuild } from '../browser/support.mjs';
import { Pet, makeHome, root, sleep, waitUntil, windows } from './harness';
import { decodePng, meanAlpha, windowPixels, writeSideBySide } from './pixels.mjs';

const samples = 6;
const artifacts = join(root, 'build/test-artifacts/desktop');
const mean = (values: number[]) => values.reduce((a, b) => a + b, 0) / values.length;

/** Mean alpha of the figure in Chromium at several moments (it animates), and one picture. */
async function chromiumLook(): Promise<{ alphas: number[]; picture: unknown }> {
  const server = await startStaticServer({ '/': webBuild });
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 160, height: 200 } });
    await page.goto(`${server.url}/`);
    await page.locator('canvas').waitFor();
    await sleep(1000);
    const shots = [];
    for (let i = 0; i < samples; i++) {
      shots.push(await decodePng(await page.screenshot({ omitBackground: true })));
      await sleep(300);
    }
    return { alphas: shots.map(meanAlpha), picture: shots[0] };
  } finally {
    await browser.close();
    await server.close();
  }
}

describe('pet window look', () => {
  const home = makeHome();
  let pet: Pet | undefined;

  afterAll(async () => {
    await pet?.stop();
    home.remove();
  });

  test('is as translucent as the page in Chromium', async () => {
    pet = Pet.start(home.path);
    await pet.waitForLine(/\[panel\] listener registered/);
    const id = await waitUntil('the pet window', async () => (await windows(pet!.pid)).pet);
    // The figure's translucent frames must not pile up: later samples read the same as early ones.
    await sleep(2000);
    const shots = [];
    for (let i = 0; i < samples; i++) {
      shots.push(await windowPixels(id));
      await sleep(300);
    }
    const host = shots.map(meanAlpha);
    const reference = await chromiumLook();

    mkdirSync(artifacts, { recursive: true });
    await writeSideBySide(join(artifacts, 'pet-look.png'), [shots[0], reference.picture]);
    const ratio = mean(host) / mean(reference.alphas);
    const detail = `host ${host.map((a) => a.toFixed(3))}, Chromium ${reference.alphas.map((a) => a.toFixed(3))}`;
    expect(mean(reference.alphas), detail).toBeGreaterThan(0.1);
    expect(ratio, detail).toBeGreaterThan(0.9);
    expect(ratio, detail).toBeLessThan(1.1);
    expect(Math.max(...host) - Math.min(...host), detail).toBeLessThan(0.03);
  });
});
