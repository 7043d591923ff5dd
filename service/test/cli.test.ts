import { existsSync, readFileSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import {
  Cleanup,
  approve,
  connect,
  pendingLinks,
  qrSignIn,
  runProcess,
  startTestCloud,
  tempDir,
  textOf,
} from './helpers.js';
import type { RunningProcess } from './helpers.js';

const cleanup = new Cleanup();
afterEach(() => cleanup.run());

// VANTREL_SERVICE_CLI: the command's script to run instead, e.g. the bundled file
// (build/service/vantrel-pet-service.mjs) that the packages ship.
const BIN =
  process.env.VANTREL_SERVICE_CLI ||
  fileURLToPath(new URL('../bin/vantrel-pet.js', import.meta.url));

function run(args: string[], env: Record<string, string> = {}): RunningProcess {
  return runProcess(cleanup, process.execPath, [BIN, ...args], { env });
}

describe('vantrel-pet command line', () => {
  it.each([
    [[], 2, /Usage:/],
    [['dance'], 2, /unknown command "dance"/],
    [['serve', '--port', 'abc'], 2, /--port must be a whole number from 0 to 65535, not "abc"/],
    [['serve', '--colour'], 2, /unknown option --colour/],
    [['serve', '--idle-exit', '0'], 2, /--idle-exit must be a whole number from 1 to 604800/],
    [['serve', '--idle-exit', '1.5'], 2, /--idle-exit must be a whole number/],
    [['serve', '--host', '0.0.0.0', '--port', '0'], 1, /only loopback addresses/],
    [['start', '--token', 't'], 2, /start needs --pet-id ID/],
    [['start', '--pet-id', 'p'], 2, /start needs --token TOKEN/],
    [
      ['start', '--pet-id', 'p', '--token', 't', '--token-stdin'],
      2,
      /give the token one way: --token, --token-stdin or --token-file/,
    ],
    [
      ['start', '--pet-id', 'p', '--token-file', '/nonexistent/token'],
      2,
      /cannot read the token from \/nonexistent\/token: ENOENT/,
    ],
    [
      ['start', '--pet-id', 'p', '--token', 't', '--llm', 'gpt'],
      2,
      /--llm must be claude, codex, ollama or builtin/,
    ],
    [['help'], 0, /vantrel-pet start --pet-id ID --token TOKEN/],
  ])('%j exits with %i', async (args, code, message) => {
    const dataDir = await tempDir(cleanup);
    const r = run([...args, ...(args[0] === 'serve' ? ['--data-dir', dataDir] : [])], {
      VANTREL_PET_TOKEN: '',
    });
    expect(await r.exited).toBe(code);
    expect(r.output()).toMatch(message);
  });

  it.each([
    ['in the environment, which keeps it in /proc/PID/environ', 'environment', true],
    ['on standard input, which leaves no trace', 'stdin', false],
    ['in a file, which leaves no trace', 'file', false],
  ] as const)('start takes the token %s', async (_name, way, inEnviron) => {
    const cloud = await startTestCloud(cleanup);
    const desk = await connect(cleanup, cloud.service.url);
    const { token } = await qrSignIn(cloud, desk, 'acct-bo');
    const dataDir = await tempDir(cleanup);
    const tokenFile = path.join(dataDir, 'token');
    await writeFile(tokenFile, `${token}\n`, { mode: 0o600 });
    const ways = {
      environment: { args: [], env: { VANTREL_PET_TOKEN: token } },
      stdin: { args: ['--token-stdin'], input: `${token}\n` },
      file: { args: ['--token-file', tokenFile] },
    };
    const { args, env, input } = ways[way] as {
      args: string[];
      env?: Record<string, string>;
      input?: string;
    };
    const start = runProcess(
      cleanup,
      process.execPath,
      [
        BIN,
        'start',
        '--pet-id',
        'pet-nori',
        ...args,
        '--llm',
        'builtin',
        '--port',
        '0',
        '--cloud',
        cloud.service.url,
        '--data-dir',
        dataDir,
      ],
      { env: { VANTREL_PET_TOKEN: '', ...env }, input },
    );
    const localUrl = (await start.waitFor(/MCP endpoint (http:\/\/127\.0\.0\.1:\d+\/mcp)/))[1]!;
    const local = await connect(cleanup, localUrl);
    expect((await local.call('pet_subscribe', { token, pet_id: 'pet-nori' })).isError).toBeFalsy();
    expect(readFileSync(`/proc/${start.child.pid}/cmdline`, 'utf8')).not.toContain(token);
    expect(readFileSync(`/proc/${start.child.pid}/environ`, 'utf8').includes(token)).toBe(
      inEnviron,
    );
  });

  it('serve and start run together, and stop cleanly on SIGTERM', async () => {
    const dataDir = await tempDir(cleanup);
    const serve = run(['serve', '--port', '0', '--data-dir', dataDir, '--idle-delay', '100']);
    const cloudUrl = (await serve.waitFor(/MCP endpoint (http:\/\/127\.0\.0\.1:\d+\/mcp)/))[1]!;

    const desk = await connect(cleanup, cloudUrl);
    const qr = await desk.record('auth_qr_create');
    const link = (await pendingLinks(cloudUrl.replace(/\/mcp$/, ''))).find((l) =>
      l.includes(qr.scene_id),
    )!;
    expect(serve.output()).toContain(link);
    await approve(link, 'acct-bo');
    const { token } = await desk.record('auth_qr_poll', { scene_id: qr.scene_id });

    const start = run([
      'start',
      '--pet-id',
      'pet-nori',
      '--token',
      token,
      '--llm',
      'builtin',
      '--port',
      '0',
      '--cloud',
      cloudUrl,
      '--data-dir',
      dataDir,
    ]);
    const localUrl = (await start.waitFor(/MCP endpoint (http:\/\/127\.0\.0\.1:\d+\/mcp)/))[1]!;
    expect(start.output()).toMatch(
      /Nori \(pet-nori\) runs locally with built-in brain \(profile from the cloud service\)/,
    );
    // The token came on the command line, but the process no longer shows it there.
    const cmdline = readFileSync(`/proc/${start.child.pid}/cmdline`, 'utf8');
    expect(cmdline).toContain('vantrel-pet start --pet-id pet-nori');
    expect(cmdline).not.toContain(token);

    const local = await connect(cleanup, localUrl);
    await local.call('pet_subscribe', { token, pet_id: 'pet-nori' });
    const reply = await local.call('pet_chat', {
      token,
      pet_id: 'pet-nori',
      session_id: 's',
      message: 'thank you',
    });
    expect(textOf(reply)).toBe("You're welcome! Happy to help.");
    await local.client.close();
    await desk.client.close();

    start.child.kill('SIGTERM');
    serve.child.kill('SIGTERM');
    expect(await start.exited).toBe(0);
    expect(await serve.exited).toBe(0);
    expect(existsSync(path.join(dataDir, 'cloud.lock'))).toBe(false);
    expect(serve.output() + start.output()).not.toContain(token);
  });
});
