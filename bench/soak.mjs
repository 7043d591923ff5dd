// Memory over a long run of the real program: the pet on a virtual display against the
// --pet-alone, the panel opened and closed every few minutes with a chat message every
// minute. Prints the process tree's RSS and PSS (and the web process's PSS) at the start,
// at every report and at the end, then the growth per hour after the warm-up.
//   node bench/soak.mjs [--minutes 60] [--report 10] [--warmup 10] [--pet-alone] [--port N]
// The service listens on the port of the cloud endpoint the program was built with
// (read from the build) unless --port names another. Runs itself inside
// tests/desktop/with-session --wm when it is not in such a session already.
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { parseArgs } from 'node:util';
import { repoRoot } from '../tests/browser/support.mjs';
import { memory, processTree } from './process-tree.mjs';
import { privateHomeEnv } from '../tests/desktop/private-home.mjs';

const { values: options } = parseArgs({
  options: {
    minutes: { type: 'string', default: '60' },
    report: { type: 'string', default: '10' },
    warmup: { type: 'string', default: '10' },
    'pet-alone': { type: 'boolean', default: false },
    port: { type: 'string' },
  },
});

function numberOption(name, min) {
  const value = Number(options[name]);
  if (!Number.isFinite(value) || value < min) {
    console.error(`--${name} must be a number of at least ${min}, not "${options[name]}"`);
    process.exit(2);
  }
  return value;
}

/** The port of the cloud endpoint the program in build/ was built with. */
function builtPort() {
  const cache = readFileSync(join(repoRoot, 'build/cmake/CMakeCache.txt'), 'utf8');
  const endpoint = /^VANTREL_CLOUD_ENDPOINT:STRING=(.*)$/m.exec(cache)?.[1];
  const port = endpoint && new URL(endpoint).port;
  if (!port) throw new Error(`no cloud endpoint port in the build (${endpoint})`);
  return Number(port);
}

const run = promisify(execFile);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const x = async (command, ...args) => (await run(command, args, { timeout: 15_000 })).stdout.trim();

async function waitUntil(what, probe, timeoutMs = 20_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe().catch(() => undefined);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

/** A child process whose output is kept as lines (the last few thousand) for matching. */
function started(command, args, env) {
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

async function geometry(id) {
  const shell = await x('xdotool', 'getwindowgeometry', '--shell', id);
  const values = Object.fromEntries(shell.split('\n').map((line) => line.split('=')));
  return {
    x: Number(values.X),
    y: Number(values.Y),
    width: Number(values.WIDTH),
    height: Number(values.HEIGHT),
  };
}

async function windows(pid) {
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

const isViewable = async (id) => /Map State: IsViewable/.test(await x('xwininfo', '-id', id));

async function click(px, py) {
  await x('xdotool', 'mousemove', String(px), String(py));
  await sleep(150);
  await x('xdotool', 'click', '1');
}

/** Approves a sign-in on the service's approval page as a browser would post its form. */
async function approve(link, account) {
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

/** Memory of the whole tree, and the anonymous PSS of the web process (where the pages run), in MB. */
function sample(rootPid, startedAt) {
  const pids = processTree(rootPid);
  const web = pids.filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
    } catch {
      return false;
    }
  });
  return { minute: (Date.now() - startedAt) / 60_000, ...memory(pids), web: memory(web).anon };
}

/** Least-squares slope of `key` over the samples, per hour. */
function perHour(samples, key) {
  const n = samples.length;
  if (n < 2) return NaN;
  const mx = samples.reduce((s, p) => s + p.minute, 0) / n;
  const my = samples.reduce((s, p) => s + p[key], 0) / n;
  let num = 0;
  let den = 0;
  for (const p of samples) {
    num += (p.minute - mx) * (p[key] - my);
    den += (p.minute - mx) ** 2;
  }
  return (num / den) * 60;
}

async function soak() {
  const minutes = numberOption('minutes', 1);
  const reportEvery = numberOption('report', 0.5);
  const warmup = Math.min(numberOption('warmup', 0), minutes / 2);
  const petAlone = options['pet-alone'];
  const port = options.port ? numberOption('port', 1) : builtPort();

  const home = mkdtempSync(join(tmpdir(), 'vantrel-soak-'));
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
  try {
    await service.waitFor(/listening: MCP endpoint/);
    pet = started(join(repoRoot, 'build/vantrel-pet'), [], privateHomeEnv(home));
    await pet.waitFor(/\[panel\] listener registered/, 30_000);
    const ids = await waitUntil('both windows', () => windows(pet.child.pid));
    await sleep(3000); // the first placement
    const place = await geometry(ids.pet);
    const panel = await geometry(ids.panel);
    const toggle = () => click(place.x + 80, place.y + 100);

    // Sign in once, as a user does: a click opens the panel with a QR code, the sign-in is
    // approved on the service's page and the panel goes to the chat.
    await toggle();
    await waitUntil('the panel shown', () => isViewable(ids.panel));
    const waiting = await service.waitFor(/approve it at \S+/);
    await approve(/approve it at (\S+)/.exec(waiting)[1], 'acct-bo');
    await pet.waitFor(/\[panel\] view: chat/);
    await toggle();
    await waitUntil('the panel hidden', async () => !(await isViewable(ids.panel)));

    const startedAt = Date.now();
    const samples = [sample(pet.child.pid, startedAt)];
    const columns = ['minute', 'RSS MB', 'PSS MB', 'PSS low', 'PSS high', 'anon PSS', 'web anon'];
    // Each row: the sample at its time, and the lowest and highest PSS since the row before;
    // the heap's collections make PSS saw-tooth, so the lows show a creep best. The anonymous
    // part of PSS does not move with other programs that share the web engine's libraries.
    let since = 0;
    const row = () => {
      const window = samples.slice(since);
      since = samples.length;
      const s = samples.at(-1);
      const pss = window.map((w) => w.pss);
      return [s.minute, s.rss, s.pss, Math.min(...pss), Math.max(...pss), s.anon, s.web]
        .map((v, i) => v.toFixed(1).padStart(columns[i].length + 2))
        .join('');
    };
    console.log(
      `soak ${minutes} min, ${petAlone ? 'pet alone (panel hidden)' : 'panel opened every 3 min, a chat message every minute'}, pointer over the pet every second`,
    );
    console.log(columns.map((c) => c.padStart(c.length + 2)).join(''));
    console.log(row());

    // One sequence of user actions, one step a second: nothing overlaps a click or a typed text.
    let chats = 0;
    let nextReport = reportEvery;
    let panelOpen = false;
    let lastMinute = -1;
    for (let second = 1; second <= minutes * 60; second++) {
      const due = startedAt + second * 1000;
      await sleep(Math.max(0, due - Date.now()));
      const minute = Math.floor(second / 60);
      if (!petAlone && minute !== lastMinute && second % 60 === 5) {
        lastMinute = minute;
        if (!panelOpen) {
          await toggle();
          await waitUntil('the panel shown', () => isViewable(ids.panel));
          panelOpen = true;
        }
        await x('xdotool', 'mousemove', '--window', ids.panel, '150', String(panel.height - 36));
        await sleep(150);
        await x('xdotool', 'click', '1');
        await x('xdotool', 'type', '--delay', '40', `hello jellyfish ${++chats}`);
        await x('xdotool', 'key', 'Return');
      } else if (!petAlone && panelOpen && minute % 3 === 2 && second % 60 === 40) {
        await toggle();
        await waitUntil('the panel hidden', async () => !(await isViewable(ids.panel)));
        panelOpen = false;
      } else {
        const px = place.x + 10 + Math.floor(Math.random() * (place.width - 20));
        const py = place.y + 10 + Math.floor(Math.random() * (place.height - 20));
        await x('xdotool', 'mousemove', String(px), String(py));
      }
      if (second % 30 === 0) samples.push(sample(pet.child.pid, startedAt));
      if (second / 60 >= nextReport - 1e-9) {
        console.log(row());
        nextReport += reportEvery;
      }
    }
    if ((minutes * 60) % 30 !== 0) samples.push(sample(pet.child.pid, startedAt));
    if (since < samples.length) console.log(row());

    const settled = samples.filter((s) => s.minute >= warmup);
    console.log(
      `growth per hour after minute ${warmup} (least squares over ${settled.length} samples, one each 30 s): ` +
        `RSS ${perHour(settled, 'rss').toFixed(1)} MB/h, PSS ${perHour(settled, 'pss').toFixed(1)} MB/h, ` +
        `anonymous PSS ${perHour(settled, 'anon').toFixed(1)} MB/h, ` +
        `web process anonymous PSS ${perHour(settled, 'web').toFixed(1)} MB/h (goal: PSS under 5 MB/h)`,
    );
    if (!petAlone) {
      const failed = pet.count(/\[panel\] pet_chat failed/);
      console.log(`chat messages sent: ${chats}, failed: ${failed}`);
    }
    const failures = pet.count(/CONSOLE ERROR/);
    if (failures)
      console.log(`the pages logged ${failures} errors; the last lines:\n${pet.tail()}`);
  } catch (error) {
    console.error(`soak failed: ${error.message}`);
    if (pet) console.error(`program output:\n${pet.tail()}`);
    console.error(`service output:\n${service.tail()}`);
    process.exitCode = 1;
  } finally {
    await pet?.stop();
    await service.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

if (!process.env.VANTREL_SESSION_INNER) {
  const session = spawn(
    join(repoRoot, 'tests/desktop/with-session'),
    ['--wm', process.execPath, ...process.argv.slice(1)],
    { stdio: 'inherit' },
  );
  // Ctrl-C reaches the whole foreground group; the session cleans up after us.
  session.on('exit', (code, signal) => process.exit(code ?? (signal ? 1 : 0)));
} else {
  await soak();
}
