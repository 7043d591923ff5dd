import net from 'node:net';
import { afterEach, describe, expect, it } from 'vitest';
import { startCloudService } from '../src/cloud.js';
import { silentLogger } from '../src/log.js';
import {
  Cleanup,
  connect,
  qrSignIn,
  rawMcpSession,
  rawRequest,
  startTestCloud,
  streamMessages,
  submitForm,
  tempDir,
} from './helpers.js';

const cleanup = new Cleanup();
afterEach(() => cleanup.run());

const MCP_HEADERS = {
  'content-type': 'application/json',
  accept: 'application/json, text/event-stream',
};
const INIT = JSON.stringify({
  jsonrpc: '2.0',
  id: 1,
  method: 'initialize',
  params: {
    protocolVersion: '2025-11-25',
    capabilities: {},
    clientInfo: { name: 't', version: '1' },
  },
});

/** Sends `lines` (CRLF-joined) as they are, on a connection of their own: the whole reply. */
function rawExchange(port: number, lines: string[]): Promise<string> {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let reply = '';
    socket.setEncoding('utf8');
    socket.on('data', (chunk: string) => (reply += chunk));
    socket.on('error', reject);
    socket.on('close', () => resolve(reply));
    socket.end(lines.join('\r\n'));
  });
}

describe('HTTP transport safety', () => {
  it.each([
    [
      'a foreign Host header',
      { ...MCP_HEADERS, host: 'evil.example:18790' },
      403,
      /Host "evil.example:18790" is not allowed/,
    ],
    [
      'a foreign Origin',
      { ...MCP_HEADERS, origin: 'https://evil.example' },
      403,
      /Origin "https:\/\/evil.example" is not allowed/,
    ],
    ['an Origin that is not a URL', { ...MCP_HEADERS, origin: 'null' }, 403, /not allowed/],
  ])('refuses %s (DNS-rebinding protection)', async (_name, headers, status, message) => {
    const { service } = await startTestCloud(cleanup);
    const res = await rawRequest(service.url, { method: 'POST', headers, body: INIT });
    expect(res.status).toBe(status);
    expect(JSON.parse(res.body).error.message).toMatch(message);
  });

  it.each([
    ['localhost', { ...MCP_HEADERS, host: 'localhost' }],
    ['a loopback Origin', { ...MCP_HEADERS, origin: 'http://localhost:5173' }],
  ])('accepts %s', async (_name, headers) => {
    const { service } = await startTestCloud(cleanup);
    const res = await rawRequest(service.url, { method: 'POST', headers, body: INIT });
    expect(res.status).toBe(200);
    expect(res.headers['mcp-session-id']).toMatch(/^[0-9a-f-]{36}$/);
  });

  describe('Host headers on the pages and /mcp', () => {
    /** Every kind of page, with an approval and a consent page waiting, and /mcp. */
    async function everyPath() {
      const cloud = await startTestCloud(cleanup);
      const client = await connect(cleanup, cloud.service.url);
      const qr = await client.record('auth_qr_create');
      const google = await client.record('auth_google_start', { session_id: 'host-check' });
      const pages = ['/', '/adopt', `/signin/qr/${qr.scene_id}`, new URL(google.auth_url).pathname];
      const answers = (host: string) =>
        Promise.all([
          ...pages.map((p) => rawRequest(`${cloud.service.baseUrl}${p}`, { headers: { host } })),
          rawRequest(cloud.service.url, {
            method: 'POST',
            headers: { ...MCP_HEADERS, host },
            body: INIT,
          }),
        ]);
      return { port: cloud.service.port, answers };
    }

    it.each([
      'evil.example@127.0.0.1:PORT',
      'user:secret@localhost:PORT',
      '127.0.0.1:PORT/evil.example',
      '127.0.0.1:PORT?evil.example',
      '127.0.0.1:PORT#evil.example',
      '127.0.0.1:PORT\\evil.example',
      '127.0.0.1:99999',
      '127.0.0.1:',
      '127.0.0.1:PORT, evil.example',
      '127.0.0.999:PORT',
      '127.0.0.08',
    ])('refuses %s everywhere', async (host) => {
      const { port, answers } = await everyPath();
      const header = host.replace('PORT', String(port));
      for (const res of await answers(header)) {
        expect(res.status).toBe(403);
        expect(JSON.parse(res.body).error.message).toBe(
          `Forbidden: Host "${header}" is not allowed`,
        );
      }
    });

    it.each(['127.0.0.1:PORT', 'LOCALHOST:PORT', '[::1]:PORT', '127.0.0.2'])(
      'accepts %s everywhere',
      async (host) => {
        const { port, answers } = await everyPath();
        const statuses = (await answers(host.replace('PORT', String(port)))).map((r) => r.status);
        expect(statuses).toEqual([200, 200, 200, 200, 200]);
      },
    );
  });

  it.each([
    ['GET /', ['127.0.0.1:PORT', 'evil.example']],
    ['GET /adopt', ['evil.example', '127.0.0.1:PORT']],
    ['POST /mcp', ['127.0.0.1:PORT', 'evil.example']],
    ['GET /', ['127.0.0.1:PORT', '127.0.0.1:PORT']],
  ])('refuses %s with the Host headers %j', async (request, hosts) => {
    const { service } = await startTestCloud(cleanup);
    const port = String(service.port);
    const reply = await rawExchange(service.port, [
      `${request} HTTP/1.1`,
      ...hosts.map((h) => `Host: ${h.replace('PORT', port)}`),
      ...Object.entries(MCP_HEADERS).map(([k, v]) => `${k}: ${v}`),
      `content-length: ${Buffer.byteLength(INIT)}`,
      'connection: close',
      '',
      INIT,
    ]);
    expect(reply).toMatch(/^HTTP\/1\.1 400 /);
    expect(reply).toContain('"message":"Bad Request: more than one Host header"');
  });

  it.each(['http://[/x', 'http://a:99999/'])(
    'answers a request target that is no URL (%s) with 400',
    async (target) => {
      const { service } = await startTestCloud(cleanup);
      const reply = await rawExchange(service.port, [
        `GET ${target} HTTP/1.1`,
        `Host: 127.0.0.1:${service.port}`,
        'connection: close',
        '',
        '',
      ]);
      expect(reply).toMatch(/^HTTP\/1\.1 400 /);
      expect(reply).toContain('"message":"Bad Request: the request target is not a valid URL"');
    },
  );

  it('accepts hosts and origins named in the options', async () => {
    const { service } = await startTestCloud(cleanup, {
      allowedHosts: ['pets.test'],
      allowedOrigins: ['app://vantrel'],
    });
    const res = await rawRequest(service.url, {
      method: 'POST',
      headers: { ...MCP_HEADERS, host: 'pets.test', origin: 'app://vantrel' },
      body: INIT,
    });
    expect(res.status).toBe(200);
  });

  it.each([
    ['GET on /mcp', { method: 'GET', headers: { accept: 'text/event-stream' } }, 405, -32000],
    [
      'a body that is not JSON',
      { method: 'POST', headers: MCP_HEADERS, body: '{"jsonrpc":' },
      400,
      -32700,
    ],
    [
      'a body over the size bound',
      { method: 'POST', headers: MCP_HEADERS, body: Buffer.alloc(70_000, 0x20) },
      413,
      -32000,
    ],
    [
      'JSON that is not JSON-RPC',
      { method: 'POST', headers: MCP_HEADERS, body: '{"hello":1}' },
      400,
      -32000,
    ],
    [
      'a request without a session',
      {
        method: 'POST',
        headers: MCP_HEADERS,
        body: '{"jsonrpc":"2.0","id":2,"method":"tools/list"}',
      },
      400,
      -32000,
    ],
    [
      'an unknown session',
      {
        method: 'POST',
        headers: { ...MCP_HEADERS, 'mcp-session-id': 'nope' },
        body: '{"jsonrpc":"2.0","id":2,"method":"tools/list"}',
      },
      404,
      -32001,
    ],
    ['DELETE without a session', { method: 'DELETE', headers: {} }, 400, -32000],
  ])('answers %s with a clear error and keeps serving', async (_name, req, status, code) => {
    const { service } = await startTestCloud(cleanup, { maxBodyBytes: 64_000 });
    const res = await rawRequest(service.url, req as Parameters<typeof rawRequest>[1]);
    expect(res.status).toBe(status);
    expect(JSON.parse(res.body).error.code).toBe(code);
    const client = await connect(cleanup, service.url);
    expect((await client.client.listTools()).tools).toHaveLength(9);
  });

  it('a session ended with DELETE is gone', async () => {
    const { service } = await startTestCloud(cleanup);
    const init = await rawRequest(service.url, {
      method: 'POST',
      headers: MCP_HEADERS,
      body: INIT,
    });
    const sid = init.headers['mcp-session-id'] as string;
    const del = await rawRequest(service.url, {
      method: 'DELETE',
      headers: { 'mcp-session-id': sid },
    });
    expect(del.status).toBe(200);
    const after = await rawRequest(service.url, {
      method: 'POST',
      headers: { ...MCP_HEADERS, 'mcp-session-id': sid },
      body: '{"jsonrpc":"2.0","id":2,"method":"tools/list"}',
    });
    expect(after.status).toBe(404);
  });

  it('refuses to listen anywhere but loopback', async () => {
    const dataDir = await tempDir(cleanup);
    await expect(
      startCloudService({ dataDir, host: '0.0.0.0', port: 0, logger: silentLogger }),
    ).rejects.toThrow(/only loopback addresses/);
  });

  it('serves the home page and the adoption page, and answers unknown paths with 404', async () => {
    const { service } = await startTestCloud(cleanup);
    const home = await rawRequest(`${service.baseUrl}/`);
    expect(home.status).toBe(200);
    expect(home.headers['content-security-policy']).toContain("default-src 'none'");
    expect(home.body).toContain('pet-aurora');
    expect((await rawRequest(`${service.baseUrl}/adopt`)).body).toContain('Luma');
    expect((await rawRequest(`${service.baseUrl}/nothing`)).status).toBe(404);
  });

  it('the adoption page adopts a pet for the chosen account', async () => {
    const { service } = await startTestCloud(cleanup);
    const adopt = `${service.baseUrl}/adopt`;
    const res = await submitForm(adopt, { account: 'acct-bo', pet: 'pet-tako' });
    expect(res.body).toContain('Bo Chen adopted Tako');
    expect(service.store.petsOf('acct-bo').map((p) => p.id)).toEqual(['pet-nori', 'pet-tako']);
    const taken = await submitForm(adopt, { account: 'acct-yu', pet: 'pet-tako' });
    expect(taken.body).toContain('cannot be adopted');
  });

  it('the adoption page refuses a POST without its form token', async () => {
    const { service } = await startTestCloud(cleanup);
    const forged = await rawRequest(`${service.baseUrl}/adopt`, {
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: 'account=acct-bo&pet=pet-tako',
    });
    expect(forged.status).toBe(403);
    expect(service.store.petsOf('acct-bo').map((p) => p.id)).toEqual(['pet-nori']);
  });
});

describe('MCP protocol edges', () => {
  it.each([
    ['tools/call without params', { method: 'tools/call' }, /"params"/],
    ['tools/call without a tool name', { method: 'tools/call', params: {} }, /"params\.name"/],
    ['resources/read without a uri', { method: 'resources/read', params: {} }, /"params\.uri"/],
  ])('%s is answered -32602 with a short message', async (_name, request, where) => {
    const { service } = await startTestCloud(cleanup);
    const mcp = await rawMcpSession(service.url);
    const [answer] = streamMessages(await mcp.post({ jsonrpc: '2.0', id: 7, ...request }).done);
    expect(answer).toMatchObject({ id: 7, error: { code: -32602 } });
    expect(answer!.error.message).toMatch(where);
    expect(answer!.error.message.length).toBeLessThan(120);
    const client = await connect(cleanup, service.url);
    expect((await client.client.listTools()).tools).toHaveLength(9);
  });
});

describe('an empty batch', () => {
  it('gets one Invalid Request error, in a session or without one', async () => {
    const { service } = await startTestCloud(cleanup);
    const expected = {
      jsonrpc: '2.0',
      id: null,
      error: { code: -32600, message: 'Invalid Request: Batch must not be empty' },
    };
    const alone = await rawRequest(service.url, {
      method: 'POST',
      headers: MCP_HEADERS,
      body: '[]',
    });
    expect([alone.status, JSON.parse(alone.body)]).toEqual([400, expected]);

    const mcp = await rawMcpSession(service.url);
    const inSession = mcp.post([]);
    expect([await inSession.status, JSON.parse(await inSession.done)]).toEqual([400, expected]);
    // The session goes on.
    const [answer] = streamMessages(await mcp.post({ jsonrpc: '2.0', id: 2, method: 'ping' }).done);
    expect(answer).toEqual({ jsonrpc: '2.0', id: 2, result: {} });
  });
});

describe('session limit', () => {
  async function session(url: string, subscribeWith?: string) {
    const c = await connect(cleanup, url);
    if (subscribeWith)
      expect(
        (await c.call('pet_subscribe', { token: subscribeWith, pet_id: 'pet-aurora' })).isError,
      ).toBeFalsy();
    return c;
  }
  const alive = (c: Awaited<ReturnType<typeof session>>) =>
    c.client.ping().then(
      () => true,
      () => false,
    );

  it('above the limit, sessions that follow no pet go first', async () => {
    const cloud = await startTestCloud(cleanup, { maxSessions: 3 });
    const signer = await connect(cleanup, cloud.service.url);
    const { token } = await qrSignIn(cloud, signer, 'acct-lin');
    await signer.client.close();
    const desktop = await session(cloud.service.url, token);
    const idle = await session(cloud.service.url);
    const other = await session(cloud.service.url);
    const newest = await session(cloud.service.url);
    expect(await Promise.all([desktop, idle, other, newest].map(alive))).toEqual([
      true,
      false,
      true,
      true,
    ]);
  });

  it('when every session follows a pet, the least recently seen goes, never the new one', async () => {
    const cloud = await startTestCloud(cleanup, { maxSessions: 2 });
    const signer = await connect(cleanup, cloud.service.url);
    const { token } = await qrSignIn(cloud, signer, 'acct-lin');
    await signer.client.close();
    const first = await session(cloud.service.url, token);
    const second = await session(cloud.service.url, token);
    await first.client.ping(); // seen after the second
    const newest = await session(cloud.service.url);
    expect(await Promise.all([first, second, newest].map(alive))).toEqual([true, false, true]);
  });
});
