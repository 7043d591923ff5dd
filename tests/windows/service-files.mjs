// The pet service's own files on Windows, run by the Windows node.exe (under Wine here):
//
//   node.exe service-files.mjs SERVICE_PACKAGE_FOLDER
//
// SERVICE_PACKAGE_FOLDER holds the built service (bin\vantrel-pet.js and dist\): the repository's
// service folder, or the npm tree's node_modules\@vantrel\vantrel-pet. The data folder's default,
// the lock between two serves and the atomic replacement of a file that another program holds
// open.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { constants, openSync, closeSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { pathToFileURL } from 'node:url';

const packageFolder = process.argv[2];
if (!packageFolder) throw new Error('usage: node service-files.mjs SERVICE_PACKAGE_FOLDER');
const load = (name) => import(pathToFileURL(path.join(packageFolder, 'dist', name)).href);
const { defaultDataDir } = await load('paths.js');
const { lockDataDir } = await load('data-lock.js');
const { writeJsonAtomic } = await load('json-file.js');
const bin = path.join(packageFolder, 'bin', 'vantrel-pet.js');

// Chinese letters in every folder name, as in a profile of a user named so.
const root = await mkdtemp(path.join(os.tmpdir(), '宠物-'));
after(() => rm(root, { recursive: true, force: true }));
let folders = 0;
const folder = () => path.join(root, `数据-${++folders}`);

/** Runs the service's command line in a node.exe of its own; resolves with its output once it says `until`. */
function serve(dataDir, until) {
  const child = spawn(process.execPath, [bin, 'serve', '--port', '0', '--data-dir', dataDir], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const said = new Promise((resolve, reject) => {
    const look = (chunk) => {
      output += chunk;
      if (until.test(output)) resolve(output);
    };
    child.stdout.on('data', look);
    child.stderr.on('data', look);
    child.once('exit', (code) =>
      until.test(output) ? resolve(output) : reject(new Error(`exited ${code}: ${output}`)),
    );
  });
  return { child, said };
}

function stop(child) {
  if (child.exitCode !== null) return Promise.resolve();
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill();
  return exited;
}

test('the default data folder is in the roaming application data', () => {
  assert.ok(process.env.APPDATA, 'APPDATA is set');
  const env = { ...process.env };
  delete env.VANTREL_PET_DATA_DIR;
  assert.equal(defaultDataDir(env), path.join(process.env.APPDATA, 'vantrel-pet-service'));
});

test('a second serve on the same folder is refused; a killed one leaves a lock that is taken over', async () => {
  const dataDir = folder();
  const first = serve(dataDir, /MCP endpoint/);
  await first.said;
  const lock = JSON.parse(await readFile(path.join(dataDir, 'cloud.lock'), 'utf8'));
  assert.match(lock.socket, /^\\\\\.\\pipe\\vantrel-pet-serve-/);

  const second = serve(dataDir, /in use by another vantrel-pet serve/);
  assert.match(await second.said, /in use by another vantrel-pet serve/);

  // Ended without any chance to clean up, as when Windows ends a session: the lock stays behind.
  await stop(first.child);
  assert.ok((await readdir(dataDir)).includes('cloud.lock'));
  const third = serve(dataDir, /MCP endpoint/);
  await third.said;
  await stop(third.child);
});

test('a lock naming a live process that holds no pipe is taken over (a reused process id)', async () => {
  const dataDir = folder();
  const sleeper = spawn(process.execPath, ['-e', 'setTimeout(() => {}, 60000)'], {
    stdio: 'ignore',
  });
  await new Promise((resolve) => sleeper.once('spawn', resolve));
  try {
    const socket = `\\\\.\\pipe\\vantrel-pet-serve-${sleeper.pid}-gone`;
    await mkdir(dataDir, { recursive: true });
    await writeFile(path.join(dataDir, 'cloud.lock'), JSON.stringify({ pid: sleeper.pid, socket }));
    const unlock = await lockDataDir(dataDir);
    assert.equal(
      JSON.parse(await readFile(path.join(dataDir, 'cloud.lock'), 'utf8')).pid,
      process.pid,
    );
    await unlock();
    assert.deepEqual(await readdir(dataDir), []);
  } finally {
    await stop(sleeper);
  }
});

test('an atomic write replaces a file that another program holds open for a while', async () => {
  const dataDir = folder();
  const file = path.join(dataDir, 'cloud-store.json');
  await writeJsonAtomic(file, { n: 0 });
  // Opened as Node.js opens files (shared for reading, writing and deletion), and opened sharing
  // nothing, as a virus scanner may: either holds the rename back until it lets go.
  for (const [n, flags] of [
    [1, constants.O_RDONLY],
    [2, constants.O_RDONLY | constants.UV_FS_O_EXLOCK],
  ]) {
    const holder = openSync(file, flags);
    setTimeout(() => closeSync(holder), 300);
    await writeJsonAtomic(file, { n });
    assert.deepEqual(JSON.parse(await readFile(file, 'utf8')), { n });
  }
  assert.deepEqual(await readdir(dataDir), ['cloud-store.json']);
});
