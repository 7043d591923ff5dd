// The pet window in the real program: first placement, click versus drag, the
// remembered position, and sound on a click.
import { afterAll, describe, expect, test } from 'vitest';
import { Pet, bothWindows, geometry, isViewable, makeHome, sleep, waitUntil, x } from './harness';

const screen = { width: 1920, height: 1080 }; // the test display (with-session)

async function startPet(home: string): Promise<{ pet: Pet; id: string; panel: string }> {
  const pet = Pet.start(home);
  await pet.waitForLine(/\[panel\] listener registered/);
  const found = await bothWindows(pet.pid);
  return { pet, id: found.pet, panel: found.panel };
}

/** Presses at (x0, y0), moves by dx once the page has started the drag, releases. */
async function press(pet: Pet, x0: number, y0: number, dx: number): Promise<void> {
  const mark = pet.output.length;
  await x('xdotool', 'mousemove', String(x0), String(y0));
  await sleep(150);
  await x('xdotool', 'mousedown', '1');
  await pet.waitForLine(/\[pet\] before pos=/, 10_000, mark);
  await sleep(200);
  if (dx) await x('xdotool', 'mousemove', String(x0 + dx), String(y0));
  await sleep(200);
  await x('xdotool', 'mouseup', '1');
}

describe('pet window', () => {
  const home = makeHome();
  let running: Pet | undefined;

  afterAll(async () => {
    await running?.stop();
    home.remove();
  });

  test('first start, drag, click and restart', async () => {
    let { pet, id, panel } = await startPet(home.path);
    running = pet;

    // First placement: centred, 80 px above the bottom edge.
    const first = { x: (screen.width - 160) / 2, y: screen.height - 200 - 80 };
    await waitUntil('bottom centre', async () => {
      const at = await geometry(id);
      return at.x === first.x && at.y === first.y;
    });

    // A 3-pixel drag moves the window, is saved, and does not toggle the panel.
    await press(pet, first.x + 80, first.y + 100, 3);
    await pet.waitForLine(/\[pet\] after drag: moved=true pos=883,800/);
    await sleep(500);
    expect(await isViewable(panel)).toBe(false);
    expect(pet.lines(/click detected/)).toHaveLength(0);
    expect((await geometry(id)).x).toBe(883);

    // A 2-pixel press is a click: sound, then the panel.
    const mark = pet.output.length;
    await press(pet, first.x + 3 + 80, first.y + 100, 2);
    await pet.waitForLine(/\[pet\] after drag: moved=false/, 10_000, mark);
    await pet.waitForLine(/\[pet\] click detected, invoking toggle_panel/, 10_000, mark);
    await pet.waitForLine(/\[pet\] toggle_panel ok/, 10_000, mark);
    await waitUntil('panel shown', () => isViewable(panel));
    await pet.waitForLine(/bubble sound played, audio context running/, 10_000, mark);

    // The position survives a restart.
    await pet.stop();
    ({ pet, id } = await startPet(home.path));
    running = pet;
    await sleep(1000);
    await waitUntil('restored position', async () => {
      const at = await geometry(id);
      return at.x === 883 && at.y === first.y ? at : undefined; // a click moves nothing that is saved
    });
  });
});
