// In-window checks of the probe build against the reference pet service: the
// bridge from a real page, the keyring-backed Binding, native HTTP, refusals.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { Pet, makeHome, root, waitUntil } from './harness';

const port = Number(process.env.PROBE_SERVICE_PORT ?? 18795);
const home = makeHome();
let service: ChildProcess;
let pet: Pet;

beforeAll(async () => {
  service = spawn(
    'node',
    [
      join(root, 'service/bin/vantrel-pet.js'),
      'serve',
      '--port',
      String(port),
      '--data-dir',
      join(home.path, 'service'),
    ],
    {
      stdio: 'ignore',
    },
  );
  await waitUntil(
    'the pet service',
    async () => (await fetch(`http://127.0.0.1:${port}/healthz`)).ok,
  );
});

afterAll(async () => {
  await pet?.stop();
  service?.kill();
  home.remove();
});

/** A stand-in default browser that records the URLs it is asked to open. */
function installFakeBrowser(): string {
  const opened = join(home.path, 'opened.txt');
  const script = join(home.path, 'fake-browser');
  writeFileSync(script, `#!/bin/sh\necho "$1" >> '${opened}'\n`, { mode: 0o755 });
  mkdirSync(join(home.path, 'data/applications'), { recursive: true });
  writeFileSync(
    join(home.path, 'data/applications/fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  mkdirSync(join(home.path, 'config'), { recursive: true });
  writeFileSync(
    join(home.path, 'config/mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\nx-scheme-handler/http=fake-browser.desktop\n',
  );
  return opened;
}

test('checks inside a window of the program pass', async () => {
  const opened = installFakeBrowser();
  pet = Pet.start(home.path, {}, join(root, 'build/probe/vantrel-pet'));
  await pet.waitForLine(/\[probe\] done/, 60_000);
  const results = pet
    .lines(/\[probe\] (ok|FAIL)/)
    .map((line) => line.slice(line.indexOf('[probe]')));
  expect(results.filter((line) => line.includes('FAIL'))).toEqual([]);
  expect(results).toEqual(
    [
      'http',
      'label',
      'refused',
      'links',
      'store',
      'binding',
      'service',
      'bridge',
      'bench',
      'figure',
    ].map((name) => `[probe] ok ${name}`),
  );
  await waitUntil('the browser', () => existsSync(opened));
  expect(readFileSync(opened, 'utf8').trim().split('\n')).toEqual([
    'https://example.com/opened?from=probe',
  ]);
  for (const line of pet.lines(/\[probe\] bench/))
    console.info(line.slice(line.indexOf('[probe]')));
});
