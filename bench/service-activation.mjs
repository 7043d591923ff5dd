#!/usr/bin/env node
// The pet service started on demand, as its systemd socket unit runs it: how long the first
// request waits while the socket starts the service, against the same request to the running
// service, and how long after the last reply the service exits by itself.
//
//   node bench/service-activation.mjs [--rounds 5] [--idle-exit 2]
//
// Needs systemd-socket-activate (Debian package systemd) and a built service
// (npm run build -w service). Runs service/test/socket-unit.sh, which holds the socket and
// starts the service whenever a connection waits, as systemd does.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { initialize } from './mcp-initialize.mjs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(fileURLToPath(new URL('..', import.meta.url)));
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i === -1 ? fallback : Number(args[i + 1]);
};
const rounds = option('rounds', 5);
const idleExit = option('idle-exit', 2);

const freePort = () =>
  new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });

const port = await freePort();
const dataDir = mkdtempSync(path.join(os.tmpdir(), 'vantrel-activation-bench-'));
const unit = spawn(
  'systemd-socket-activate',
  [
    '-l',
    `127.0.0.1:${port}`,
    path.join(root, 'service/test/socket-unit.sh'),
    process.execPath,
    path.join(root, 'service/bin/vantrel-pet.js'),
    'serve',
    '--idle-exit',
    String(idleExit),
    '--data-dir',
    dataDir,
  ],
  { stdio: ['ignore', 'pipe', 'pipe'], detached: true },
);
unit.on('error', (err) => {
  console.error(`cannot run systemd-socket-activate: ${err.message}`);
  process.exit(1);
});

// Each exit of the service, with the time its line arrived.
const exits = [];
let output = '';
let listening;
const ready = new Promise((resolve) => (listening = resolve));
const onOutput = (chunk) => {
  const now = performance.now();
  output += chunk.toString('utf8');
  if (/Listening on .* as 3/.test(output)) listening();
  const count = output.match(/socket-unit: \S+ exited with status 0/g)?.length ?? 0;
  while (exits.length < count) exits.push(now);
  if (/exited with status [1-9]/.test(output)) {
    console.error(`the service failed:\n${output}`);
    stop(1);
  }
};
unit.stdout.on('data', onOutput);
unit.stderr.on('data', onOutput);

function stop(code) {
  try {
    process.kill(-unit.pid, 'SIGTERM');
  } catch {
    // gone already
  }
  rmSync(dataDir, { recursive: true, force: true });
  process.exit(code);
}

/** The desktop's first request; resolves with its time in ms. */
async function timedInitialize() {
  const start = performance.now();
  await initialize(port);
  return performance.now() - start;
}

const waitFor = async (check) => {
  while (!check()) await new Promise((r) => setTimeout(r, 5));
};

await ready;
const cold = [];
const warm = [];
const idle = [];
for (let round = 0; round < rounds; round++) {
  cold.push(await timedInitialize()); // the socket starts the service
  warm.push(await timedInitialize());
  const lastReply = performance.now();
  await waitFor(() => exits.length > round);
  idle.push(exits[round] - lastReply);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const row = (label, xs, unitName = 'ms', scale = 1) =>
  console.log(
    `${label}: median ${(median(xs) / scale).toFixed(scale === 1 ? 0 : 2)} ${unitName}` +
      ` (${(Math.min(...xs) / scale).toFixed(scale === 1 ? 0 : 2)}–${(Math.max(...xs) / scale).toFixed(scale === 1 ? 0 : 2)}) over ${xs.length}`,
  );
console.log(
  `pet service on demand, ${rounds} rounds, --idle-exit ${idleExit}, load ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores, Node ${process.version}`,
);
row('first request, the socket starts the service (initialize answered)', cold);
row('the same request to the running service', warm);
row(
  `idle exit, from the last reply to the service's exit (quiet period ${idleExit} s)`,
  idle,
  's',
  1000,
);
stop(0);
