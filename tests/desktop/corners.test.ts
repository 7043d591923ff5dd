// The panel opened beside a pet dragged into each corner of a screen with a bar at its top and
// one at its bottom: the whole panel stays inside the work area, on the side of the pet with room.
import { type ChildProcess } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import {
  Pet,
  dragPet,
  frameRect,
  geometry,
  inside,
  isViewable,
  makeHome,
  press,
  root,
  sleep,
  startWithWindows,
  waitUntil,
  x,
  type Geometry,
} from './harness';
import { desktopBar, workArea } from './desktop-bar';

const artifacts = join(root, 'build/test-artifacts/desktop');
const screen = { width: 1920, height: 1080 }; // the test display (with-session)
const bars = { top: 30, bottom: 40 };

describe('the panel beside a pet in a corner', () => {
  const home = makeHome();
  const struts: ChildProcess[] = [];
  let pet: Pet;
  let ids: { pet: string; panel: string };
  let area: Geometry;

  beforeAll(async () => {
    mkdirSync(artifacts, { recursive: true });
    struts.push(
      await desktopBar('top', bars.top, screen),
      await desktopBar('bottom', bars.bottom, screen),
    );
    area = await waitUntil('the bars out of the work area', async () => {
      const now = await workArea();
      return now.height === screen.height - bars.top - bars.bottom ? now : undefined;
    });
    ({ pet, ids } = await startWithWindows(home.path));
    await waitUntil('first placement', async () => (await geometry(ids.pet)).y === 800);
  });

  afterAll(async () => {
    await pet?.stop();
    for (const strut of struts) strut.kill('SIGTERM');
    home.remove();
  });

  // Where the pet's top-left corner is dragged to; the pointer stays on the pet's middle.
  const corners = [
    ['top-left', { x: 0, y: 0 }],
    ['top-right', { x: screen.width - 160, y: 0 }],
    ['bottom-right', { x: screen.width - 160, y: screen.height - 200 }],
    ['bottom-left', { x: 0, y: screen.height - 200 }],
  ] as const;

  test.each(corners)('%s', async (name, corner) => {
    const from = await geometry(ids.pet);
    const dropped = await dragPet(
      pet,
      from.x + 80,
      from.y + 100,
      corner.x - from.x,
      corner.y - from.y,
    );
    expect(dropped).toEqual(corner);
    await sleep(300);

    await press(corner.x + 80, corner.y + 100);
    await waitUntil('panel shown', () => isViewable(ids.panel));
    const panel = await waitUntil('panel inside the work area', async () => {
      const frame = await frameRect(ids.panel);
      return inside(frame, area) ? frame : undefined;
    });
    // Beside the pet, on the side with room: below a pet at the top, above one at the bottom.
    if (corner.y === 0) expect(panel.y).toBeGreaterThanOrEqual(corner.y + 200);
    else expect(panel.y + panel.height / 2).toBeLessThan(corner.y);
    await sleep(500);
    await x('import', '-window', 'root', join(artifacts, `panel-corner-${name}.png`));

    await press(corner.x + 80, corner.y + 100);
    await waitUntil('panel hidden', async () => !(await isViewable(ids.panel)));
  });
});
