// Memory over a long run of the real program: the pet on a virtual display against the
// reference pet service, alone with --pet-alone, otherwise with its panel opened and closed every
// few minutes and a chat message every minute. Prints the process tree's RSS and PSS, and the
// anonymous PSS of the web process, of the program's own process and of the others, at the
// start, at every report and at the end, then the growth per hour after the warm-up.
//   node bench/soak.mjs [--minutes 60] [--report 10] [--warmup 10] [--pet-alone] [--port N]
// The service listens on the port of the cloud endpoint the program was built with
// (read from the build) unless --port names another. Runs itself inside
// tests/desktop/with-session --wm when it is not in such a session already.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import {
  builtPort,
  inSession,
  isViewable,
  sendChat,
  sleep,
  startSignedIn,
  waitUntil,
  webProcesses,
  x,
} from './desktop-pet.mjs';
import { numberOption, slope } from './figures.mjs';
import { memory, processTree } from './process-tree.mjs';

const { values: options } = parseArgs({
  options: {
    minutes: { type: 'string', default: '60' },
    report: { type: 'string', default: '10' },
    warmup: { type: 'string', default: '10' },
    'pet-alone': { type: 'boolean', default: false },
    port: { type: 'string' },
  },
});

/**
 * Memory of the whole tree, and the anonymous PSS of the web process (where the pages run), of
 * the program's own process and of the rest (the network process), in MB.
 */
function sample(rootPid, startedAt) {
  const pids = processTree(rootPid);
  const web = webProcesses(pids);
  const tree = memory(pids);
  const program = memory([rootPid]).anon;
  const webAnon = memory(web).anon;
  return {
    minute: (Date.now() - startedAt) / 60_000,
    ...tree,
    web: webAnon,
    program,
    rest: tree.anon - webAnon - program,
  };
}

/** How fast `key` grows over the samples, per hour. */
const perHour = (samples, key) => slope(samples, 'minute', key) * 60;

async function soak() {
  const minutes = numberOption(options, 'minutes', 1);
  const reportEvery = numberOption(options, 'report', 0.5);
  const warmup = Math.min(numberOption(options, 'warmup', 0), minutes / 2);
  const petAlone = options['pet-alone'];
  const port = options.port ? numberOption(options, 'port', 1) : builtPort();

  const home = mkdtempSync(join(tmpdir(), 'vantrel-soak-'));
  let session;
  try {
    session = await startSignedIn({ home, port });
    const { pet, ids, panel, place, toggle } = session;
    const startedAt = Date.now();
    const samples = [sample(pet.child.pid, startedAt)];
    const columns = [
      'minute',
      'RSS MB',
      'PSS MB',
      'PSS low',
      'PSS high',
      'anon PSS',
      'web anon',
      'program anon',
      'other anon',
    ];
    // Each row: the sample at its time, and the lowest and highest PSS since the row before;
    // the heap's collections make PSS saw-tooth, so the lows show a creep best. The anonymous
    // part of PSS does not move with other programs that share the web engine's libraries.
    let since = 0;
    const row = () => {
      const window = samples.slice(since);
      since = samples.length;
      const s = samples.at(-1);
      const pss = window.map((w) => w.pss);
      const low = Math.min(...pss);
      const high = Math.max(...pss);
      return [s.minute, s.rss, s.pss, low, high, s.anon, s.web, s.program, s.rest]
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
        await sendChat(ids, panel, `hello jellyfish ${++chats}`);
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
        `web process anonymous PSS ${perHour(settled, 'web').toFixed(1)} MB/h, ` +
        `the program's own ${perHour(settled, 'program').toFixed(1)} MB/h, ` +
        `the other processes' ${perHour(settled, 'rest').toFixed(1)} MB/h (goals: PSS under 5 MB/h, anonymous PSS under 2 MB/h with the panel in use)`,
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
    process.exitCode = 1;
  } finally {
    await session?.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

await inSession(soak);
