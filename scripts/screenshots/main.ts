// The README's pictures (docs/screenshots/*.png), taken from a run of the real program: the
// reference pet service up, the program driven with the pointer and the keyboard as a person
// would, sign-ins approved on the service's approval page, the screen grabbed with ImageMagick.
// Runs inside a desktop session (see scripts/take-screenshots):
//   take.mjs [PICTURE...]    PICTURE: a picture's name without ".png"; none: every picture
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { createConnection } from 'node:net';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { launchChromium, startStaticServer, webBuild } from '../../tests/browser/support.mjs';
import { approveSignIn, PetService } from '../../tests/pet-service';
import {
  Pet,
  bothWindows,
  dragPet,
  frameRect,
  geometry,
  inside,
  isViewable,
  makeHome,
  press,
  root,
  sleep,
  waitUntil,
  x,
  type Geometry,
} from '../../tests/desktop/harness';
import { VncDisplay, type MonitorRect } from '../../tests/desktop/monitors';
import { darkPixels, decodePng, windowPixels } from '../../tests/desktop/pixels.mjs';
import { desktopBar, workArea } from '../../tests/desktop/desktop-bar';
import { drawWallpaper, wallpaper } from './desktop';
import {
  around,
  colourShare,
  grabScreen,
  grabWindow,
  markColumn,
  publish,
  sideBySide,
  sizeOf,
} from './pictures';

/** The port of the cloud endpoint the program is built with by default (build-settings.json). */
const SERVICE_PORT = 18790;
const pictures = join(root, 'docs/screenshots');
const work = join(root, 'build/screenshots');
const wallpaperFile = join(work, 'wallpaper.png');
/** The session's display (tests/desktop/with-session). */
const screen: Geometry = { x: 0, y: 0, width: 1920, height: 1080 };
/** The pet window's size at a display scale of 1. */
const petSize = { width: 160, height: 200 };

type Image = { width: number; height: number; data: Uint8Array };

/** What the run started, stopped latest first when a scene is done or the run ends. */
class Stoppers {
  private readonly steps: { stop: () => Promise<unknown> }[] = [];

  /** Registers `stop`; answers a function that runs it at once (and only once). */
  add(stop: () => Promise<unknown>): () => Promise<void> {
    const step = { stop };
    this.steps.push(step);
    return async () => {
      const at = this.steps.indexOf(step);
      if (at < 0) return;
      this.steps.splice(at, 1);
      await stop();
    };
  }

  async all(): Promise<void> {
    for (let step = this.steps.pop(); step; step = this.steps.pop()) {
      await step.stop().catch((error) => console.error(`take-screenshots: stopping: ${error}`));
    }
  }
}

interface Run {
  service: PetService;
  browser: Browser;
  /** The program's private home, kept from scene to scene: one sign-in serves them all. */
  home: string;
  stoppers: Stoppers;
  /** The file each picture was taken into, by name. */
  taken: Map<string, string>;
}

interface Scene {
  pictures: string[];
  /** Whether the scene needs the sign-in that the first scene makes. */
  signedIn: boolean;
  take: (run: Run) => Promise<void>;
}

const scenes: Scene[] = [
  {
    pictures: ['panel-sign-in', 'panel-pet-list', 'panel-chat', 'pet'],
    signedIn: false,
    take: signInChatAndPoke,
  },
  { pictures: ['panel-corners'], signedIn: true, take: panelInCorners },
  { pictures: ['scale-2'], signedIn: true, take: scaleTwo },
  { pictures: ['monitor-unplugged'], signedIn: true, take: monitorUnplugged },
  { pictures: ['embed'], signedIn: false, take: embedPage },
  { pictures: ['pet-host-vs-chromium'], signedIn: false, take: hostBesideChromium },
];

/** Takes the pictures named in `names` (all when empty); answers the exit code. */
export async function takeScreenshots(names: string[]): Promise<number> {
  const known = scenes.flatMap((scene) => scene.pictures);
  const unknown = names.filter((name) => !known.includes(name));
  if (unknown.length) {
    console.error(
      `take-screenshots: no picture ${unknown.join(', ')}; there are ${known.join(', ')}`,
    );
    return 2;
  }
  const wanted = names.length ? names : known;
  const chosen = scenes.filter((scene) => scene.pictures.some((name) => wanted.includes(name)));
  if (chosen.some((scene) => scene.signedIn) && !chosen.includes(scenes[0]!))
    chosen.unshift(scenes[0]!);
  if (await listening(SERVICE_PORT)) {
    console.error(
      `take-screenshots: something already listens on 127.0.0.1:${SERVICE_PORT}, where the ` +
        'program looks for its pet service; stop it, or run this as root (a network of its own)',
    );
    return 1;
  }

  const stoppers = new Stoppers();
  const stopOn = (signal: NodeJS.Signals) =>
    process.once(signal, () => void stoppers.all().finally(() => process.exit(1)));
  stopOn('SIGINT');
  stopOn('SIGTERM');
  rmSync(work, { recursive: true, force: true });
  mkdirSync(work, { recursive: true });
  const began = Date.now();
  try {
    const home = makeHome();
    stoppers.add(async () => home.remove());
    await drawWallpaper(wallpaperFile);
    await wallpaper(wallpaperFile);
    // The pet keeps saying a message for 10 s: long enough to be seen in a picture, short
    // enough to wait for it to end before the next one.
    const service = await PetService.start(
      'serve',
      SERVICE_PORT,
      ['--idle-delay', '10000'],
      join(home.path, 'service'),
    );
    stoppers.add(() => service.stop());
    const browser = await launchChromium();
    stoppers.add(() => browser.close());
    const run: Run = { service, browser, home: home.path, stoppers, taken: new Map() };

    for (const scene of chosen) {
      const start = Date.now();
      await scene.take(run);
      const names = scene.pictures.filter((name) => wanted.includes(name));
      const shares = await Promise.all(names.map((name) => colourShare(taken(run, name))));
      for (const [index, name] of names.entries()) {
        const file = taken(run, name);
        await publish(file, join(pictures, `${name}.png`));
        const share = `${(shares[index]! * 100).toFixed(1)} % strongly coloured`;
        console.log(
          `take-screenshots: docs/screenshots/${name}.png ${await sizeOf(file)}, ${share}`,
        );
      }
      console.log(`take-screenshots: ${scene.pictures.join(', ')}: ${seconds(start)} s`);
    }
    console.log(`take-screenshots: done in ${seconds(began)} s`);
    return 0;
  } catch (error) {
    console.error(`take-screenshots: ${error instanceof Error ? error.stack : error}`);
    return 1;
  } finally {
    await stoppers.all();
  }
}

/**
 * Sign-in with a QR code, the account's pet list, a chat with a reply, and the pet saying what
 * it feels after a poke with its panel open above it.
 */
async function signInChatAndPoke(run: Run): Promise<void> {
  const { pet, ids, stop } = await startPet(run);
  const place = await waitUntil('the first placement, at the bottom centre', async () => {
    const at = await geometry(ids.pet);
    return at.y === screen.height - petSize.height - 80 ? at : undefined;
  });

  await clickAt(place.x + petSize.width / 2, place.y + petSize.height / 2);
  await waitUntil('the panel shown', () => isViewable(ids.panel));
  const link = await run.service.approvalLink(1, 20_000);
  await grabWhen(ids.panel, shot(run, 'panel-sign-in'), 'the QR code', (image) => {
    return darkPixels(image) > 5000;
  });

  // Lin has three pets: the panel lists them.
  let mark = pet.output.length;
  await approveSignIn(run.browser, link, 'acct-lin');
  await pet.waitForLine(/\[panel\] view: select/, 20_000, mark);
  const list = await grabWhen(ids.panel, shot(run, 'panel-pet-list'), 'three pets', (image) => {
    const rows = listRows(image);
    return rows.length === 3 && rows.every((row) => row.colour > 100);
  });
  const panel = await geometry(ids.panel);
  const [first] = listRows(list);
  mark = pet.output.length;
  await clickIn(ids.panel, panel.width / 2, (first!.top + first!.bottom) / 2);
  await pet.waitForLine(/\[panel\] view: chat/, 20_000, mark);

  // A message typed into the box at the bottom and sent with Enter; the pet says its reply.
  const quiet = darkPixels(await windowPixels(ids.pet));
  const speaking = async () => darkPixels(await windowPixels(ids.pet)) > quiet + 400;
  await clickIn(ids.panel, 150, panel.height - 36);
  await x('xdotool', 'type', '--delay', '40', 'Hello Aurora! How is the sea today?');
  await x('xdotool', 'key', 'Return');
  await waitUntil('the pet saying its reply', speaking, 20_000);
  await sleep(500);
  await grabWindow(ids.panel, shot(run, 'panel-chat'));

  // Once the reply is said, a poke (the button at the right of the chat header).
  await waitUntil('the reply said', async () => !(await speaking()), 30_000);
  await clickIn(ids.panel, panel.width - 28, 67);
  await waitUntil('the pet saying what it feels', speaking, 15_000);
  // The pointer off the panel's buttons; the pet leans towards it.
  await x('xdotool', 'mousemove', String(place.x + 420), String(place.y + 40));
  await sleep(700);
  const frame = await frameRect(ids.panel);
  await grabScreen(shot(run, 'pet'), around([frame, await geometry(ids.pet)], 24, screen));
  await stop();
}

/** The panel beside a pet dragged into each corner of a screen with a bar at top and bottom. */
async function panelInCorners(run: Run): Promise<void> {
  const bars = { top: 30, bottom: 40 };
  const stopBars: (() => Promise<void>)[] = [];
  for (const edge of ['top', 'bottom'] as const) {
    const bar = await desktopBar(edge, bars[edge], screen);
    stopBars.push(run.stoppers.add(async () => void bar.kill('SIGTERM')));
  }
  const area = await waitUntil('the bars out of the work area', async () => {
    const now = await workArea();
    return now.height === screen.height - bars.top - bars.bottom ? now : undefined;
  });
  const { pet, ids, stop } = await startPet(run);
  await pet.waitForLine(/\[panel\] view: chat/, 20_000);
  await waitUntil('the pet shown', () => isViewable(ids.pet));

  const right = screen.width - petSize.width;
  const bottom = screen.height - petSize.height;
  const corners = [
    { x: 0, y: 0 },
    { x: right, y: 0 },
    { x: right, y: bottom },
    { x: 0, y: bottom },
  ];
  const tileWidth = 480;
  const tiles: string[] = [];
  for (const [index, corner] of corners.entries()) {
    const from = await geometry(ids.pet);
    const middle = { x: petSize.width / 2, y: petSize.height / 2 };
    await dragPet(pet, from.x + middle.x, from.y + middle.y, corner.x - from.x, corner.y - from.y);
    await sleep(300);
    await press(corner.x + middle.x, corner.y + middle.y);
    await waitUntil('the panel shown', () => isViewable(ids.panel));
    await waitUntil('the panel inside the work area', async () =>
      inside(await frameRect(ids.panel), area),
    );
    await sleep(500);
    const tile = join(work, `corner-${index}.png`);
    const left = corner.x === 0 ? 0 : screen.width - tileWidth;
    await grabScreen(tile, { x: left, y: 0, width: tileWidth, height: screen.height });
    tiles.push(tile);
    await press(corner.x + middle.x, corner.y + middle.y);
    await waitUntil('the panel hidden', async () => !(await isViewable(ids.panel)));
  }
  await sideBySide(tiles, shot(run, 'panel-corners'), { scale: 0.45 });
  await stop();
  for (const stopBar of stopBars) await stopBar();
}

/** The pet and its panel at a display scale of 2, on a monitor of 3840 × 2160. */
async function scaleTwo(run: Run): Promise<void> {
  const monitor: MonitorRect = { x: 0, y: 0, width: 3840, height: 2160 };
  const scale = 2;
  const display = await onDisplay(run, [monitor]);
  const { pet, ids, stop } = await startPet(run, { GDK_SCALE: String(scale) });
  await pet.waitForLine(/\[panel\] view: chat/, 20_000);
  await waitUntil('the pet shown', () => isViewable(ids.pet));
  await sleep(500);

  const middle = { x: (petSize.width * scale) / 2, y: (petSize.height * scale) / 2 };
  const target = { x: monitor.width / 2 - middle.x, y: 1500 };
  const from = await geometry(ids.pet);
  await dragPet(pet, from.x + middle.x, from.y + middle.y, target.x - from.x, target.y - from.y);
  await sleep(300);
  await press(target.x + middle.x, target.y + middle.y);
  await waitUntil('the panel shown', () => isViewable(ids.panel));
  const panel = await waitUntil('the panel on the screen', async () => {
    const frame = await frameRect(ids.panel);
    return inside(frame, monitor) ? frame : undefined;
  });
  await sleep(500);
  await grabScreen(shot(run, 'scale-2'), around([panel, await geometry(ids.pet)], 48, monitor));
  await stop();
  await display.stop();
}

/**
 * The pet and its open panel on the right of two monitors, then the right one unplugged: both
 * on the left one.
 */
async function monitorUnplugged(run: Run): Promise<void> {
  const first: MonitorRect = { x: 0, y: 0, width: 1920, height: 1080 };
  const second: MonitorRect = { x: 1920, y: 0, width: 1280, height: 1024 };
  // The second monitor plugged in once the display runs: a compositing manager that starts while
  // the screen grows misses that it grew, and leaves the new part unpainted.
  const display = await onDisplay(run, [first]);
  await display.vnc.setMonitors([first, second]);
  await wallpaper(wallpaperFile);
  const { pet, ids, stop } = await startPet(run);
  await pet.waitForLine(/\[panel\] view: chat/, 20_000);
  await waitUntil('the pet shown', () => isViewable(ids.pet));
  await sleep(500);

  const middle = { x: petSize.width / 2, y: petSize.height / 2 };
  const target = { x: 2420, y: 600 };
  const from = await geometry(ids.pet);
  await dragPet(pet, from.x + middle.x, from.y + middle.y, target.x - from.x, target.y - from.y);
  await sleep(300);
  await press(target.x + middle.x, target.y + middle.y);
  await waitUntil('the panel shown', () => isViewable(ids.panel));
  await waitUntil('the panel on the second monitor', async () =>
    inside(await frameRect(ids.panel), second),
  );
  await sleep(500);
  const before = join(work, 'monitors-before.png');
  await grabScreen(before);
  await markColumn(before, second.x);

  await display.vnc.setMonitors([first]);
  await wallpaper(wallpaperFile);
  await waitUntil('the pet on the first monitor', async () =>
    inside(await geometry(ids.pet), first),
  );
  await waitUntil(
    'the panel on the first monitor',
    async () => (await isViewable(ids.panel)) && inside(await frameRect(ids.panel), first),
  );
  await sleep(500);
  const after = join(work, 'monitors-after.png');
  await grabScreen(after);
  await sideBySide([before, after], shot(run, 'monitor-unplugged'), { scale: 0.3, gap: 24 });
  await stop();
  await display.stop();
}

/** The embed page in a web page, in headless Chromium. */
async function embedPage(run: Run): Promise<void> {
  const server = await startStaticServer({ '/': webBuild });
  const stopServer = run.stoppers.add(() => server.close());
  const page = await run.browser.newPage({ viewport: { width: 360, height: 360 } });
  const closePage = run.stoppers.add(() => page.close());
  const source = `${server.url}/embed/9orb/?label=${encodeURIComponent('九珠 9orb')}`;
  await page.setContent(
    '<!doctype html><body style="margin:0;background:linear-gradient(160deg,#f7f9fc,#dce5ef)">' +
      `<iframe src="${source}" style="border:0;width:360px;height:360px"></iframe></body>`,
  );
  await page.frames()[1]!.waitForSelector('.label');
  await sleep(1500); // the figure fades in
  await page.screenshot({ path: shot(run, 'embed') });
  await closePage();
  await stopServer();
}

/** The pet window beside the same page in headless Chromium, from the look benchmark. */
async function hostBesideChromium(run: Run): Promise<void> {
  const child = spawn(
    process.execPath,
    [join(root, 'bench/pet-look.mjs'), '8', shot(run, 'pet-host-vs-chromium')],
    { cwd: root, stdio: 'inherit' },
  );
  const exited = new Promise<number | null>((done) => child.on('exit', done));
  const stopBench = run.stoppers.add(async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await exited;
  });
  const code = await exited;
  await stopBench();
  if (code !== 0) throw new Error(`bench/pet-look.mjs ended with ${code}`);
}

/**
 * Starts the program with the run's home; answers it, its windows and how to stop it, which
 * fails when its pages reported an error meanwhile (a picture may show it).
 */
async function startPet(
  run: Run,
  env: Record<string, string> = {},
): Promise<{ pet: Pet; ids: { pet: string; panel: string }; stop: () => Promise<void> }> {
  const pet = Pet.start(run.home, env);
  const stopPet = run.stoppers.add(() => pet.stop());
  await pet.waitForLine(/\[panel\] listener registered/);
  const stop = async () => {
    await stopPet();
    const errors = pet.lines(/CONSOLE ERROR/);
    if (errors.length) throw new Error(`the program reported errors:\n${errors.join('\n')}`);
  };
  return { pet, ids: await bothWindows(pet.pid), stop };
}

/** A display of its own with these monitors and a wallpaper, the session's one meanwhile aside. */
async function onDisplay(
  run: Run,
  monitors: MonitorRect[],
): Promise<{ vnc: VncDisplay; stop: () => Promise<void> }> {
  const session = process.env.DISPLAY;
  const vnc = await VncDisplay.start(monitors);
  const stop = run.stoppers.add(async () => {
    process.env.DISPLAY = session;
    await vnc.stop();
  });
  process.env.DISPLAY = vnc.display;
  await wallpaper(wallpaperFile);
  return { vnc, stop };
}

/** Grabs the window into `file` until `ready` accepts the picture; answers the picture. */
async function grabWhen(
  id: string,
  file: string,
  what: string,
  ready: (image: Image) => boolean,
): Promise<Image> {
  return waitUntil(
    what,
    async () => {
      await grabWindow(id, file);
      const image: Image = await decodePng(readFileSync(file));
      return ready(image) ? image : undefined;
    },
    20_000,
  );
}

/**
 * The rows of the pet list in a picture of the panel: the bands that are not white just inside
 * the list's left edge, each with how many strongly coloured pixels it holds (its emoji).
 */
function listRows(image: Image): { top: number; bottom: number; colour: number }[] {
  const pixel = (column: number, row: number) => {
    const at = (row * image.width + column) * 4;
    return [image.data[at]!, image.data[at + 1]!, image.data[at + 2]!];
  };
  const rows: { top: number; bottom: number; colour: number }[] = [];
  let start = -1;
  for (let row = 0; row < image.height; row++) {
    const white = pixel(28, row).every((value) => value === 255);
    if (!white && start < 0) start = row;
    if ((white || row === image.height - 1) && start >= 0) {
      if (row - start > 30) rows.push({ top: start, bottom: row, colour: 0 });
      start = -1;
    }
  }
  for (const band of rows) {
    for (let row = band.top; row < band.bottom; row++) {
      for (let column = 30; column < Math.min(260, image.width); column++) {
        const [r, g, b] = pixel(column, row);
        if (Math.max(r!, g!, b!) - Math.min(r!, g!, b!) > 80) band.colour++;
      }
    }
  }
  return rows;
}

async function clickAt(px: number, py: number): Promise<void> {
  await x('xdotool', 'mousemove', String(px), String(py));
  await sleep(150);
  await x('xdotool', 'click', '1');
}

/** Clicks at a point given relative to the window's top-left corner. */
async function clickIn(id: string, px: number, py: number): Promise<void> {
  await x('xdotool', 'mousemove', '--window', id, String(Math.round(px)), String(Math.round(py)));
  await sleep(150);
  await x('xdotool', 'click', '1');
}

/** The file a picture is taken into; the picture counts as taken. */
function shot(run: Run, name: string): string {
  const file = join(work, `${name}.png`);
  run.taken.set(name, file);
  return file;
}

function taken(run: Run, name: string): string {
  const file = run.taken.get(name);
  if (!file) throw new Error(`the scene took no picture ${name}`);
  return file;
}

function listening(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = createConnection({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

function seconds(since: number): string {
  return ((Date.now() - since) / 1000).toFixed(0);
}
