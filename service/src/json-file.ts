/** JSON files written atomically and read back. */

import { randomBytes } from 'node:crypto';
import { promises as fs } from 'node:fs';
import path from 'node:path';

/**
 * Writes `data` as JSON to `file` atomically: the text goes to a temporary file in the same
 * folder, is flushed to disk, and then replaces the target with a rename. A crash at any
 * point leaves either the old file or the new one, never a torn mix.
 */
export async function writeJsonAtomic(file: string, data: unknown): Promise<void> {
  const dir = path.dirname(file);
  await fs.mkdir(dir, { recursive: true, mode: 0o700 });
  const tmp = path.join(
    dir,
    `.${path.basename(file)}.${process.pid}.${randomBytes(6).toString('hex')}.tmp`,
  );
  const text = JSON.stringify(data, null, 2) + '\n';
  const handle = await fs.open(tmp, 'wx', 0o600);
  try {
    try {
      await handle.writeFile(text, 'utf8');
      await handle.sync();
    } finally {
      await handle.close();
    }
    await replaceFile(tmp, file);
  } catch (err) {
    // A write refused (a full disk) or a rename that failed leaves no part-written file behind.
    await fs.rm(tmp, { force: true });
    throw err;
  }
  // Make the rename itself durable where the platform allows syncing a folder.
  try {
    const dirHandle = await fs.open(dir, 'r');
    try {
      await dirHandle.sync();
    } finally {
      await dirHandle.close();
    }
  } catch {
    // Not supported everywhere; the data file is already complete.
  }
}

/** How long a replacement that Windows refuses is tried again, in ms. */
const REPLACE_PATIENCE_MS = 3000;

/**
 * Renames `from` over `to`. Windows refuses to replace a file while another program (a virus
 * scanner, the search indexer, a backup tool) holds it open; such holds are short, so there the
 * rename is tried again for a while before the error stands.
 */
export async function replaceFile(
  from: string,
  to: string,
  opts: {
    platform?: NodeJS.Platform;
    rename?: (from: string, to: string) => Promise<void>;
    patienceMs?: number;
  } = {},
): Promise<void> {
  const rename = opts.rename ?? fs.rename;
  const windows = (opts.platform ?? process.platform) === 'win32';
  const deadline = Date.now() + (opts.patienceMs ?? REPLACE_PATIENCE_MS);
  for (let pause = 10; ; pause = Math.min(pause * 2, 250)) {
    try {
      await rename(from, to);
      return;
    } catch (err) {
      const code = (err as NodeJS.ErrnoException).code;
      const held = code === 'EPERM' || code === 'EACCES' || code === 'EBUSY';
      if (!windows || !held || Date.now() + pause > deadline) throw err;
      await new Promise((resolve) => setTimeout(resolve, pause));
    }
  }
}

/**
 * Reads a JSON file; `undefined` when it does not exist. A file that is not UTF-8 text or not
 * JSON is an error: read leniently, its bad bytes would become U+FFFD and be written back so.
 */
export async function readJsonFile(file: string): Promise<unknown | undefined> {
  let bytes: Buffer;
  try {
    bytes = await fs.readFile(file);
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code === 'ENOENT') return undefined;
    throw err;
  }
  let text: string;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw new Error(
      `${file} is not valid UTF-8 text; move it away or repair it, nothing was overwritten`,
    );
  }
  try {
    return JSON.parse(text);
  } catch (err) {
    throw new Error(
      `${file} is not valid JSON (${(err as Error).message}); move it away or repair it, nothing was overwritten`,
    );
  }
}

/** Removes temporary files that an interrupted write may have left behind. */
export async function removeStaleTempFiles(file: string): Promise<void> {
  const dir = path.dirname(file);
  const prefix = `.${path.basename(file)}.`;
  let names: string[];
  try {
    names = await fs.readdir(dir);
  } catch {
    return;
  }
  await Promise.all(
    names
      .filter((n) => n.startsWith(prefix) && n.endsWith('.tmp'))
      .map((n) => fs.rm(path.join(dir, n), { force: true })),
  );
}
