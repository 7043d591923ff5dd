/** One `vantrel-pet serve` per data folder: a lock file naming the process that holds it. */

import { randomBytes } from 'node:crypto';
import { promises as fs } from 'node:fs';
import net from 'node:net';
import path from 'node:path';

/** What a lock file says about the process that holds it. */
interface LockOwner {
  pid: number;
  /** When that process started (clock ticks since boot, from /proc), where known. */
  started?: string;
  /**
   * A local socket the holder listens on while it holds the lock (a named pipe on Windows,
   * which has no /proc): the system removes it when the process ends, however it ends, so it
   * tells a live holder from a later process that got the same pid.
   */
  socket?: string;
}

/** The start time of a process, which tells it apart from a later one with the same pid. */
async function processStart(pid: number): Promise<string | undefined> {
  const stat = await fs.readFile(`/proc/${pid}/stat`, 'utf8').catch(() => undefined);
  if (stat === undefined) return undefined;
  // Fields after the command name (which may hold spaces and parentheses); the 22nd is the start.
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19];
}

function parseLock(text: string): LockOwner | undefined {
  try {
    const value = JSON.parse(text) as unknown;
    if (typeof value === 'number') return { pid: value }; // written by an older version
    const owner = value as Partial<LockOwner>;
    if (typeof owner?.pid !== 'number') return undefined;
    return {
      pid: owner.pid,
      started: typeof owner.started === 'string' ? owner.started : undefined,
      socket: typeof owner.socket === 'string' ? owner.socket : undefined,
    };
  } catch {
    return undefined;
  }
}

/** True when the process that wrote the lock still runs (not just some process with its pid). */
async function lockHeld(owner: LockOwner): Promise<boolean> {
  const { pid } = owner;
  if (!Number.isInteger(pid) || pid <= 0) return false;
  try {
    process.kill(pid, 0);
  } catch (e) {
    if ((e as NodeJS.ErrnoException).code !== 'EPERM') return false;
  }
  if (pid === process.pid) return true;
  if (owner.socket !== undefined) return answers(owner.socket);
  const started = await processStart(pid);
  if (started === undefined) return true; // no /proc: a live pid is all there is to go by
  if (owner.started !== undefined) return owner.started === started;
  const cmdline = await fs.readFile(`/proc/${pid}/cmdline`, 'utf8').catch(() => '');
  return cmdline.includes('vantrel-pet');
}

/** Whether something listens on the local socket `name`. */
function answers(name: string): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = net.connect(name);
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

/**
 * On Windows, listens on a named pipe of this process's own: there a live pid is all the
 * system tells, and pids come back soon after their process has ended.
 */
async function holderSocket(): Promise<net.Server | undefined> {
  if (process.platform !== 'win32') return undefined;
  const server = net.createServer((socket) => socket.destroy());
  const name = `\\\\.\\pipe\\vantrel-pet-serve-${process.pid}-${randomBytes(8).toString('hex')}`;
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(name, () => resolve());
  });
  server.unref();
  return server;
}

function closeServer(server: net.Server | undefined): Promise<void> {
  return new Promise((resolve) => (server ? server.close(() => resolve()) : resolve()));
}

/** Writes the lock file naming `me`, taking it over from a holder that has gone. */
async function takeLock(file: string, dataDir: string, me: LockOwner): Promise<void> {
  for (let attempt = 0; attempt < 2; attempt++) {
    try {
      await fs.writeFile(file, JSON.stringify(me), { flag: 'wx', mode: 0o600 });
      return;
    } catch (err) {
      if ((err as NodeJS.ErrnoException).code !== 'EEXIST') throw err;
      const owner = parseLock(await fs.readFile(file, 'utf8').catch(() => ''));
      if (owner && (await lockHeld(owner)))
        throw new Error(
          `the data folder ${dataDir} is in use by another vantrel-pet serve (pid ${owner.pid})`,
        );
      await fs.rm(file, { force: true });
    }
  }
  throw new Error(`could not lock the data folder ${dataDir}`);
}

/** Takes the data folder for this process (one `serve` per folder at a time). */
export async function lockDataDir(dataDir: string): Promise<() => Promise<void>> {
  await fs.mkdir(dataDir, { recursive: true, mode: 0o700 });
  const file = path.join(dataDir, 'cloud.lock');
  const holder = await holderSocket();
  const me: LockOwner = {
    pid: process.pid,
    started: await processStart(process.pid),
    socket: holder ? (holder.address() as string) : undefined,
  };
  try {
    await takeLock(file, dataDir, me);
  } catch (err) {
    await closeServer(holder);
    throw err;
  }
  return async () => {
    await fs.rm(file, { force: true });
    await closeServer(holder);
  };
}
