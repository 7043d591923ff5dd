// The real program driven from outside for the benchmarks that run it on a virtual display:
// the pet service and the pet started in a home of their own, a sign-in approved as a user
// does, the windows found and clicked with xdotool.
import { execFile, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { repoRoot } from '../tests/browser/support.mjs';
import { privateHomeEnv } from '../tests/desktop/private-home.mjs';

/** The port of the cloud endpoint the program in build/ was built with. */
export function builtPort() {
  const cache = readFileSync(join(repoRoot, 'build/cmake/CMakeCache.txt'), 'utf8');
  const endpoint = /^VANTREL_CLOUD_ENDPOINT:STRING=(.*)$/m.exec(cache)?.[1];
  const port = endpoint && new URL(endpoint).port;
  if (!port) throw new Error(`no cloud endpoint port in the build (${endpoint})`);
  return Number(port);
}

const run = promisify(execFile);
export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
export const x = async (command, ...args) =>
  (await run(command, args, { timeout: 15_000 })).stdout.trim();

export async function waitUntil(what, probe, timeoutMs = 20_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe().catch(() => undefined);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

/** A child process whose output is kept as lines (the last few thousand) for matching. */
export function started(command, args, env) {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const lines = [];
  let total = 0;
  let partial = '';
  const take = (chunk) => {
    const parts = (partial + chunk.toString('utf8')).split('\n');
    partial = parts.pop() ?? '';
    lines.push(...parts);
    total += parts.length;
    if (lines.length > 4000) lines.splice(0, lines.length - 2000);
  };
  child.stdout.on('data', take);
  child.stderr.on('data', take);
  const exited = new Promise((done) => child.on('exit', done));
  return {
    child,
    exited,
    /** Number of lines seen so far: a mark for `waitFor`. */
    mark: () => total,
    /** Waits for a line matching `pattern` printed after `mark`. */
    waitFor: (pattern, timeoutMs = 20_000, mark = 0) =>
      waitUntil(
        `a line matching ${pattern}`,
        async () =>
          lines.slice(Math.max(0, lines.length - (total - mark))).find((l) => pattern.test(l)),
        timeoutMs,
      ),
    count: (pattern) => lines.filter((l) => pattern.test(l)).length,
    tail: () => lines.slice(-20).join('\n'),
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.kill('SIGTERM');
      await Promise.race([exited, sleep(5000)]);
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      await exited;
    },
  };
}

export async function geometry(id) {
  const shell = await x('xdotool', 'getwindowgeometry', '--shell', id);
  const values = Object.fromEntries(shell.split('\n').map((line) => line.split('=')));
  return {
    x: Number(values.X),
    y: Number(values.Y),
    width: Number(values.WIDTH),
    height: Number(values.HEIGHT),
  };
}

export async function windows(pid) {
  const ids = (await x('xdotool', 'search', '--pid', String(pid)).catch(() => ''))
    .split('\n')
    .filter(Boolean);
  const found = {};
  for (const id of ids) {
    const name = await x('xdotool', 'getwindowname', id).catch(() => undefined);
    if (name === '') found.pet = id;
    else if (name === 'vantrel') found.panel = id;
  }
  return found.pet && found.panel ? found : undefined;
}

export const isViewable = async (id) =>
  /Map State: IsViewable/.test(await x('xwininfo', '-id', id));

export async function click(px, py) {
  await x('xdotool', 'mousemove', String(px), String(py));
  await sleep(150);
  await x('xdotool', 'click', '1');
}

/** Approves a sign-in on the service's approval page as a browser would post its form. */
export async function approve(link, account) {
  const page = await (await fetch(link)).text();
  const token = /name="form_token" value="([^"]+)"/.exec(page)?.[1];
  if (!token) throw new Error(`no form on the approval page ${link}`);
  const reply = await fetch(link, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ form_token: token, account }).toString(),
  });
  if (!reply.ok) throw new Error(`approval refused: ${reply.status}`);
}

/** The web processes (where the pages run) among `pids`. */
export function webProcesses(pids) {
  return pids.filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
    } catch {
      return false;
    }
  });
}

/**
 * Starts the pet service on `port` with its data under `home`, then the pet (with `env` added),
 * signs in as a user does (a click opens the panel with a QR code, the sign-in is approved on
 * the service's page, the panel goes to the chat) and hides the panel again. `stop` ends both.
 */
export async function startSignedIn({ home, port, env = {} }) {
  const service = started(
    process.execPath,
    [
      join(repoRoot, 'service/bin/vantrel-pet.js'),
      'serve',
      '--port',
      String(port),
      '--data-dir',
      join(home, 'service'),
    ],
    process.env,
  );
  let pet;
  const stop = async () => {
    await pet?.stop();
    await service.stop();
  };
  try {
    await service.waitFor(/listening: MCP endpoint/);
    pet = started(join(repoRoot, 'build/vantrel-pet'), [], { ...privateHomeEnv(home), ...env });
    await pet.waitFor(/\[panel\] listener registered/, 30_000);
    const ids = await waitUntil('both windows', () => windows(pet.child.pid));
    await sleep(3000); // the first placement
    const place = await geometry(ids.pet);
    const panel = await geometry(ids.panel);
    const toggle = () => click(place.x + 80, place.y + 100);

    await toggle();
    await waitUntil('the panel shown', () => isViewable(ids.panel));
    const waiting = await service.waitFor(/approve it at \S+/);
    await approve(/approve it at (\S+)/.exec(waiting)[1], 'acct-bo');
    await pet.waitFor(/\[panel\] view: chat/);
    await toggle();
    await waitUntil('the panel hidden', async () => !(await isViewable(ids.panel)));
    return { service, pet, ids, place, panel, toggle, stop };
  } catch (error) {
    if (pet) console.error(`program output:\n${pet.tail()}`);
    console.error(`service output:\n${service.tail()}`);
    await stop();
    throw error;
  }
}

/** Clicks into the panel's text box, types `text` and sends it with Return. */
export async function sendChat(ids, panel, text) {
  await x('xdotool', 'mousemove', '--window', ids.panel, '150', String(panel.height - 36));
  await sleep(150);
  await x('xdotool', 'click', '1');
  await x('xdotool', 'type', '--delay', '40', text);
  await x('xdotool', 'key', 'Return');
}

/**
 * Runs `main` inside tests/desktop/with-session --wm (a virtual display with a window manager
 * and a compositing manager), or at once when this process already runs in such a session.
 */
export async function inSession(main) {
  if (process.env.VANTREL_SESSION_INNER) {
    await main();
    return;
  }
  const session = spawn(
    join(repoRoot, 'tests/desktop/with-session'),
    ['--wm', process.execPath, ...process.argv.slice(1)],
    { stdio: 'inherit' },
  );
  // Ctrl-C reaches the whole foreground group; the session cleans up after us.
  session.on('exit', (code, signal) => process.exit(code ?? (signal ? 1 : 0)));
}
