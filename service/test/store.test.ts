import { readFile, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { startCloudService } from '../src/cloud.js';
import { writeJsonAtomic } from '../src/json-file.js';
import { silentLogger } from '../src/log.js';
import { Cleanup, connect, qrSignIn, startTestCloud, tempDir } from './helpers.js';

const cleanup = new Cleanup();
afterEach(() => cleanup.run());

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
