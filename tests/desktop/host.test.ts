// The real program on a virtual display: windows, pages, panel hand-over, refusals, tray.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import {
  Pet,
  bothWindows,
  chooseTrayItem,
  frameOrigin,
  geometry,
  isViewable,
  makeHome,
  press,
  property,
  sleep,
  waitUntil,
  windows,
  x,
} from './harness';

describe('desktop host', () => {
  const home = makeHome();
  let pet: Pet;
  let ids: { pet: string; panel: string };

  beforeAll(async () => {
    pet = Pet.start(home.path);
    await pet.waitForLine(/\[panel\] listener registered/);
    ids = await bothWindows(pet.pid);
  });

  afterAll(async () => {
    await pet?.stop();
    home.remove();
  });

  test('windows follow the window table', async () => {
    const petGeometry = await geometry(ids.pet);
    expect([petGeometry.width, petGeometry.height]).toEqual([160, 200]);
    const petState = await property(ids.pet, '_NET_WM_STATE');
    expect(petState).toContain('_NET_WM_STATE_ABOVE');
    expect(petState).toContain('_NET_WM_STATE_SKIP_TASKBAR');
    // Motif hints with the decorations flag and no decorations: no frame.
    expect(await property(ids.pet, '_MOTIF_WM_HINTS')).toMatch(/= 0x2, 0x0, 0x0/);
    expect(await x('xwininfo', '-id', ids.pet)).toMatch(/Depth: 32/);
    expect(await isViewable(ids.pet)).toBe(true);

    const panelGeometry = await geometry(ids.panel);
    expect([panelGeometry.width, panelGeometry.height]).toEqual([380, 520]);
    expect(await property(ids.panel, '_NET_WM_STATE')).not.toContain('SKIP_TASKBAR');
  });

  test('both windows share one web process', async () => {
    const children = await x('pgrep', '-P', String(pet.pid), '-l');
    expect(children.split('\n').filter((line) => line.includes('WebKitWebProces'))).toHaveLength(1);
  });

  test('the panel page hides its window once it has started', async () => {
    await pet.waitForLine(/\[panel\] hidden/);
    await waitUntil('panel hidden', async () => !(await isViewable(ids.panel)));
  });

  test('the pet page asks for a transparent background and is refused', async () => {
    await pet.waitForLine(/refused: window\.set_background_color not allowed for window "pet"/);
  });

  test('a click on the pet shows the panel beside it; a second click hides it', async () => {
    // The pet page places its window first (away from where the host created it).
    const at = await waitUntil('pet placed', async () => {
      const placed = await geometry(ids.pet);
      return placed.x !== 100 || placed.y !== 100 ? placed : undefined;
    });
    await sleep(300);
    await press(at.x + 80, at.y + 100);
    await waitUntil('panel shown', () => isViewable(ids.panel));
    // A framed window with a title bar.
    await waitUntil('panel framed', async () =>
      /= \d+, \d+, [1-9]\d*, \d+/.test(await property(ids.panel, '_NET_FRAME_EXTENTS')),
    );
    const expected = {
      x: at.x + 80 - 190,
      y: at.y - 8 - 520 >= 0 ? at.y - 8 - 520 : at.y + 200 + 8,
    };
    await waitUntil('panel placed', async () => {
      const origin = await frameOrigin(ids.panel);
      return origin.x === expected.x && origin.y === expected.y;
    });

    await sleep(300);
    await press(at.x + 80, at.y + 100);
    await waitUntil('panel hidden', async () => !(await isViewable(ids.panel)));
  });

  test('a closed panel is created again beside the pet', async () => {
    const at = await geometry(ids.pet);
    await press(at.x + 80, at.y + 100);
    await waitUntil('panel shown', () => isViewable(ids.panel));
    await x('wmctrl', '-i', '-c', ids.panel); // the title bar's close button
    await waitUntil('panel closed', async () => !(await windows(pet.pid)).panel);

    await press(at.x + 80, at.y + 100);
    const panel = await waitUntil('a new panel', async () => (await windows(pet.pid)).panel);
    expect(panel).not.toBe(ids.panel);
    ids.panel = panel;
    await waitUntil('new panel shown beside the pet', async () => {
      if (!(await isViewable(panel))) return false;
      const origin = await frameOrigin(panel);
      return origin.x === at.x + 80 - 190;
    });
  });

  test('a second launch brings the running pet forward and ends', async () => {
    const second = Pet.start(home.path);
    expect(await second.exitCode()).toBe(0);
    // One window search can miss while windows come and go (the second launch's, tooltips).
    await waitUntil(
      'the running pet keeps its window',
      async () => (await windows(pet.pid)).pet === ids.pet,
    );
  });

  test('quit in the tray ends the program with code 0', async () => {
    await chooseTrayItem('显示/隐藏宠物');
    await waitUntil('pet hidden', async () => !(await isViewable(ids.pet)));
    await chooseTrayItem('显示/隐藏宠物');
    await waitUntil('pet shown', () => isViewable(ids.pet));
    await chooseTrayItem('退出');
    expect(await pet.exitCode()).toBe(0);
  });
});
