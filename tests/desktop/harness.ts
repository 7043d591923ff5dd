// Drives the real desktop program on the test session's display (see with-session):
// starts it with a private home, reads its output, finds and operates its windows.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { privateHomeEnv } from './private-home.mjs';

const run = promisify(execFile);
export const root = resolve(import.meta.dirname, '../..');
export const executable = join(root, 'build/vantrel-pet');

export async function x(command: string, ...args: string[]): Promise<string> {
  const { stdout } = await run(command, args, { timeout: 15_000 });
  return stdout.trim();
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export async function waitUntil<T>(
  what: string,
  probe: () => Promise<T | undefined | null | false> | T | undefined | null | false,
  timeoutMs = 15_000,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let last: unknown;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value) return value;
      last = value;
    } catch (error) {
      last = error;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${String(last)})`);
}

/** A private home folder, kept across restarts of the program within one test. */
export function makeHome(): { path: string; remove: () => void } {
  const path = mkdtempSync(join(tmpdir(), 'vantrel-home-'));
  return {
    path,
    remove: () => rmSync(path, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }),
  };
}

export class Pet {
  readonly output: string[] = [];
  private readonly exited: Promise<number | null>;
  /** Settles once every process that holds the program's output (its web engine's too) has ended. */
  private readonly closed: Promise<void>;
  private partial = '';

  private constructor(private readonly child: ChildProcess) {
    const collect = (chunk: Buffer) => {
      this.partial += chunk.toString('utf8');
      const lines = this.partial.split('\n');
      this.partial = lines.pop() ?? '';
      this.output.push(...lines);
    };
    child.stdout?.on('data', collect);
    child.stderr?.on('data', collect);
    this.exited = new Promise((done) => child.on('exit', (code) => done(code)));
    this.closed = new Promise((done) => child.on('close', () => done()));
  }

  /** `env` is added to the private home's environment; an undefined value removes a variable. */
  static start(
    home: string,
    env: Record<string, string | undefined> = {},
    program = executable,
  ): Pet {
    const child = spawn(program, [], {
      cwd: root,
      env: { ...privateHomeEnv(home), ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    return new Pet(child);
  }

  get pid(): number {
    return this.child.pid ?? -1;
  }

  /** Waits for an output line matching `pattern`, counting from line `from`. */
  async waitForLine(pattern: RegExp, timeoutMs = 20_000, from = 0): Promise<string> {
    try {
      return await waitUntil(
        `a line matching ${pattern}`,
        () =>
          this.output.slice(from).find((line) => pattern.test(line)) ??
          (pattern.test(this.partial) && this.partial),
        timeoutMs,
      );
    } catch (error) {
      const recent = [...this.output, '<partial>', this.partial].filter(
        (line) => !line.startsWith('dbus-daemon'),
      );
      throw new Error(
        `${(error as Error).message}; output since:\n${recent.slice(-20).join('\n')}`,
      );
    }
  }

  lines(pattern: RegExp): string[] {
    return [...this.output, this.partial].filter((line) => pattern.test(line));
  }

  exitCode(timeoutMs = 15_000): Promise<number | null> {
    return Promise.race([
      this.exited,
      sleep(timeoutMs).then(() => {
        throw new Error('the program did not exit');
      }),
    ]);
  }

  /** Ends the program, and waits for its web engine's processes, which write to the home until they end. */
  async stop(): Promise<void> {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGTERM');
      await Promise.race([this.exited, sleep(5000)]);
      if (this.child.exitCode === null && this.child.signalCode === null)
        this.child.kill('SIGKILL');
      await this.exited;
    }
    await Promise.race([this.closed, sleep(10_000)]);
  }
}

export interface Geometry {
  x: number;
  y: number;
  width: number;
  height: number;
}

export async function geometry(id: string): Promise<Geometry> {
  const shell = await x('xdotool', 'getwindowgeometry', '--shell', id);
  const values = Object.fromEntries(shell.split('\n').map((line) => line.split('=')));
  return {
    x: Number(values.X),
    y: Number(values.Y),
    width: Number(values.WIDTH),
    height: Number(values.HEIGHT),
  };
}

/** Where the window's frame (with the window manager's decorations) starts. */
export async function frameOrigin(id: string): Promise<{ x: number; y: number }> {
  const { x: left, y: top } = await geometry(id);
  const extents = await x('xprop', '-id', id, '_NET_FRAME_EXTENTS');
  const match = /= (\d+), (\d+), (\d+), (\d+)/.exec(extents);
  return match ? { x: left - Number(match[1]), y: top - Number(match[3]) } : { x: left, y: top };
}

/** The window with the window manager's frame around it. */
export async function frameRect(id: string): Promise<Geometry> {
  const inner = await geometry(id);
  const extents = await x('xprop', '-id', id, '_NET_FRAME_EXTENTS');
  const match = /= (\d+), (\d+), (\d+), (\d+)/.exec(extents);
  const [left, right, top, bottom] = match ? match.slice(1).map(Number) : [0, 0, 0, 0];
  return {
    x: inner.x - left!,
    y: inner.y - top!,
    width: inner.width + left! + right!,
    height: inner.height + top! + bottom!,
  };
}

/** Whether `inner` lies whole inside `outer`. */
export function inside(inner: Geometry, outer: Geometry): boolean {
  return (
    inner.x >= outer.x &&
    inner.y >= outer.y &&
    inner.x + inner.width <= outer.x + outer.width &&
    inner.y + inner.height <= outer.y + outer.height
  );
}

export async function isViewable(id: string): Promise<boolean> {
  return /Map State: IsViewable/.test(await x('xwininfo', '-id', id));
}

export async function property(id: string, name: string): Promise<string> {
  return x('xprop', '-id', id, name);
}

/** The pet's and the panel's windows of the program with process id `pid`. */
export async function windows(pid: number): Promise<{ pet?: string; panel?: string }> {
  const ids = (await x('xdotool', 'search', '--pid', String(pid)).catch(() => ''))
    .split('\n')
    .filter(Boolean);
  const found: { pet?: string; panel?: string } = {};
  for (const id of ids) {
    const name = await x('xdotool', 'getwindowname', id).catch(() => undefined);
    if (name === '') found.pet = id;
    else if (name === 'vantrel') found.panel = id;
  }
  return found;
}

/** Waits until the program with process id `pid` has both its windows. */
export async function bothWindows(pid: number): Promise<{ pet: string; panel: string }> {
  return waitUntil('both windows', async () => {
    const found = await windows(pid);
    return found.pet && found.panel ? { pet: found.pet, panel: found.panel } : undefined;
  });
}

/** Starts the program and waits until its panel page listens and both its windows exist. */
export async function startWithWindows(
  home: string,
  env: Record<string, string> = {},
): Promise<{ pet: Pet; ids: { pet: string; panel: string } }> {
  const pet = Pet.start(home, env);
  await pet.waitForLine(/\[panel\] listener registered/);
  return { pet, ids: await bothWindows(pet.pid) };
}

/**
 * Drags the pet: presses at (x0, y0), moves by (dx, dy) once the page has started the drag,
 * releases; answers the page's report of the window's new place (physical pixels).
 */
export async function dragPet(
  pet: Pet,
  x0: number,
  y0: number,
  dx: number,
  dy: number,
): Promise<{ x: number; y: number }> {
  const mark = pet.output.length;
  await x('xdotool', 'mousemove', String(x0), String(y0));
  await sleep(150);
  await x('xdotool', 'mousedown', '1');
  await pet.waitForLine(/\[pet\] before pos=/, 10_000, mark);
  await sleep(200);
  await x('xdotool', 'mousemove', String(x0 + dx), String(y0 + dy));
  await sleep(250);
  await x('xdotool', 'mouseup', '1');
  const line = await pet.waitForLine(/\[pet\] after drag: moved=true pos=/, 10_000, mark);
  const [, px, py] = /pos=(-?\d+),(-?\d+)/.exec(line)!;
  return { x: Number(px), y: Number(py) };
}

/** Presses the left button at (x, y), moves by (dx, dy) while it is down, releases. */
export async function press(x0: number, y0: number, dx = 0, dy = 0): Promise<void> {
  await x('xdotool', 'mousemove', String(x0), String(y0));
  await sleep(150);
  await x('xdotool', 'mousedown', '1');
  await sleep(250);
  if (dx || dy) {
    await x('xdotool', 'mousemove', String(x0 + dx), String(y0 + dy));
    await sleep(250);
  }
  await x('xdotool', 'mouseup', '1');
}

/** Where a tray menu is served: Ayatana's by default. */
export interface TrayMenu {
  dest: string;
  path: string;
}
const ayatanaMenu: TrayMenu = {
  dest: 'com.vantrel.pet',
  path: '/org/ayatana/NotificationItem/com_vantrel_pet/Menu',
};

/** Chooses a tray menu item by its text, as a tray host would. */
export async function chooseTrayItem(text: string, menu: TrayMenu = ayatanaMenu): Promise<void> {
  const target = ['--session', '--dest', menu.dest, '--object-path', menu.path];
  const layout = await x(
    'gdbus',
    'call',
    ...target,
    '--method',
    'com.canonical.dbusmenu.GetLayout',
    '--',
    '0',
    '-1',
    '[]',
  );
  const match = new RegExp(`\\((\\d+), \\{'label': <'${text}'>`).exec(layout);
  if (!match) throw new Error(`no tray item "${text}" in ${layout}`);
  await x(
    'gdbus',
    'call',
    ...target,
    '--method',
    'com.canonical.dbusmenu.Event',
    '--',
    match[1],
    'clicked',
    '<int32 0>',
    '0',
  );
}
