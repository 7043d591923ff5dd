// The developer setting for remote debugging: off by default, and with it on the
// web inspector lists both windows' pages.
import { afterAll, afterEach, expect, test } from 'vitest';
import { Pet, makeHome, waitUntil } from './harness';

const inspector = 'http://127.0.0.1:9222/';
const home = makeHome();
let pet: Pet | undefined;

afterEach(async () => {
  await pet?.stop();
  pet = undefined;
});

afterAll(() => home.remove());

async function reachable(): Promise<string | null> {
  try {
    const reply = await fetch(inspector, { signal: AbortSignal.timeout(2000) });
    return await reply.text();
  } catch {
    return null;
  }
}

test('off by default: nothing listens for debuggers', async () => {
  pet = Pet.start(home.path);
  await pet.waitForLine(/\[panel\] listener registered/);
  expect(await reachable()).toBeNull();
});

test('on: the inspector lists the pet and panel pages', async () => {
  pet = Pet.start(home.path, { VANTREL_REMOTE_DEBUGGING: '1' });
  await pet.waitForLine(/\[panel\] listener registered/);
  const listing = await waitUntil('the inspector', async () => {
    const page = await reachable();
    return page && (page.match(/vantrel:\/\/app\//g) ?? []).length >= 2 ? page : null;
  });
  expect(listing).toContain('Remote inspector');
});
