// Memory per chat message in the real program: the pet on a virtual display against the
// reference pet service, its panel open, one message typed and sent every few seconds. The
// program runs with its inspector on (VANTREL_REMOTE_DEBUGGING=1), through which the pages' heap
// is collected before each sample, so that the samples show what stays rather than the
// collector's saw-tooth. Prints, every few messages, the anonymous PSS of the web process (where
// both pages run), of the program's own process and of the whole tree, the web engine's own
// account (JS heap, composited layers, the rest) and the panel page's element count; then the
// growth per message (least squares after the first messages), and the JS heap's growth by
// class of object. To set beside bench/chat-heap.mjs, which sees the chat view alone in Chromium.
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
import { numberOption, slope } from './figures.mjs';
import { memory, processTree } from './process-tree.mjs';
import { labelledPage } from './webkit-inspector.mjs';

const { values: options } = parseArgs({
  options: {
    messages: { type: 'string', default: '120' },
    from: { type: 'string', default: '20' },
    every: { type: 'string', default: '4' },
    report: { type: 'string', default: '20' },
    top: { type: 'string', default: '12' },
    port: { type: 'string' },
  },
});

/** The web engine's latest account of its memory, in bytes by category. */
function engineAccount(page) {
  let latest = {};
  page.on((event) => {
    if (event.method !== 'Memory.trackingUpdate') return;
    latest = Object.fromEntries(event.params.event.categories.map((c) => [c.type, c.size]));
  });
  return () => latest;
}

/** Self size and count of the JS heap's objects by class (the whole engine: both pages). */
async function heapByClass(page) {
  const { snapshotData } = await page.call('Heap.snapshot');
  const { nodes, nodeClassNames } = JSON.parse(snapshotData);
  const classes = new Map();
  // Each node: id, size, class name index, flags.
  for (let i = 0; i < nodes.length; i += 4) {
    const name = nodeClassNames[nodes[i + 2]];
    const entry = classes.get(name) ?? { count: 0, size: 0 };
    entry.count++;
    entry.size += nodes[i + 1];
    classes.set(name, entry);
  }
  return classes;
}

/** How fast `key` grows over the samples, per message. */
const perMessage = (samples, key) => slope(samples, 'messages', key);

async function chatMemory() {
  const messages = numberOption(options, 'messages', 2);
  const from = Math.min(numberOption(options, 'from', 0), messages - 2);
  const every = numberOption(options, 'every', 2);
  const report = numberOption(options, 'report', 1);
  const top = numberOption(options, 'top', 1);
  const port = options.port ? numberOption(options, 'port', 1) : builtPort();

  const home = mkdtempSync(join(tmpdir(), 'vantrel-chat-memory-'));
  let session;
  let page;
  try {
    session = await startSignedIn({ home, port, env: { VANTREL_REMOTE_DEBUGGING: '1' } });
    const { pet, ids, panel, toggle } = session;
    await toggle();
    await waitUntil('the panel shown', () => isViewable(ids.panel));
    page = await labelledPage('panel');
    const account = engineAccount(page);
    await page.call('Memory.enable');
    await page.call('Memory.startTracking');
    const root = pet.child.pid;
    const kb = (bytes) => bytes / 1024;
    const sample = async (count) => {
      await page.call('Heap.gc');
      await sleep(1000); // a fresh account of the engine's memory, taken after the collection
      const pids = processTree(root);
      const engine = account();
      return {
        messages: count,
        web: memory(webProcesses(pids)).anon * 1024,
        program: memory([root]).anon * 1024,
        tree: memory(pids).anon * 1024,
        js: kb(engine.javascript ?? NaN),
        layers: kb(engine.layers ?? NaN),
        other: kb(engine.other ?? NaN),
        elements: await page.evaluate('document.getElementsByTagName("*").length'),
      };
    };
    const columns = [
      ['messages', 'messages'],
      ['web', 'web anon KB'],
      ['program', 'program anon KB'],
      ['tree', 'tree anon KB'],
      ['js', 'JS heap KB'],
      ['layers', 'layers KB'],
      ['other', 'engine other KB'],
      ['elements', 'panel elements'],
    ];
    const row = (s) =>
      columns.map(([key, title]) => s[key].toFixed(0).padStart(title.length + 2)).join('');
    console.log(
      `${messages} chat messages, one every ${every} s, the panel open; anonymous PSS (anonymous and shared memory) and the engine's account, sampled after a collection`,
    );
    console.log(columns.map(([, title]) => title.padStart(title.length + 2)).join(''));
    const samples = [await sample(0)];
    console.log(row(samples[0]));
    let heapAtFrom;
    for (let n = 1; n <= messages; n++) {
      const due = Date.now() + every * 1000;
      await sendChat(ids, panel, `hello jellyfish ${n}`);
      await sleep(Math.max(0, due - Date.now()));
      samples.push(await sample(n));
      if (n % report === 0 || n === messages) console.log(row(samples.at(-1)));
      if (n === from) heapAtFrom = await heapByClass(page);
    }
    const settled = samples.filter((s) => s.messages >= from);
    const growth = (key, unit = 'KB') => `${perMessage(settled, key).toFixed(2)} ${unit}`;
    console.log(
      `growth per message after message ${from} (least squares over ${settled.length} samples): ` +
        `web process ${growth('web')}, program ${growth('program')}, whole tree ${growth('tree')}; ` +
        `engine: JS heap ${growth('js')}, layers ${growth('layers')}, other ${growth('other')}; ` +
        `panel elements ${growth('elements', '')}`,
    );
    if (heapAtFrom) {
      const heapAtEnd = await heapByClass(page);
      const span = messages - from;
      const grown = [...heapAtEnd]
        .map(([name, { count, size }]) => {
          const before = heapAtFrom.get(name) ?? { count: 0, size: 0 };
          return { name, count: (count - before.count) / span, size: (size - before.size) / span };
        })
        .sort((a, b) => b.size - a.size)
        .slice(0, top);
      console.log(
        `JS heap objects that grew most from message ${from} on, per message (count, bytes):`,
      );
      for (const { name, count, size } of grown)
        console.log(
          `  ${name.padEnd(40)}${count.toFixed(2).padStart(8)}${String(Math.round(size)).padStart(8)} B`,
        );
    }
    const failed = pet.count(/\[panel\] pet_chat failed/);
    const errors = pet.count(/CONSOLE ERROR/);
    console.log(`chat messages failed: ${failed}; errors the pages logged: ${errors}`);
  } catch (error) {
    console.error(`chat-memory failed: ${error.message}`);
    process.exitCode = 1;
  } finally {
    page?.close();
    await session?.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

await inSession(chatMemory);
