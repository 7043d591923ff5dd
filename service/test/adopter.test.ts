import { chmod, readFile, readdir, writeFile } from 'node:fs/promises';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { startAdopterService } from '../src/adopter.js';
import type { AdopterOptions } from '../src/adopter.js';
import { memoryLogger } from '../src/log.js';
import type { TestCloud } from './helpers.js';
import {
  Cleanup,
  approve,
  connect,
  eventually,
  pendingLinks,
  qrSignIn,
  rawMcpSession,
  rawRequest,
  startTestCloud,
  streamMessages,
  tempDir,
  textOf,
} from './helpers.js';

const cleanup = new Cleanup();
afterEach(() => cleanup.run());

async function cloudWithLin(): Promise<{ cloud: TestCloud; token: string }> {
  const cloud = await startTestCloud(cleanup);
  const client = await connect(cleanup, cloud.service.url);
  const { token } = await qrSignIn(cloud, client, 'acct-lin');
  await client.client.close();
  return { cloud, token };
}

async function startAdopter(
  opts: Partial<AdopterOptions> & Pick<AdopterOptions, 'token' | 'dataDir'>,
) {
  const logger = memoryLogger();
  const service = await startAdopterService({
    petId: 'pet-aurora',
    port: 0,
    llm: 'builtin',
    idleDelayMs: 60_000,
    logger,
    ...opts,
  });
  cleanup.add(() => service.close());
  return { service, log: logger.lines };
}

async function fakeBin(scripts: Record<string, string>): Promise<string> {
  const dir = await tempDir(cleanup, 'vantrel-pet-bin-');
  for (const [name, body] of Object.entries(scripts)) {
    await writeFile(path.join(dir, name), `#!/bin/sh\n${body}\n`);
    await chmod(path.join(dir, name), 0o755);
  }
  return dir;
}

describe('local adopter service', () => {
  it('fetches the profile from the cloud on first run, caches it, and serves the pet locally', async () => {
    const { cloud, token } = await cloudWithLin();
    const dataDir = await tempDir(cleanup);
    const { service, log } = await startAdopter({ token, dataDir, cloudUrl: cloud.service.url });
    expect(service.profileSource).toBe('cloud');
    expect(service.profile).toMatchObject({
      id: 'pet-aurora',
      name: 'Aurora',
      appearance: { emoji: '🪼', color: '#92ecff' },
    });

    const cacheFiles = await readdir(path.join(dataDir, 'adopter'));
    expect(cacheFiles).toContain('pet-aurora.json');
    expect(await readFile(path.join(dataDir, 'adopter', 'pet-aurora.json'), 'utf8')).not.toContain(
      token,
    );

    const c = await connect(cleanup, service.url);
    expect((await c.client.listTools()).tools).toHaveLength(9);
    expect(
      (await c.call('pet_select', { token, pet_id: 'pet-aurora', device_id: 'd' })).isError,
    ).toBeFalsy();
    expect((await c.call('pet_subscribe', { token, pet_id: 'pet-aurora' })).isError).toBeFalsy();
    expect(await c.readState()).toMatchObject({
      id: 'pet-aurora',
      name: 'Aurora',
      activity: 'idle',
      viewer_role: 'owner',
    });

    const chat = await c.call('pet_chat', {
      token,
      pet_id: 'pet-aurora',
      session_id: 's',
      message: 'hello',
    });
    expect(textOf(chat)).toContain("I'm Aurora");
    expect(c.updates).toHaveLength(2);
    const poke = await c.record('pet_interact', { token, pet_id: 'pet-aurora', type: 'poke' });
    expect(poke.ok).toBe(true);
    expect(log.join('\n')).not.toContain(token);
  });

  it('later runs start from the cache without the cloud, but only with the same token', async () => {
    const { cloud, token } = await cloudWithLin();
    const dataDir = await tempDir(cleanup);
    const first = await startAdopter({ token, dataDir, cloudUrl: cloud.service.url });
    await first.service.close();
    await cloud.service.close();

    const second = await startAdopter({ token, dataDir, cloudUrl: cloud.service.url });
    expect(second.service.profileSource).toBe('cache');
    expect(second.service.profile.name).toBe('Aurora');
    await second.service.close();

    await expect(
      startAdopter({ token: 'vpt_other', dataDir, cloudUrl: cloud.service.url }),
    ).rejects.toThrow(/could not reach the pet service/);
  });

  it('refuses to start for a pet the token does not own', async () => {
    const { cloud, token } = await cloudWithLin();
    await expect(
      startAdopter({
        token,
        petId: 'pet-nori',
        dataDir: await tempDir(cleanup),
        cloudUrl: cloud.service.url,
      }),
    ).rejects.toThrow(/refused pet "pet-nori": .*does not belong/);
  });

  it.each([
    [{ token: 'vpt_wrong', pet_id: 'pet-aurora' }, /Invalid token/],
    [{ pet_id: 'pet-mochi' }, /runs only the pet "Aurora"/],
    [{ pet_id: 'pet-aurora', token: '' }, /"token" must not be empty/],
  ])('checks token and pet: %j', async (args, message) => {
    const { cloud, token } = await cloudWithLin();
    const { service } = await startAdopter({
      token,
      dataDir: await tempDir(cleanup),
      cloudUrl: cloud.service.url,
    });
    const c = await connect(cleanup, service.url);
    const res = await c.call('pet_subscribe', { token, ...args });
    expect(res.isError).toBe(true);
    expect(textOf(res)).toMatch(message);
  });

  it('sign-in goes through the cloud, and the new token is accepted for the same pet', async () => {
    const { cloud, token } = await cloudWithLin();
    const { service } = await startAdopter({
      token,
      dataDir: await tempDir(cleanup),
      cloudUrl: cloud.service.url,
    });
    const c = await connect(cleanup, service.url);
    const start = await c.record('auth_qr_create');
    expect(start.qr_image_url).toMatch(/^data:image\/png;base64,/);
    const link = (await pendingLinks(cloud.service.baseUrl)).find((l) =>
      l.includes(start.scene_id),
    )!;
    await approve(link, 'acct-lin');
    const poll = await c.record('auth_qr_poll', { scene_id: start.scene_id });
    expect(poll.status).toBe('ok');
    expect(poll.token).not.toBe(token);
    expect(
      (await c.call('pet_subscribe', { token: poll.token, pet_id: 'pet-aurora' })).isError,
    ).toBeFalsy();
  });

  it('sign-in while the cloud is down answers a JSON record with the reason', async () => {
    const { cloud, token } = await cloudWithLin();
    const { service } = await startAdopter({
      token,
      dataDir: await tempDir(cleanup),
      cloudUrl: cloud.service.url,
    });
    await cloud.service.close();
    const c = await connect(cleanup, service.url);
    for (const [tool, args] of [
      ['auth_qr_create', {}],
      ['auth_qr_poll', { scene_id: 'x' }],
      ['auth_google_start', { session_id: 'g' }],
      ['auth_google_poll', { session_id: 'g' }],
    ] as const) {
      const res = await c.call(tool, args);
      expect(res.isError).toBe(true);
      // A status that is not final: a poll goes on until the cloud is back.
      expect(JSON.parse(textOf(res))).toEqual({
        status: 'unavailable',
        message: expect.stringMatching(/cloud pet service, which cannot be reached/),
      });
    }
  });
});

describe('a cloud that answers what MCP does not', () => {
  /** A web server at the cloud's address that answers every request with `body` as JSON. */
  async function strangeCloud(body: string): Promise<string> {
    const server = http.createServer((req, res) => {
      req.resume();
      req.on('end', () => {
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(body);
      });
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    cleanup.add(() => {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    });
    return `http://127.0.0.1:${(server.address() as AddressInfo).port}/mcp`;
  }

  it.each([
    ['an object', '{"hello":"world"}', 'expected a JSON-RPC message, got {"hello":"world"}'],
    ['a list of numbers', '[1, 2,\n 3]', 'expected a JSON-RPC message, got [1, 2, 3]'],
    [
      'an answer to initialize without its fields',
      '{"jsonrpc":"2.0","id":0,"result":{}}',
      'expected a result with protocolVersion, capabilities, serverInfo, got {"jsonrpc":"2.0","id":0,"result":{}}',
    ],
    [
      'a long text',
      JSON.stringify({ text: 'x'.repeat(5000) }),
      `expected a JSON-RPC message, got {"text":"${'x'.repeat(71)}…`,
    ],
  ])('%s: start says in one line what was expected and what came', async (_name, body, said) => {
    const cloudUrl = await strangeCloud(body);
    const failed = await startAdopter({
      token: 't',
      dataDir: await tempDir(cleanup),
      cloudUrl,
    }).then(
      () => 'started',
      (err: Error) => err.message,
    );
    expect(failed).toBe(
      `could not reach the pet service at ${cloudUrl}: its answer is not MCP: ${said}`,
    );
  });
});

describe('local chat through a language-model tool', () => {
  it('uses the installed tool found on PATH (claude first)', async () => {
    const { cloud, token } = await cloudWithLin();
    const bin = await fakeBin({
      claude: 'echo "Bubbles! (from claude)"',
      codex: 'echo "from codex"',
    });
    const { service } = await startAdopter({
      token,
      llm: undefined,
      env: { PATH: bin },
      dataDir: await tempDir(cleanup),
      cloudUrl: cloud.service.url,
    });
    expect(service.brainLabel).toBe('Claude CLI');
    const c = await connect(cleanup, service.url);
    await c.call('pet_subscribe', { token, pet_id: 'pet-aurora' });
    const res = await c.call('pet_chat', {
      token,
      pet_id: 'pet-aurora',
      session_id: 's',
      message: 'hi',
    });
    expect(res).toEqual({ content: [{ type: 'text', text: 'Bubbles! (from claude)' }] });
    expect(await c.readState()).toMatchObject({
      activity: 'talk',
      message: 'Bubbles! (from claude)',
    });
  });

  it.each([
    [
      'a failing tool',
      { codex: 'echo "stream error: unauthorized" >&2; exit 1' },
      'codex' as const,
      /Codex CLI.*codex exited with code 1: stream error: unauthorized/,
    ],
    [
      'a hanging tool',
      { claude: '/bin/sleep 30' },
      'claude' as const,
      /Claude CLI.*did not answer within 300 ms/,
    ],
    ['a missing tool', {}, 'claude' as const, /Claude CLI.*claude was not found/],
    ['no tool at all', {}, undefined, /install Claude CLI, Codex CLI or Ollama/],
  ])('%s makes the pet say what went wrong', async (_name, scripts, llm, message) => {
    const { cloud, token } = await cloudWithLin();
    const bin = await fakeBin(scripts);
    const { service, log } = await startAdopter({
      token,
      llm,
      env: { PATH: bin },
      llmTimeoutMs: 300,
      dataDir: await tempDir(cleanup),
      cloudUrl: cloud.service.url,
    });
    const c = await connect(cleanup, service.url);
    await c.call('pet_subscribe', { token, pet_id: 'pet-aurora' });
    const res = await c.call('pet_chat', {
      token,
      pet_id: 'pet-aurora',
      session_id: 's',
      message: 'hi',
    });
    expect(res.isError).toBe(true);
    expect(textOf(res)).toMatch(message);
    expect(await c.readState()).toMatchObject({
      activity: 'talk',
      mood: 'sleepy',
      message: textOf(res),
    });
    expect(log.some((l) => l.startsWith('warn'))).toBe(true);
    // The service keeps working.
    expect(
      (await c.call('pet_interact', { token, pet_id: 'pet-aurora', type: 'poke' })).isError,
    ).toBeFalsy();
  });
});

describe('announcements around a slow chat', () => {
  const announces = (body: string) =>
    streamMessages(body).some((m) => m.method === 'notifications/resources/updated');

  it.each([
    ['cancelled by the client', 'cancel'],
    ['dropped by the client', 'drop'],
    ['still waiting', 'wait'],
  ] as const)(
    "with a chat %s, a poke's own reply carries the announcement",
    async (_name, what) => {
      const { cloud, token } = await cloudWithLin();
      const bin = await fakeBin({ claude: '/bin/sleep 30' });
      const { service } = await startAdopter({
        token,
        llm: 'claude',
        env: { PATH: bin },
        llmTimeoutMs: 60_000,
        dataDir: await tempDir(cleanup),
        cloudUrl: cloud.service.url,
      });
      const mcp = await rawMcpSession(service.url);
      const args = { token, pet_id: 'pet-aurora' };
      await mcp.post({
        jsonrpc: '2.0',
        id: 1,
        method: 'tools/call',
        params: { name: 'pet_subscribe', arguments: args },
      }).done;
      const chat = mcp.post({
        jsonrpc: '2.0',
        id: 2,
        method: 'tools/call',
        params: { name: 'pet_chat', arguments: { ...args, session_id: 's', message: 'hi' } },
      });
      // The pet starts thinking: announced in the chat's reply while the tool runs.
      await eventually(async () => (announces(chat.text()) ? true : undefined));

      if (what === 'cancel') {
        const cancel = mcp.post({
          jsonrpc: '2.0',
          method: 'notifications/cancelled',
          params: { requestId: 2, reason: 'timed out' },
        });
        expect(await cancel.status).toBe(202);
        // The cancelled request's reply ends, without an answer.
        const body = await chat.done;
        expect(streamMessages(body).some((m) => m.id === 2)).toBe(false);
      } else if (what === 'drop') {
        chat.drop();
        await chat.done;
      }

      const poke = mcp.post({
        jsonrpc: '2.0',
        id: 3,
        method: 'tools/call',
        params: { name: 'pet_interact', arguments: { ...args, type: 'poke' } },
      });
      const messages = streamMessages(await poke.done);
      expect(messages.map((m) => m.method ?? `answer ${m.id}`)).toEqual([
        'notifications/resources/updated',
        'answer 3',
      ]);
    },
  );
});

describe("the cloud follows the local pet's state", () => {
  it('a poke on the local service changes the state that the cloud serves, and the cloud announces it', async () => {
    const { cloud, token } = await cloudWithLin();
    const { service } = await startAdopter({
      token,
      dataDir: await tempDir(cleanup),
      cloudUrl: cloud.service.url,
    });
    const petWindow = await connect(cleanup, cloud.service.url);
    await petWindow.call('pet_subscribe', { token, pet_id: 'pet-aurora' });
    const local = await connect(cleanup, service.url);
    const poke = await local.record('pet_interact', { token, pet_id: 'pet-aurora', type: 'poke' });

    const mirrored = await eventually(async () => {
      const state = await petWindow.readState();
      return state.message === poke.reaction.message ? state : undefined;
    });
    expect(mirrored).toMatchObject({ id: 'pet-aurora', mood: 'happy', activity: 'talk' });
    expect(petWindow.updates.length).toBeGreaterThan(0);
    expect(cloud.log.join('\n')).not.toContain(token);
  });

  it('while the cloud is away the local pet goes on, and the cloud catches up when it is back', async () => {
    const { cloud, token } = await cloudWithLin();
    const { service, log } = await startAdopter({
      token,
      dataDir: await tempDir(cleanup),
      cloudUrl: cloud.service.url,
      stateRetryMs: 50,
    });
    const port = cloud.service.port;
    await cloud.service.close();

    const local = await connect(cleanup, service.url);
    await local.call('pet_subscribe', { token, pet_id: 'pet-aurora' });
    const poke = await local.record('pet_interact', { token, pet_id: 'pet-aurora', type: 'poke' });
    await eventually(async () =>
      log.some((l) => l.startsWith('warn could not report')) ? true : undefined,
    );
    expect((await local.readState()).message).toBe(poke.reaction.message);

    const back = await startTestCloud(cleanup, { dataDir: cloud.dataDir, port });
    const petWindow = await connect(cleanup, back.service.url);
    await petWindow.call('pet_subscribe', { token, pet_id: 'pet-aurora' });
    await eventually(async () =>
      (await petWindow.readState()).message === poke.reaction.message ? true : undefined,
    );
    expect(log.join('\n')).not.toContain(token);
  });

  it.each([
    ['no token', undefined, 401],
    ['a wrong token', 'Bearer vpt_forged', 401],
    ['a pet of another account', 'Bearer BO', 403],
    ['an unknown pet', 'Bearer BO', 404],
  ])('the cloud refuses a state report with %s', async (_name, authorization, status) => {
    const cloud = await startTestCloud(cleanup);
    const client = await connect(cleanup, cloud.service.url);
    const { token: bo } = await qrSignIn(cloud, client, 'acct-bo');
    const headers: Record<string, string> = { 'content-type': 'application/json' };
    if (authorization) headers.authorization = authorization.replace('BO', bo);
    const pet = status === 404 ? 'pet-nobody' : 'pet-aurora';
    const res = await rawRequest(`${cloud.service.baseUrl}/pets/${pet}/state`, {
      method: 'PUT',
      headers,
      body: JSON.stringify({ activity: 'talk', mood: 'happy', message: 'hi' }),
    });
    expect(res.status).toBe(status);
    const { token: lin } = await qrSignIn(cloud, client, 'acct-lin');
    await client.call('pet_subscribe', { token: lin, pet_id: 'pet-aurora' });
    expect(await client.readState()).toMatchObject({ activity: 'idle', message: null });
  });
});
