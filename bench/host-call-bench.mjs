// tools/call latency through the real program: the panel page's pet service client
// calling through the host's native HTTP while the pet animates, next to the
// official SDK client calling the same reference pet service from Node, in one run
// (SDK calls before and after the program's, so that both see the same load).
// Builds the probe variant of the program first (tests/desktop/build-probe).
//   tests/desktop/with-session node bench/host-call-bench.mjs [calls]
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { repoRoot } from '../tests/browser/support.mjs';
import { memory, processTree } from './process-tree.mjs';
import { privateHomeEnv } from '../tests/desktop/private-home.mjs';

const calls = Number(process.argv[2] ?? 400);
const port = Number(process.env.BENCH_SERVICE_PORT ?? 18811);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

execFileSync(join(repoRoot, 'tests/desktop/build-probe'), {
  env: {
    ...process.env,
    PROBE_SERVICE_PORT: String(port),
    VITE_PROBE_CALLS: String(calls),
    VITE_PROBE_FRAMES: '600',
  },
  stdio: 'inherit',
});

const home = mkdtempSync(join(tmpdir(), 'vantrel-call-bench-'));
const service = spawn(
  'node',
  [
    join(repoRoot, 'service/bin/vantrel-pet.js'),
    'serve',
    '--port',
    String(port),
    '--data-dir',
    join(home, 'service'),
  ],
  { stdio: 'ignore' },
);

async function waitForService() {
  for (let i = 0; i < 100; i++) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/healthz`)).ok) return;
    } catch {
      // not up yet
    }
    await sleep(100);
  }
  throw new Error('the pet service did not start');
}

/** `count` sequential calls of the official SDK client; their latencies in ms. */
async function sdkCalls(count) {
  const client = new Client({ name: 'bench', version: '0.1.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`)));
  const times = [];
  for (let i = 0; i < count + 20; i++) {
    const start = performance.now();
    await client.callTool({
      name: 'pet_subscribe',
      arguments: { token: 'bench-token', pet_id: 'pet-aurora' },
    });
    if (i >= 20) times.push(performance.now() - start);
  }
  await client.close();
  return times;
}

/** Runs the probe program until it prints its call figures; those and the tree's memory. */
async function hostCalls() {
  const child = spawn(join(repoRoot, 'build/probe/vantrel-pet'), [], {
    env: privateHomeEnv(home),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  let memoryWhileCalling;
  const line = new Promise((resolve, reject) => {
    const onData = (chunk) => {
      output += chunk;
      if (!memoryWhileCalling && output.includes('[probe] ok bridge'))
        memoryWhileCalling = {
          ...memory(processTree(child.pid)),
          processes: processTree(child.pid).length,
        };
      const match =
        /\[probe\] bench sequential calls=\d+ median=([\d.]+)ms p99=([\d.]+)ms rate=(\d+)\/s/.exec(
          output,
        );
      const figure = /\[probe\] bench figure .*/.exec(output);
      if (match && figure)
        resolve({
          median: Number(match[1]),
          p99: Number(match[2]),
          mean: 1000 / Number(match[3]),
          figure: figure[0],
        });
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    child.on('exit', () => reject(new Error(`the program ended early:\n${output.slice(-2000)}`)));
  });
  try {
    return { ...(await line), memory: memoryWhileCalling };
  } finally {
    child.kill();
    await sleep(500);
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
const p99 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.99)];

try {
  await waitForService();
  const before = await sdkCalls(calls >> 1);
  const host = await hostCalls();
  const after = await sdkCalls(calls >> 1);
  const sdk = [...before, ...after];
  console.log(
    `${calls} sequential tools/call against the reference pet service on 127.0.0.1:${port}`,
  );
  console.log(
    `  vantrel-pet panel through the host  median ${host.median.toFixed(2)} ms   p99 ${host.p99.toFixed(2)} ms`,
  );
  console.log(
    `  official SDK client in Node         median ${median(sdk).toFixed(2)} ms   p99 ${p99(sdk).toFixed(2)} ms`,
  );
  // The web view's clock counts whole milliseconds, so its median moves in 1 ms steps; the
  // mean over all calls is not held to that grain.
  console.log(`  ratio of medians ${(host.median / median(sdk)).toFixed(2)}x`);
  console.log(
    `  means: host ${host.mean.toFixed(2)} ms, SDK client ${mean(sdk).toFixed(2)} ms, ratio ${(host.mean / mean(sdk)).toFixed(2)}x`,
  );
  console.log(
    `jellyfish frame in the program's web view: ${host.figure.replace('[probe] bench figure ', '')}`,
  );
  if (host.memory)
    console.log(
      `  program while calling: ${host.memory.processes} processes, PSS ${host.memory.pss.toFixed(0)} MB, RSS ${host.memory.rss.toFixed(0)} MB`,
    );
} finally {
  service.kill();
  rmSync(home, { recursive: true, force: true });
}
