#!/usr/bin/env node
// How soon a freshly started pet service answers: the time from spawning `node` to the answer of
// the first MCP initialize over HTTP, for
//   - a bare Node.js HTTP server that answers initialize with a fixed reply (the floor),
//   - the service as an npm tree: bin/vantrel-pet.js with dist/ and its dependencies in
//     node_modules, as the published package runs,
//   - the service as one bundled file (what the Debian package and the Windows program run), at
//     its first start (no code cache yet) and at later ones (with the code cache that the first
//     start wrote).
// Each is started the same way, a fresh process on a free loopback port, and asked again and again
// until it answers. The rounds take turns so that a busy machine slows all of them alike; before
// them each runs once untimed (disk cache, data folder, code cache). Beside the wall-clock time,
// where /proc has it, the CPU time the started process used until it answered, which a machine
// busy with other work disturbs less.
//
//   node bench/service-start.mjs [--runs 5] [--bundle PATH]
//
// Needs the built service (npm run build -w service) and the bundle
// (npm run bundle -w service, default build/service/vantrel-pet-service.mjs).
import { spawn } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { initialize } from './mcp-initialize.mjs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(fileURLToPath(new URL('..', import.meta.url)));
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i === -1 ? fallback : args[i + 1];
};
const runs = Number(option('runs', 5));
const bundle = path.resolve(
  option('bundle', path.join(root, 'build/service/vantrel-pet-service.mjs')),
);
if (!Number.isInteger(runs) || runs < 1) {
  console.error('--runs takes a whole number from 1');
  process.exit(2);
}
for (const [file, how] of [
  [path.join(root, 'service/dist/cli.js'), 'npm run build -w service'],
  [bundle, 'npm run bundle -w service'],
]) {
  if (!existsSync(file)) {
    console.error(`${path.relative(root, file)} is missing: run "${how}" first`);
    process.exit(1);
  }
}

const scratch = mkdtempSync(path.join(os.tmpdir(), 'vantrel-start-bench-'));
const bare = path.join(scratch, 'bare-server.mjs');
writeFileSync(
  bare,
  `import http from 'node:http';
const port = Number(process.argv[process.argv.indexOf('--port') + 1]);
http
  .createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      const { id } = JSON.parse(body);
      const result = { protocolVersion: '2025-11-25', capabilities: {}, serverInfo: { name: 'bare', version: '0' } };
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ jsonrpc: '2.0', id, result }));
    });
  })
  .listen(port, '127.0.0.1');
`,
);

/** The bundle keeps its code cache in $XDG_CACHE_HOME (%LOCALAPPDATA% on Windows). */
const cacheEnv = (dir) => ({ XDG_CACHE_HOME: dir, LOCALAPPDATA: dir });
let fresh = 0;
const serve = (name) => ['serve', '--data-dir', path.join(scratch, name)];
const subjects = [
  { name: 'bare Node.js HTTP server', args: [bare] },
  {
    name: 'service, npm tree',
    args: [path.join(root, 'service/bin/vantrel-pet.js'), ...serve('tree')],
  },
  {
    name: 'service, one file, 1st start',
    args: [bundle, ...serve('first')],
    env: () => cacheEnv(path.join(scratch, `no-cache-${++fresh}`)),
  },
  {
    name: 'service, one file, later',
    args: [bundle, ...serve('later')],
    env: () => cacheEnv(path.join(scratch, 'cache')),
    // The first start writes the code cache 2 s after it started.
    settle: 3000,
  },
];

const freePort = () =>
  new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });

/** CPU time of a process and its threads so far, in ms (Linux); undefined elsewhere. */
function cpuTime(pid) {
  try {
    const tasks = readdirSync(`/proc/${pid}/task`);
    return tasks.reduce((sum, task) => {
      const ns = readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0];
      return sum + Number(ns) / 1e6;
    }, 0);
  } catch {
    return undefined;
  }
}

/** Starts one subject and asks until it answers: the ms from the spawn, and the CPU time. */
async function startOnce(subject, settle = 0) {
  const port = await freePort();
  const env = { ...process.env, ...subject.env?.() };
  const started = performance.now();
  const child = spawn(process.execPath, [...subject.args, '--port', String(port)], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env,
  });
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  let exited = false;
  const gone = new Promise((resolve) => child.on('close', resolve)).then(() => (exited = true));
  try {
    for (;;) {
      if (exited) throw new Error(`${subject.name} exited before it answered:\n${errors}`);
      try {
        await initialize(port);
        const wall = performance.now() - started;
        const cpu = cpuTime(child.pid);
        await new Promise((resolve) => setTimeout(resolve, settle));
        return { wall, cpu };
      } catch (err) {
        if (err.code !== 'ECONNREFUSED') throw err;
        await new Promise((resolve) => setTimeout(resolve, 1));
      }
    }
  } finally {
    child.kill('SIGTERM');
    await gone;
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

try {
  mkdirSync(path.join(scratch, 'cache'));
  for (const subject of subjects) {
    subject.times = [];
    await startOnce(subject, subject.settle);
  }
  for (let run = 0; run < runs; run++) {
    for (const subject of subjects) subject.times.push(await startOnce(subject));
  }
} catch (err) {
  console.error(err.message);
  process.exitCode = 1;
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
if (process.exitCode) process.exit();

console.log(
  `spawn to the first initialize answer, median of ${runs} (range), load ${os.loadavg()[0].toFixed(1)}` +
    ` on ${os.cpus().length} cores, Node ${process.version}`,
);
const floor = subjects[0].times;
const ms = (x) => `${x.toFixed(0)} ms`;
for (const { name, times } of subjects) {
  const wall = times.map((t) => t.wall);
  const cpu = times.map((t) => t.cpu);
  const ratio = median(wall) / median(floor.map((t) => t.wall));
  let line =
    `${name.padEnd(30)} ${ms(median(wall)).padStart(7)} (${Math.min(...wall).toFixed(0)}–` +
    `${Math.max(...wall).toFixed(0)})  ${ratio.toFixed(2)} x the bare server`;
  if (cpu.every((c) => c !== undefined)) {
    const cpuRatio = median(cpu) / median(floor.map((t) => t.cpu));
    line += `;  CPU ${ms(median(cpu)).padStart(7)}  ${cpuRatio.toFixed(2)} x`;
  }
  console.log(line);
}
console.log('reference: the bundled file at most 2 x the bare server');
