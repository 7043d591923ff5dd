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

const errorCode = (err: unknown) => (err as NodeJS.ErrnoException).code;

/** A name beside the lock file that no other process uses. */
function besideLock(file: string, ending: string): string {
  const name = `.${path.basename(file)}.${process.pid}.${randomBytes(6).toString('hex')}.${ending}`;
  return path.join(path.dirname(file), name);
}

/**
 * Creates the lock file with all its text at once (a file written in place is empty for a
 * moment, and would pass for a stale lock); false when a lock file is there already.
 */
async function createLock(file: string, text: string): Promise<boolean> {
  const draft = besideLock(file, 'new');
  await fs.writeFile(draft, text, { flag: 'wx', mode: 0o600 });
  try {
    await linkOrWrite(draft, file, text);
    return true;
  } catch (err) {
    if (errorCode(err) === 'EEXIST') return false;
    throw err;
  } finally {
    await fs.rm(draft, { force: true });
  }
}

/** Gives `draft` the name `file` too; on a file system without hard links, writes it in place. */
async function linkOrWrite(draft: string, file: string, text: string): Promise<void> {
  try {
    await fs.link(draft, file);
  } catch (err) {
    if (errorCode(err) === 'EEXIST') throw err;
    await fs.writeFile(file, text, { flag: 'wx', mode: 0o600 });
  }
}

/**
 * Removes the stale lock whose text was `judged`. It is renamed aside first, which only one
 * process can do; when what was moved is not that lock (another serve took the folder since it
 * was judged), it is put back.
 */
async function removeStale(file: string, judged: string): Promise<void> {
  const aside = besideLock(file, 'stale');
  try {
    await fs.rename(file, aside);
  } catch (err) {
    if (errorCode(err) === 'ENOENT') return; // another serve moved it first
    throw err;
  }
  try {
    if ((await fs.readFile(aside, 'utf8')) !== judged) await putBack(aside, file);
  } finally {
    await fs.rm(aside, { force: true });
  }
}

/** Puts a lock moved aside back in its place, unless a new lock is there by now. */
async function putBack(aside: string, file: string): Promise<void> {
  try {
    await fs.link(aside, file);
  } catch (err) {
    if (errorCode(err) !== 'EEXIST') await fs.rename(aside, file); // no hard links here
  }
}

/** Writes the lock file naming `me`, taking it over from a holder that has gone. */
async function takeLock(file: string, dataDir: string, me: LockOwner): Promise<void> {
  const text = JSON.stringify(me);
  for (let attempt = 0; attempt < 3; attempt++) {
    if (await createLock(file, text)) return;
    let judged: string;
    try {
      judged = await fs.readFile(file, 'utf8');
    } catch (err) {
      if (errorCode(err) === 'ENOENT') continue; // given up meanwhile
      throw err;
    }
    const owner = parseLock(judged);
    if (owner && (await lockHeld(owner)))
      throw new Error(
        `the data folder ${dataDir} is in use by another vantrel-pet serve (pid ${owner.pid})`,
      );
    await removeStale(file, judged);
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
