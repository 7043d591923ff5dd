import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import {
  Cleanup,
  approve,
  connect,
  eventually,
  pendingLinks,
  rawRequest,
  runProcess,
  tempDir,
} from './helpers.js';
import type { RunningProcess } from './helpers.js';

const cleanup = new Cleanup();
afterEach(() => cleanup.run());

// VANTREL_SERVICE_CLI: the command's script to run instead, e.g. the bundled file
// (build/service/vantrel-pet-service.mjs) that the packages ship.
const BIN =
  process.env.VANTREL_SERVICE_CLI ||
  fileURLToPath(new URL('../bin/vantrel-pet.js', import.meta.url));
const SOCKET_UNIT = fileURLToPath(new URL('./socket-unit.sh', import.meta.url));

function commandPath(name: string): string | undefined {
  try {
    return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
  } catch {
    return undefined;
  }
}

const SOCKET_ACTIVATE = commandPath('systemd-socket-activate');
if (!SOCKET_ACTIVATE) {
  console.warn(
    'skipping the socket activation tests: systemd-socket-activate is not installed (Debian package "systemd"; scripts/install-deps installs it)',
  );
}

/** A loopback port that is free right now. */
function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address() as net.AddressInfo;
      probe.close(() => resolve(port));
    });
  });
}

/** How many times the service has been started so far. */
const starts = (unit: RunningProcess) => unit.output().match(/socket-unit: starting/g)?.length ?? 0;
const exits = (unit: RunningProcess) =>
  unit.output().match(/socket-unit: \S+ exited with status 0/g)?.length ?? 0;

/** Waits until the service has exited `count` times in all. */
async function exited(unit: RunningProcess, count: number): Promise<void> {
  await eventually(async () => (exits(unit) >= count ? true : undefined), 20_000).catch(() => {
    throw new Error(`the service did not exit a ${count}. time:\n${unit.output()}`);
  });
}

/**
 * The serve command behind a socket that outlives it, as systemd's socket unit holds it:
 * systemd-socket-activate binds the port, and socket-unit.sh starts the service on it
 * whenever a connection waits.
 */
async function activatedService(listen: string, serveArgs: string[]) {
  const unit = runProcess(
    cleanup,
    SOCKET_ACTIVATE!,
    ['-l', listen, SOCKET_UNIT, process.execPath, BIN, 'serve', ...serveArgs],
    { group: true },
  );
  await unit.waitFor(/Listening on .* as 3/);
  return unit;
}

describe.skipIf(!SOCKET_ACTIVATE)('socket activation', () => {
  it('starts at the first connection, exits when idle, starts again with its data intact', async () => {
    const dataDir = await tempDir(cleanup);
    const port = await freePort();
    const baseUrl = `http://127.0.0.1:${port}`;
    const unit = await activatedService(`127.0.0.1:${port}`, [
      '--idle-exit',
      '2',
      '--data-dir',
      dataDir,
    ]);
    expect(starts(unit)).toBe(0); // nothing runs before a client comes

    // The first connection starts the service; a new account signs in and adopts a pet.
    const desk = await connect(cleanup, `${baseUrl}/mcp`);
    expect(starts(unit)).toBe(1);
    expect(unit.output()).toContain(
      'serving the listening socket passed by the service manager (socket activation)',
    );
    expect(unit.output()).toContain(`MCP endpoint ${baseUrl}/mcp`);
    const qr = await desk.record('auth_qr_create');
    const link = (await pendingLinks(baseUrl)).find((l) => l.includes(qr.scene_id))!;
    expect(link.startsWith(`${baseUrl}/signin/qr/`)).toBe(true);
    await approve(link, 'acct-yu');
    const signedIn = await desk.record('auth_qr_poll', { scene_id: qr.scene_id });
    expect(signedIn.status).toBe('empty');
    const { token } = signedIn;
    const adopted = await desk.record('pet_adopt', {
      token,
      pet_id: 'pet-luma',
      device_id: 'desk-1',
    });
    expect(adopted).toMatchObject({ ok: true, adopted: true });
    await desk.client.close();

    // Quiet, with no session and no sign-in under way: it goes away by itself.
    await exited(unit, 1);
    expect(unit.output()).toMatch(/quiet for 2 s with no session, request or sign-in under way/);
    expect(existsSync(path.join(dataDir, 'cloud.lock'))).toBe(false);

    // The next request starts it again, and the account, its token and its pet are still there.
    const later = await connect(cleanup, `${baseUrl}/mcp`);
    expect(starts(unit)).toBe(2);
    const selected = await later.record('pet_select', {
      token,
      pet_id: 'pet-luma',
      device_id: 'desk-1',
    });
    expect(selected).toMatchObject({ ok: true, pet: { id: 'pet-luma', name: 'Luma' } });
    await later.call('pet_subscribe', { token, pet_id: 'pet-luma' });
    expect(await later.readState()).toMatchObject({ id: 'pet-luma', activity: 'idle' });
    await later.client.close();

    // A page request alone starts it too.
    await exited(unit, 2);
    const home = await rawRequest(`${baseUrl}/`);
    expect(home.status).toBe(200);
    expect(starts(unit)).toBe(3);
  });

  it('refuses a socket on an address that is not loopback', async () => {
    const dataDir = await tempDir(cleanup);
    const port = await freePort();
    const unit = await activatedService(`0.0.0.0:${port}`, ['--data-dir', dataDir]);
    await rawRequest(`http://127.0.0.1:${port}/healthz`).catch(() => undefined);
    expect(await unit.exited).toBe(1);
    expect(unit.output()).toMatch(/only TCP sockets on loopback addresses/);
  });
});

describe('serve started by hand', () => {
  it('binds --port when the socket variables name another process, and exits when idle', async () => {
    const dataDir = await tempDir(cleanup);
    const serve = runProcess(
      cleanup,
      process.execPath,
      [BIN, 'serve', '--port', '0', '--idle-exit', '1', '--data-dir', dataDir],
      { env: { LISTEN_FDS: '1', LISTEN_PID: '1' } },
    );
    const url = (await serve.waitFor(/MCP endpoint (http:\/\/127\.0\.0\.1:\d+)\/mcp/))[1]!;
    expect((await rawRequest(`${url}/healthz`)).body).toBe('ok\n');
    expect(await serve.exited).toBe(0);
    expect(serve.output()).not.toContain('socket activation');
    expect(serve.output()).toContain('quiet for 1 s');
  });

  it('refuses a passed socket bound to no address before it listens anywhere', async () => {
    const dir = await tempDir(cleanup);
    // A TCP socket made and passed as descriptor 3 without bind(): listen() would bind it to
    // 0.0.0.0 and a port of the system's choice.
    const serve = runProcess(cleanup, 'perl', [
      '-MSocket',
      '-MPOSIX',
      '-e',
      '$^F = 3; socket(my $s, PF_INET, SOCK_STREAM, 0) or die "socket: $!";' +
        ' fileno($s) == 3 or POSIX::dup2(fileno($s), 3) or die "dup2: $!";' +
        ' $ENV{LISTEN_FDS} = 1; $ENV{LISTEN_PID} = $$; exec @ARGV or die "exec: $!"',
      process.execPath,
      BIN,
      'serve',
      '--data-dir',
      dir,
    ]);
    expect(await serve.exited).toBe(1);
    // Port 0: the address was read before listening, which would have given it a port.
    expect(serve.output()).toContain(
      'refusing the socket passed as descriptor 3 ({"address":"0.0.0.0","family":"IPv4","port":0}): only TCP sockets on loopback addresses',
    );
  });

  it('says why when the passed descriptor is not a listening socket', async () => {
    const dir = await tempDir(cleanup);
    const notASocket = path.join(dir, 'file');
    await writeFile(notASocket, 'x');
    const serve = runProcess(cleanup, 'sh', [
      '-c',
      'export LISTEN_FDS=1 LISTEN_PID=$$; exec "$@" 3<"$0"',
      notASocket,
      process.execPath,
      BIN,
      'serve',
      '--data-dir',
      dir,
    ]);
    expect(await serve.exited).toBe(1);
    expect(serve.output()).toMatch(/cannot listen on the socket passed as descriptor 3/);
  });
});
