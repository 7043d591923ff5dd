import { spawn } from 'node:child_process';
import { existsSync, promises as fsPromises } from 'node:fs';
import net from 'node:net';
import { mkdir, open, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import type { FileHandle } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ADOPTIONS_PER_MINUTE } from '../src/cloud-backend.js';
import { startCloudService } from '../src/cloud.js';
import { MAX_ACCOUNTS, MAX_PETS_PER_ACCOUNT } from '../src/cloud-store.js';
import { lockDataDir } from '../src/data-lock.js';
import { replaceFile, writeJsonAtomic } from '../src/json-file.js';
import { silentLogger } from '../src/log.js';
import { defaultDataDir } from '../src/paths.js';
import {
  Cleanup,
  approve,
  connect,
  qrSignIn,
  rawMcpSession,
  startTestCloud,
  streamMessages,
  submitForm,
  tempDir,
  textOf,
  type TestCloud,
} from './helpers.js';

const cleanup = new Cleanup();
afterEach(() => cleanup.run());

/** The methods of the file handles that `fs.promises.open` gives, to slow or fail them. */
const fileHandles = await (async () => {
  const handle = await open(fileURLToPath(import.meta.url), 'r');
  await handle.close();
  return Object.getPrototypeOf(handle) as FileHandle;
})();

/** A promise that the test settles when it chooses. */
function opening(): { opened: Promise<void>; open: () => void } {
  let open!: () => void;
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { opened, open };
}

/** Runs `before` ahead of every flush to disk (fsync) until the test ends. */
function slowFlushes(before: () => Promise<void>): void {
  const sync = fileHandles.sync;
  const spy = vi.spyOn(fileHandles, 'sync').mockImplementation(async function (this: FileHandle) {
    await before();
    return sync.call(this);
  });
  cleanup.add(() => spy.mockRestore());
}

describe('store', () => {
  it('a restart on the same data folder keeps accounts, adopted pets and tokens', async () => {
    const first = await startTestCloud(cleanup);
    let client = await connect(cleanup, first.service.url);
    const yu = await qrSignIn(first, client, 'new-guest');
    await client.call('pet_adopt', { token: yu.token, pet_id: 'pet-biscuit', device_id: 'dev-1' });
    await client.client.close();
    await first.service.close();

    const file = await readFile(path.join(first.dataDir, 'cloud-store.json'), 'utf8');
    expect(file).not.toContain(yu.token); // only digests are stored
    expect((await readdir(first.dataDir)).filter((n) => n.endsWith('.tmp'))).toEqual([]);

    const second = await startTestCloud(cleanup, { dataDir: first.dataDir });
    client = await connect(cleanup, second.service.url);
    expect(
      (await client.call('pet_subscribe', { token: yu.token, pet_id: 'pet-biscuit' })).isError,
    ).toBeFalsy();
    expect((await client.readState()).name).toBe('Biscuit');
    expect(second.service.store.accounts().map((a) => a.name)).toContain('Guest 1');
    const again = await qrSignIn(second, client, 'acct-lin');
    expect(again.pets).toHaveLength(3);
  });

  it('a second service on the same data folder is refused while the first runs', async () => {
    const first = await startTestCloud(cleanup);
    await expect(
      startCloudService({ dataDir: first.dataDir, port: 0, logger: silentLogger }),
    ).rejects.toThrow(/in use by another vantrel-pet serve/);
  });

  it('a data file that is not valid is left untouched and reported', async () => {
    const dataDir = await tempDir(cleanup);
    const file = path.join(dataDir, 'cloud-store.json');
    await writeFile(file, '{"version": 1, "accounts": [');
    await expect(startCloudService({ dataDir, port: 0, logger: silentLogger })).rejects.toThrow(
      /not valid JSON/,
    );
    expect(await readFile(file, 'utf8')).toBe('{"version": 1, "accounts": [');
    // The lock was given back, so a fixed file can be used at once.
    await writeFile(file, JSON.stringify({ something: 'else' }));
    await expect(startCloudService({ dataDir, port: 0, logger: silentLogger })).rejects.toThrow(
      /does not hold/,
    );
  });

  describe('a data file that holds something else is refused, named, and left as it was', () => {
    /** A data file as the service writes it, changed by `edit`. */
    async function dataFileWith(edit: (file: Buffer) => Buffer): Promise<string> {
      const dataDir = await tempDir(cleanup);
      const first = await startCloudService({ dataDir, port: 0, logger: silentLogger });
      await first.close();
      const file = path.join(dataDir, 'cloud-store.json');
      await writeFile(file, edit(await readFile(file)));
      return dataDir;
    }
    const json = (change: (data: any) => void) => (file: Buffer) => {
      const data = JSON.parse(file.toString('utf8'));
      change(data);
      return Buffer.from(JSON.stringify(data));
    };

    it.each([
      [
        'a name in Latin-1, not UTF-8',
        (file: Buffer) =>
          Buffer.from(file.toString('latin1').replace('Lin Xiaoman', 'G\xe9rard'), 'latin1'),
        /cloud-store\.json is not valid UTF-8 text; move it away or repair it, nothing was overwritten/,
      ],
      [
        'an account that is null',
        json((d) => (d.accounts[1] = null)),
        /does not hold this service's data \(accounts\[1\]: expected an account, found null\)/,
      ],
      [
        'a pet that is a number',
        json((d) => (d.pets[4] = 5)),
        /\(pets\[4\]: expected a pet, found 5\)/,
      ],
      [
        'a pet without a name',
        json((d) => delete d.pets[0].name),
        /\(pets\[0\]\.name: expected a text, found nothing\)/,
      ],
      [
        'an appearance with a number for its emoji',
        json((d) => (d.pets[2].appearance.emoji = 128_000)),
        /\(pets\[2\]\.appearance\.emoji: expected a text, found 128000\)/,
      ],
      [
        'a device that is a list',
        json((d) => d.devices.push([])),
        /\(devices\[0\]: expected a device, found \[\]\)/,
      ],
      [
        'a collection that is not a list',
        json((d) => (d.tokens = { a: 1 })),
        /\(tokens: expected a list, found \{"a":1\}\)/,
      ],
      [
        'no count of spare pets',
        json((d) => delete d.next_spare),
        /\(next_spare: expected a whole number from 0, found nothing\)/,
      ],
    ])('%s', async (_name, edit, message) => {
      const dataDir = await dataFileWith(edit);
      const file = path.join(dataDir, 'cloud-store.json');
      const before = await readFile(file);
      await expect(startCloudService({ dataDir, port: 0, logger: silentLogger })).rejects.toThrow(
        message,
      );
      expect((await readFile(file)).equals(before)).toBe(true);
    });
  });

  it('a write that fails on a full disk changes nothing and leaves no temporary file', async () => {
    const cloud = await startTestCloud(cleanup);
    const client = await connect(cleanup, cloud.service.url);
    const { token } = await qrSignIn(cloud, client, 'acct-lin');
    const file = path.join(cloud.dataDir, 'cloud-store.json');
    const before = await readFile(file, 'utf8');
    const spy = vi
      .spyOn(fileHandles, 'writeFile')
      .mockRejectedValue(
        Object.assign(new Error('ENOSPC: no space left on device, write'), { code: 'ENOSPC' }),
      );
    cleanup.add(() => spy.mockRestore());
    const refused = await client.call('pet_select', {
      token,
      pet_id: 'pet-aurora',
      device_id: 'desk-1',
    });
    expect(refused.isError).toBe(true);
    expect(textOf(refused)).toBe('pet_select failed: ENOSPC: no space left on device, write');
    expect(await readFile(file, 'utf8')).toBe(before);
    expect(await readdir(cloud.dataDir)).toEqual(['cloud-store.json', 'cloud.lock']);
  });

  it('atomic writes replace the whole file and leave no temporary files', async () => {
    const dataDir = await tempDir(cleanup);
    const file = path.join(dataDir, 'x.json');
    await Promise.all(
      Array.from({ length: 20 }, (_, i) => writeJsonAtomic(file, { i, pad: 'y'.repeat(i * 100) })),
    );
    const value = JSON.parse(await readFile(file, 'utf8'));
    expect(value.pad).toHaveLength(value.i * 100);
    expect(await readdir(dataDir)).toEqual(['x.json']);
  });
});

describe('the data folder lock', () => {
  async function otherProcess(): Promise<number> {
    const child = spawn('/bin/sleep', ['30'], { stdio: 'ignore' });
    cleanup.add(() => child.kill('SIGKILL'));
    await new Promise((r) => child.once('spawn', r));
    return child.pid!;
  }

  it.each([
    [
      'an older lock naming a process that is not a vantrel-pet serve',
      (pid: number) => String(pid),
    ],
    [
      'a lock whose process id now belongs to a process started later',
      (pid: number) => JSON.stringify({ pid, started: '1' }),
    ],
    ['a lock naming a process that is gone', () => JSON.stringify({ pid: 2 ** 22 + 1 })],
    ['a lock that cannot be read', () => 'garbage'],
  ])('is taken over from %s', async (_name, content) => {
    const dataDir = await tempDir(cleanup);
    await writeFile(path.join(dataDir, 'cloud.lock'), content(await otherProcess()));
    const cloud = await startCloudService({ dataDir, port: 0, logger: silentLogger });
    cleanup.add(() => cloud.close());
    expect(JSON.parse(await readFile(path.join(dataDir, 'cloud.lock'), 'utf8')).pid).toBe(
      process.pid,
    );
  });

  it.each([
    ['', false],
    [', also where the file system has no hard links', true],
  ])(
    'left by a process that is gone, goes to one of two services that found it so together%s',
    async (_name, noLinks) => {
      if (noLinks) {
        const spy = vi
          .spyOn(fsPromises, 'link')
          .mockRejectedValue(
            Object.assign(new Error('EPERM: operation not permitted'), { code: 'EPERM' }),
          );
        cleanup.add(() => spy.mockRestore());
      }
      const dataDir = await tempDir(cleanup);
      const file = path.join(dataDir, 'cloud.lock');
      await writeFile(file, JSON.stringify({ pid: 2 ** 22 + 1 }));
      // Both read the stale lock; one takes it over before the other goes on to do the same.
      const bothRead = opening();
      const oneTookIt = opening();
      let reads = 0;
      const readFile = fsPromises.readFile;
      const spy = vi.spyOn(fsPromises, 'readFile').mockImplementation((async (
        ...args: Parameters<typeof readFile>
      ) => {
        const text = await readFile(...args);
        if (args[0] === file && ++reads <= 2) {
          if (reads === 2) bothRead.open();
          await (reads === 1 ? bothRead.opened : oneTookIt.opened);
        }
        return text;
      }) as typeof readFile);
      cleanup.add(() => spy.mockRestore());

      const tries = [lockDataDir(dataDir), lockDataDir(dataDir)];
      await Promise.race(tries.map((t) => t.catch(() => undefined)));
      oneTookIt.open();
      const settled = await Promise.allSettled(tries);
      const taken = settled.flatMap((t) => (t.status === 'fulfilled' ? [t.value] : []));
      const refused = settled.flatMap((t) => (t.status === 'rejected' ? [String(t.reason)] : []));
      expect(taken).toHaveLength(1);
      expect(refused).toEqual([expect.stringMatching(/in use by another vantrel-pet serve/)]);
      expect(JSON.parse(await readFile(file, 'utf8')).pid).toBe(process.pid);
      await taken[0]!();
      // Nothing is left beside it: neither the stale lock nor a copy of it set aside.
      expect(await readdir(dataDir)).toEqual([]);
    },
  );

  it('is held while the socket its holder names answers, and taken over once it does not', async () => {
    const dataDir = await tempDir(cleanup);
    const socket = path.join(dataDir, 'holder.sock');
    const holder = net.createServer((s) => s.destroy());
    await new Promise<void>((resolve) => holder.listen(socket, resolve));
    // The process id is alive either way: only the socket tells a holder from a reused pid.
    await writeFile(
      path.join(dataDir, 'cloud.lock'),
      JSON.stringify({ pid: await otherProcess(), socket }),
    );
    await expect(startCloudService({ dataDir, port: 0, logger: silentLogger })).rejects.toThrow(
      /in use by another vantrel-pet serve/,
    );

    await new Promise((resolve) => holder.close(resolve));
    const cloud = await startCloudService({ dataDir, port: 0, logger: silentLogger });
    cleanup.add(() => cloud.close());
    expect(JSON.parse(await readFile(path.join(dataDir, 'cloud.lock'), 'utf8')).pid).toBe(
      process.pid,
    );
  });

  it('is given back only once the last write is on disk', async () => {
    const cloud = await startTestCloud(cleanup);
    const lock = path.join(cloud.dataDir, 'cloud.lock');
    // A slow disk: each flush takes a while, and notes whether the lock was still held at its end.
    const heldAtFlush: boolean[] = [];
    slowFlushes(async () => {
      await new Promise((r) => setTimeout(r, 300));
      heldAtFlush.push(existsSync(lock));
    });
    const write = cloud.service.store.recordDevice('acct-lin', 'pet-aurora', 'desk-late');
    await cloud.service.close();
    expect(existsSync(lock)).toBe(false);
    await write;
    expect(heldAtFlush.length).toBeGreaterThan(0);
    expect(heldAtFlush.every(Boolean)).toBe(true);
    const stored = JSON.parse(await readFile(path.join(cloud.dataDir, 'cloud-store.json'), 'utf8'));
    expect(stored.devices.map((d: { device_id: string }) => d.device_id)).toEqual(['desk-late']);
  });

  it('a second service on a port in use fails before it touches the data folder', async () => {
    const first = await startTestCloud(cleanup);
    const dataDir = path.join(await tempDir(cleanup), 'never-made');
    await expect(
      startCloudService({ dataDir, port: first.service.port, logger: silentLogger }),
    ).rejects.toThrow(/already in use/);
    expect(existsSync(dataDir)).toBe(false);
  });
});

describe('the default data folder', () => {
  const home = () => '/home/mo';
  const winHome = () => 'C:\\Users\\莫';
  it.each([
    ['linux', {}, home, '/home/mo/.local/share/vantrel-pet-service'],
    ['linux', { XDG_DATA_HOME: '/data' }, home, '/data/vantrel-pet-service'],
    ['linux', { XDG_DATA_HOME: 'relative' }, home, '/home/mo/.local/share/vantrel-pet-service'],
    ['linux', { VANTREL_PET_DATA_DIR: '/srv/pets', XDG_DATA_HOME: '/data' }, home, '/srv/pets'],
    [
      'win32',
      { APPDATA: 'C:\\Users\\莫\\AppData\\Roaming', XDG_DATA_HOME: '/data' },
      winHome,
      'C:\\Users\\莫\\AppData\\Roaming\\vantrel-pet-service',
    ],
    ['win32', {}, winHome, 'C:\\Users\\莫\\AppData\\Roaming\\vantrel-pet-service'],
    [
      'win32',
      { APPDATA: 'Roaming' },
      winHome,
      'C:\\Users\\莫\\AppData\\Roaming\\vantrel-pet-service',
    ],
    ['win32', { VANTREL_PET_DATA_DIR: 'D:\\pets', APPDATA: 'C:\\Roaming' }, winHome, 'D:\\pets'],
  ] as const)('on %s with %j is where it should be', (platform, env, homeDir, expected) => {
    expect(defaultDataDir(env, platform, homeDir)).toBe(expected);
  });
});

describe('replacing a file', () => {
  function refusingRename(times: number, code: string) {
    const calls: string[] = [];
    const rename = async (from: string) => {
      calls.push(from);
      if (calls.length <= times) throw Object.assign(new Error(code), { code });
    };
    return { calls, rename };
  }

  it.each(['EPERM', 'EACCES', 'EBUSY'])(
    'tries again on Windows while another program holds the target (%s)',
    async (code) => {
      const { calls, rename } = refusingRename(3, code);
      await replaceFile('a.tmp', 'a', { platform: 'win32', rename });
      expect(calls).toHaveLength(4);
    },
  );

  it.each([
    ['on Windows, once its patience is spent', 'win32', 'EPERM', 1_000_000],
    ['on Windows, for an error no other program causes', 'win32', 'ENOENT', 1],
    ['elsewhere', 'linux', 'EPERM', 1],
  ] as const)('gives up %s', async (_name, platform, code, times) => {
    const { rename } = refusingRename(times, code);
    await expect(replaceFile('a.tmp', 'a', { platform, rename, patienceMs: 50 })).rejects.toThrow(
      code,
    );
  });
});

describe('bounded growth', () => {
  it('an account can adopt only so many pets', async () => {
    const cloud = await startTestCloud(cleanup);
    const client = await connect(cleanup, cloud.service.url);
    const { token } = await qrSignIn(cloud, client, 'acct-yu');
    const adopt = async () => {
      const petId = cloud.service.store.adoptablePets()[0]!.id;
      cloud.clock.advance(60_000); // past the per-minute bound
      return client.call('pet_adopt', { token, pet_id: petId, device_id: 'd' });
    };
    for (let i = 0; i < MAX_PETS_PER_ACCOUNT; i++) expect((await adopt()).isError).toBeFalsy();
    const refused = await adopt();
    expect(refused.isError).toBe(true);
    expect(textOf(refused)).toMatch(`already has ${MAX_PETS_PER_ACCOUNT} pets`);
    expect(cloud.service.store.petsOf('acct-yu')).toHaveLength(MAX_PETS_PER_ACCOUNT);
  });

  it('adoptions are bounded per minute, on the adoption page too', async () => {
    const cloud = await startTestCloud(cleanup);
    const accounts = ['acct-lin', 'acct-bo', 'acct-yu'];
    const adopt = (i: number) =>
      submitForm(`${cloud.service.baseUrl}/adopt`, {
        account: accounts[i % accounts.length]!,
        pet: cloud.service.store.adoptablePets()[0]!.id,
      });
    for (let i = 0; i < ADOPTIONS_PER_MINUTE; i++)
      expect((await adopt(i)).body).toMatch(/ adopted /);
    const before = (await readFile(path.join(cloud.dataDir, 'cloud-store.json'), 'utf8')).length;
    expect((await adopt(0)).body).toContain('Too many adoptions');
    expect((await readFile(path.join(cloud.dataDir, 'cloud-store.json'), 'utf8')).length).toBe(
      before,
    );
    cloud.clock.advance(60_000);
    expect((await adopt(0)).body).toMatch(/ adopted /);
  });

  describe('adoptions that arrive together', () => {
    /** Signs in "acct-yu" (no pets yet) on a fresh service and adopts `count` pets one by one. */
    async function adoptedAlready(count: number) {
      const cloud = await startTestCloud(cleanup);
      const client = await connect(cleanup, cloud.service.url);
      const { token } = await qrSignIn(cloud, client, 'acct-yu');
      const adoptOne = () =>
        client.call('pet_adopt', {
          token,
          pet_id: cloud.service.store.adoptablePets()[0]!.id,
          device_id: 'd',
        });
      for (let i = 0; i < count; i++) expect((await adoptOne()).isError).toBeFalsy();
      const mcp = await rawMcpSession(cloud.service.url);
      /** One POST with a pet_adopt call for each pet; the texts of the answers, in order. */
      const batch = async (petIds: string[]) => {
        const reply = await mcp.post(
          petIds.map((petId, i) => ({
            jsonrpc: '2.0',
            id: i + 1,
            method: 'tools/call',
            params: { name: 'pet_adopt', arguments: { token, pet_id: petId, device_id: 'd' } },
          })),
        ).done;
        return streamMessages(reply)
          .sort((a, b) => a.id - b.id)
          .map((m) => m.result.content[0].text as string);
      };
      const owned = () => cloud.service.store.petsOf('acct-yu').length;
      return { cloud, adoptOne, batch, owned };
    }
    const spares = (cloud: TestCloud, count: number) =>
      cloud.service.store
        .adoptablePets()
        .slice(0, count)
        .map((p) => p.id);

    it('one POST with three pet_adopt calls after nine adoptions adopts only one', async () => {
      const { cloud, batch, owned } = await adoptedAlready(ADOPTIONS_PER_MINUTE - 1);
      const answers = await batch(spares(cloud, 3));
      expect(answers.filter((t) => t.includes('"adopted":true'))).toHaveLength(1);
      expect(answers.filter((t) => t.includes('Too many adoptions'))).toHaveLength(2);
      expect(owned()).toBe(ADOPTIONS_PER_MINUTE);
    });

    it('a place taken by an adoption that did not happen is given back', async () => {
      const { cloud, adoptOne, batch, owned } = await adoptedAlready(ADOPTIONS_PER_MINUTE - 2);
      // The same pet twice: the second is a retry and writes nothing.
      const [pet] = spares(cloud, 1);
      const answers = await batch([pet!, pet!]);
      expect(answers.filter((t) => t.includes('"adopted":true'))).toHaveLength(1);
      expect(answers.filter((t) => t.includes('"adopted":false'))).toHaveLength(1);

      // A write that fails: the data file's place is taken by a folder.
      const file = path.join(cloud.dataDir, 'cloud-store.json');
      await rm(file);
      await mkdir(file);
      const failed = await adoptOne();
      expect(failed.isError).toBe(true);
      expect(textOf(failed)).toMatch(/^pet_adopt failed: /);
      await rm(file, { recursive: true });

      expect((await adoptOne()).isError).toBeFalsy();
      expect(owned()).toBe(ADOPTIONS_PER_MINUTE);
      expect(textOf(await adoptOne())).toContain('Too many adoptions');
    });
  });

  it('when the accounts are at their bound, a new guest account gets a page that says so', async () => {
    const dataDir = await tempDir(cleanup);
    const first = await startCloudService({ dataDir, port: 0, logger: silentLogger });
    await first.close();
    const file = path.join(dataDir, 'cloud-store.json');
    const data = JSON.parse(await readFile(file, 'utf8'));
    for (let i = data.accounts.length; i < MAX_ACCOUNTS; i++)
      data.accounts.push({ ...data.accounts[2], id: `acct-guest-${i}`, name: `Guest ${i}` });
    await writeFile(file, JSON.stringify(data));

    const cloud = await startTestCloud(cleanup, { dataDir });
    const client = await connect(cleanup, cloud.service.url);
    const start = await client.record('auth_qr_create');
    const link = `${cloud.service.baseUrl}/signin/qr/${start.scene_id}`;
    const full = await approve(link, 'new-guest');
    expect(full.status).toBe(503);
    expect(full.headers['content-type']).toBe('text/html; charset=utf-8');
    expect(full.body).toContain(
      `The service is full: it keeps at most ${MAX_ACCOUNTS} accounts, so no new guest account can be made. Go back and choose one of the accounts.`,
    );
    expect(cloud.service.store.accounts()).toHaveLength(MAX_ACCOUNTS);
    // The sign-in still waits, and an account that exists signs it in.
    expect((await client.record('auth_qr_poll', { scene_id: start.scene_id })).status).toBe(
      'scanned',
    );
    expect((await approve(link, 'acct-bo')).body).toContain('Signed in as Bo Chen');
  });

  it('a flood of Google sign-ins leaves a waiting QR sign-in alone', async () => {
    const cloud = await startTestCloud(cleanup);
    const client = await connect(cleanup, cloud.service.url);
    const qr = await client.record('auth_qr_create');
    for (let i = 0; i < 600; i++)
      await client.call('auth_google_start', { session_id: `flood-${i}` });
    expect((await client.record('auth_qr_poll', { scene_id: qr.scene_id })).status).toBe('waiting');
    expect((await client.record('auth_google_poll', { session_id: 'flood-0' })).status).toBe(
      'expired',
    );
    expect((await client.record('auth_google_poll', { session_id: 'flood-599' })).status).toBe(
      'pending',
    );
  });
});
