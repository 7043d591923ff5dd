// The tray as a tray host sees it: with a StatusNotifierWatcher on the bus the
// program exports its own item, whose Activate (a left click) shows the pet.
import { spawn, type ChildProcess } from 'node:child_process';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import {
  Pet,
  bothWindows,
  chooseTrayItem,
  isViewable,
  makeHome,
  root,
  waitUntil,
  x,
  type TrayMenu,
} from './harness';

describe('tray item with a watcher on the bus', () => {
  const home = makeHome();
  const registered: string[] = [];
  let watcher: ChildProcess;
  let pet: Pet;
  let petId: string;
  let item: { dest: string; path: string };
  let menu: TrayMenu;

  /** Calls `method` on the registered item over the session bus, as a tray host does. */
  const callItem = (method: string, ...args: string[]) =>
    x(
      'gdbus',
      'call',
      '--session',
      '--dest',
      item.dest,
      '--object-path',
      item.path,
      '--method',
      method,
      ...args,
    );
  const itemProperty = (name: string) =>
    callItem('org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', name);

  beforeAll(async () => {
    watcher = spawn(join(root, 'build/cmake/host/tests/sni_watcher'), [], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    watcher.stdout?.on('data', (chunk: Buffer) => registered.push(...chunk.toString().split('\n')));
    await waitUntil('the watcher', () => registered.includes('watching'));
    pet = Pet.start(home.path);
    const both = await bothWindows(pet.pid);
    petId = both.pet;
    // The panel shows for a moment at start-up and takes the focus until its page hides it.
    await waitUntil('the panel hidden by its page', async () => !(await isViewable(both.panel)));
    const line = await waitUntil('an item registered', () =>
      registered.find((entry) => entry.startsWith('registered ')),
    );
    const [, dest, path] = line.split(' ');
    item = { dest: dest!, path: path! };
    const menuPath = await itemProperty('Menu');
    menu = { dest: item.dest, path: /'([^']+)'/.exec(menuPath)![1]! };
  });

  afterAll(async () => {
    await pet?.stop();
    watcher?.kill();
    home.remove();
  });

  const activate = () => callItem('org.kde.StatusNotifierItem.Activate', '0', '0');

  test('the item names the program and its menu', async () => {
    const id = await itemProperty('Id');
    expect(id).toContain('com.vantrel.pet');
    expect(item.dest).toMatch(/^org\.kde\.StatusNotifierItem-\d+-1$/);
  });

  test('hidden with the menu item, shown and focused by a left click (Activate)', async () => {
    await waitUntil('pet shown', () => isViewable(petId));
    await chooseTrayItem('显示/隐藏宠物', menu);
    await waitUntil('pet hidden', async () => !(await isViewable(petId)));
    await activate();
    await waitUntil('pet shown', () => isViewable(petId));
    await waitUntil('pet focused', async () => (await x('xdotool', 'getactivewindow')) === petId);
    await activate();
    expect(await isViewable(petId)).toBe(true);
  });

  test('quit from the menu ends the program with code 0', async () => {
    await chooseTrayItem('退出', menu);
    expect(await pet.exitCode()).toBe(0);
  });
});
