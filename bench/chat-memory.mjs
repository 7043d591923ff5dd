// Memory per chat message in the real program: the pet on a virtual display against the
// reference pet service, its panel open, one message typed and sent every few seconds. Prints
// the anonymous PSS of the web process (where both pages run), of the program's own process and
// of the whole tree every few messages, then the growth per message (least squares after the
// first ones), to set beside bench/chat-heap.mjs, which sees the chat view's JS heap alone.
//   node bench/chat-memory.mjs [--messages 120] [--from 20] [--every 4] [--report 20] [--port N]
// Runs itself inside tests/desktop/with-session --wm when it is not in such a session already.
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
} from './desktop-pet.mjs';
import { memory, processTree } from './process-tree.mjs';

const { values: options } = parseArgs({
  options: {
    messages: { type: 'string', default: '120' },
    from: { type: 'string', default: '20' },
    every: { type: 'string', default: '4' },
    report: { type: 'string', default: '20' },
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

/** Anonymous PSS in KB of the web process, of the program's own process and of the tree. */
function sample(rootPid, messages) {
  const pids = processTree(rootPid);
  return {
    messages,
    web: memory(webProcesses(pids)).anon * 1024,
    program: memory([rootPid]).anon * 1024,
    tree: memory(pids).anon * 1024,
  };
}

/** Least-squares slope of `key` over the samples, per message. */
function perMessage(samples, key) {
  const n = samples.length;
  const mx = samples.reduce((s, p) => s + p.messages, 0) / n;
  const my = samples.reduce((s, p) => s + p[key], 0) / n;
  let num = 0;
  let den = 0;
  for (const p of samples) {
    num += (p.messages - mx) * (p[key] - my);
    den += (p.messages - mx) ** 2;
  }
  return num / den;
}

async function chatMemory() {
  const messages = numberOption('messages', 2);
  const from = Math.min(numberOption('from', 0), messages - 2);
  const every = numberOption('every', 2);
  const report = numberOption('report', 1);
  const port = options.port ? numberOption('port', 1) : builtPort();

  const home = mkdtempSync(join(tmpdir(), 'vantrel-chat-memory-'));
  let session;
  try {
    session = await startSignedIn({ home, port });
    const { pet, ids, panel, toggle } = session;
    await toggle();
    await waitUntil('the panel shown', () => isViewable(ids.panel));
    await sleep(2000);
    const root = pet.child.pid;
    const samples = [sample(root, 0)];
    const columns = ['messages', 'web anon KB', 'program anon KB', 'tree anon KB'];
    const row = (s) =>
      [s.messages, s.web, s.program, s.tree]
        .map((v, i) => v.toFixed(0).padStart(columns[i].length + 2))
        .join('');
    console.log(
      `${messages} chat messages, one every ${every} s, the panel open; anonymous PSS (anonymous and shared memory)`,
    );
    console.log(columns.map((c) => c.padStart(c.length + 2)).join(''));
    console.log(row(samples[0]));
    for (let n = 1; n <= messages; n++) {
      const due = Date.now() + every * 1000;
      await sendChat(ids, panel, `hello jellyfish ${n}`);
      await sleep(Math.max(0, due - Date.now()));
      samples.push(sample(root, n));
      if (n % report === 0 || n === messages) console.log(row(samples.at(-1)));
    }
    const settled = samples.filter((s) => s.messages >= from);
    const kb = (key) => `${perMessage(settled, key).toFixed(1)} KB`;
    console.log(
      `growth per message after message ${from} (least squares over ${settled.length} samples): ` +
        `web process ${kb('web')}, program ${kb('program')}, whole tree ${kb('tree')}`,
    );
    const failed = pet.count(/\[panel\] pet_chat failed/);
    const errors = pet.count(/CONSOLE ERROR/);
    console.log(`chat messages failed: ${failed}; errors the pages logged: ${errors}`);
  } catch (error) {
    console.error(`chat-memory failed: ${error.message}`);
    process.exitCode = 1;
  } finally {
    await session?.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

await inSession(chatMemory);
