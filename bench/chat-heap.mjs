// What the panel's chat view keeps per message: the chat view with a scripted pet client in
// headless Chromium, a conversation typed and answered message after message, with a heap
// snapshot and the page's counters (DOM nodes, listeners, layout objects, layers) after a few
// messages and after many. Prints the growth per message (a message and its reply) in all, and
// by kind of object, largest first.
//   node bench/chat-heap.mjs [--first 20] [--last 120] [--top 15]
import { mkdtemp, rm, cp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { build } from 'vite';
import { launchChromium, repoRoot, startStaticServer } from '../tests/browser/support.mjs';

const { values: options } = parseArgs({
  options: {
    first: { type: 'string', default: '20' },
    last: { type: 'string', default: '120' },
    top: { type: 'string', default: '15' },
  },
});
const first = Number(options.first);
const last = Number(options.last);
const top = Number(options.top);
if (!(first >= 1 && last > first && top >= 1)) {
  console.error('--first must be at least 1, --last above it and --top at least 1');
  process.exit(2);
}

const binding = {
  token: 'tok-bench',
  active_pet_id: 'pet-7',
  active_pet: { id: 'pet-7', name: '小水母', appearance: { emoji: '🪼', pet_type: 'jelly' } },
};

/** The harness of the browser tests (the chat view with a scripted client), bundled. */
async function bundleHarness(folder) {
  const source = join(repoRoot, 'tests/browser/harness');
  await build({
    configFile: false,
    root: source,
    publicDir: false,
    logLevel: 'warn',
    plugins: [svelte({ configFile: false, compilerOptions: { css: 'injected' } })],
    build: {
      outDir: folder,
      emptyOutDir: true,
      minify: false,
      target: 'es2022',
      lib: { entry: join(source, 'entry.ts'), formats: ['es'], fileName: () => 'harness.js' },
    },
  });
  await cp(join(source, 'index.html'), join(folder, 'index.html'));
}

/** Self size and count of the snapshot's objects, by kind: "type name" (strings as one kind). */
function objectsByKind(snapshot) {
  const { meta } = snapshot.snapshot;
  const fields = meta.node_fields;
  const width = fields.length;
  const typeAt = fields.indexOf('type');
  const nameAt = fields.indexOf('name');
  const sizeAt = fields.indexOf('self_size');
  const types = meta.node_types[typeAt];
  const kinds = new Map();
  let total = 0;
  for (let i = 0; i < snapshot.nodes.length; i += width) {
    const type = types[snapshot.nodes[i + typeAt]];
    const size = snapshot.nodes[i + sizeAt];
    const name =
      type === 'string' || type === 'concatenated string' || type === 'sliced string'
        ? ''
        : snapshot.strings[snapshot.nodes[i + nameAt]];
    // Closures and code are named by their function; the kind is enough.
    const kind = type === 'code' || type === 'hidden' ? type : `${type} ${name.slice(0, 60)}`;
    const entry = kinds.get(kind) ?? { count: 0, size: 0 };
    entry.count++;
    entry.size += size;
    kinds.set(kind, entry);
    total += size;
  }
  return { kinds, total };
}

async function heapSnapshot(cdp) {
  const chunks = [];
  const take = ({ chunk }) => chunks.push(chunk);
  cdp.on('HeapProfiler.addHeapSnapshotChunk', take);
  await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
  cdp.off('HeapProfiler.addHeapSnapshotChunk', take);
  return JSON.parse(chunks.join(''));
}

/** The page's counters and its heap by kind, after full collections. */
async function measure(page, cdp, layers) {
  // Smooth scrolls and the scroll timers settle first.
  await page.waitForTimeout(1500);
  for (let i = 0; i < 3; i++) await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  const dom = await cdp.send('Memory.getDOMCounters');
  const { metrics } = await cdp.send('Performance.getMetrics');
  const metric = (name) => metrics.find((m) => m.name === name)?.value ?? NaN;
  const heap = objectsByKind(await heapSnapshot(cdp));
  const area = await page.locator('.messages').evaluate((a) => ({
    scrollHeight: a.scrollHeight,
    rendered: a.querySelectorAll('.bubble').length,
  }));
  return {
    jsHeap: usedSize,
    nodes: dom.nodes,
    listeners: dom.jsEventListeners,
    layoutObjects: metric('LayoutObjects'),
    layers: layers(),
    ...area,
    heap,
  };
}

const bundle = await mkdtemp(join(tmpdir(), 'vantrel-chat-heap-'));
let server;
const browser = await launchChromium();
try {
  await bundleHarness(bundle);
  server = await startStaticServer({ '/__harness/': bundle });
  const page = await browser.newPage({ viewport: { width: 380, height: 475 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${server.url}/__harness/index.html`);
  await page.waitForFunction(() => window.harnessReady);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.enable');
  await cdp.send('Performance.enable');
  let layerCount = NaN;
  cdp.on('LayerTree.layerTreeDidChange', ({ layers }) => {
    if (layers) layerCount = layers.length;
  });
  await cdp.send('LayerTree.enable');

  await page.evaluate(
    (props) => {
      const body = document.createElement('div');
      body.style.cssText = 'width:380px;height:475px;display:flex;flex-direction:column';
      document.body.replaceChildren(body);
      window.view = window.harness.mountChatView(body, props);
    },
    { binding, petState: null },
  );

  const textBox = page.getByPlaceholder('说点什么…');
  const results = {};
  for (let n = 1; n <= last; n++) {
    // As a user does: typed into the text box, sent with Enter, answered in one piece.
    await textBox.click();
    await page.keyboard.type(`hello jellyfish ${n}`);
    await page.keyboard.press('Enter');
    await page.evaluate(
      (text) => window.view.reply([text]),
      `Mm-hm, I'm listening: "hello jellyfish ${n}"`,
    );
    await page.waitForFunction(() => !document.querySelector('textarea').disabled);
    if (n === first || n === last) results[n] = await measure(page, cdp, () => layerCount);
  }
  if (errors.length) console.log(`the page reported errors: ${errors.join('; ')}`);

  const a = results[first];
  const b = results[last];
  const per = (x, y) => (y - x) / (last - first);
  const kb = (bytes) => `${(bytes / 1024).toFixed(2)} KB`;
  console.log(
    `chat view (380 x 475) in headless Chromium ${browser.version()}, after ${first} and ${last} messages (each answered), after full collections`,
  );
  const rows = [
    ['JS heap used', kb(a.jsHeap), kb(b.jsHeap), kb(per(a.jsHeap, b.jsHeap))],
    [
      'heap snapshot, self sizes',
      kb(a.heap.total),
      kb(b.heap.total),
      kb(per(a.heap.total, b.heap.total)),
    ],
    ['DOM nodes', a.nodes, b.nodes, per(a.nodes, b.nodes).toFixed(2)],
    ['event listeners', a.listeners, b.listeners, per(a.listeners, b.listeners).toFixed(2)],
    [
      'layout objects',
      a.layoutObjects,
      b.layoutObjects,
      per(a.layoutObjects, b.layoutObjects).toFixed(2),
    ],
    ['layers', a.layers, b.layers, per(a.layers, b.layers).toFixed(2)],
    ['bubbles rendered', a.rendered, b.rendered, per(a.rendered, b.rendered).toFixed(2)],
    [
      'message list height (px)',
      a.scrollHeight,
      b.scrollHeight,
      per(a.scrollHeight, b.scrollHeight).toFixed(1),
    ],
  ];
  console.log(
    `${''.padEnd(28)}${`at ${first}`.padStart(14)}${`at ${last}`.padStart(14)}${'per message'.padStart(14)}`,
  );
  for (const [name, x, y, z] of rows)
    console.log(
      `${name.padEnd(28)}${String(x).padStart(14)}${String(y).padStart(14)}${String(z).padStart(14)}`,
    );

  const grown = [...b.heap.kinds]
    .map(([kind, { count, size }]) => {
      const before = a.heap.kinds.get(kind) ?? { count: 0, size: 0 };
      return { kind, count: per(before.count, count), size: per(before.size, size) };
    })
    .sort((x, y) => y.size - x.size)
    .slice(0, top);
  console.log(`heap objects that grew most, per message (count, bytes):`);
  for (const { kind, count, size } of grown)
    console.log(
      `  ${kind.padEnd(64)}${count.toFixed(2).padStart(8)}${String(Math.round(size)).padStart(8)} B`,
    );
} finally {
  await browser.close();
  await server?.close();
  await rm(bundle, { recursive: true, force: true });
}
