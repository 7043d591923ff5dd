import { spawn } from 'node:child_process';
import type { ChildProcess } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import type { CallToolResult, ServerNotification } from '@modelcontextprotocol/sdk/types.js';
import { ResourceUpdatedNotificationSchema } from '@modelcontextprotocol/sdk/types.js';
import { startCloudService } from '../src/cloud.js';
import type { CloudOptions, CloudService } from '../src/cloud.js';
import { memoryLogger } from '../src/log.js';

/** Things to undo after each test, last first. */
export class Cleanup {
  private readonly steps: (() => Promise<unknown> | unknown)[] = [];
  add(step: () => Promise<unknown> | unknown): void {
    this.steps.push(step);
  }
  async run(): Promise<void> {
    while (this.steps.length) {
      try {
        await this.steps.pop()!();
      } catch {
        // keep cleaning
      }
    }
  }
}

export interface RunningProcess {
  child: ChildProcess;
  output: () => string;
  /** Resolves with the first match of `pattern` in the output so far or to come. */
  waitFor(pattern: RegExp): Promise<RegExpMatchArray>;
  exited: Promise<number | null>;
}

/**
 * Runs a program with its standard output and error collected together, and `input` (if given)
 * on its standard input. Cleanup kills it if it still runs, and with `group` the processes it
 * started too (it leads a process group).
 */
export function runProcess(
  cleanup: Cleanup,
  command: string,
  args: string[],
  opts: { env?: Record<string, string>; group?: boolean; input?: string } = {},
): RunningProcess {
  const child = spawn(command, args, {
    stdio: [opts.input === undefined ? 'ignore' : 'pipe', 'pipe', 'pipe'],
    env: { ...process.env, ...opts.env },
    detached: opts.group ?? false,
  });
  child.stdin?.end(opts.input);
  let text = '';
  const waiters: { pattern: RegExp; resolve: (m: RegExpMatchArray) => void }[] = [];
  const feed = (chunk: Buffer) => {
    text += chunk.toString('utf8');
    for (const w of [...waiters]) {
      const m = text.match(w.pattern);
      if (m) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(m);
      }
    }
  };
  child.stdout!.on('data', feed);
  child.stderr!.on('data', feed);
  const exited = new Promise<number | null>((resolve) =>
    child.on('close', (code) => resolve(code)),
  );
  cleanup.add(async () => {
    if (opts.group) {
      try {
        process.kill(-child.pid!, 'SIGKILL');
      } catch {
        // the group is gone already
      }
    } else if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGKILL');
    }
    await exited;
  });
  return {
    child,
    output: () => text,
    exited,
    waitFor(pattern) {
      const m = text.match(pattern);
      if (m) return Promise.resolve(m);
      return new Promise((resolve, reject) => {
        waiters.push({ pattern, resolve });
        void exited.then(() => {
          const late = text.match(pattern);
          if (late) resolve(late);
          else reject(new Error(`exited before printing ${pattern}:\n${text}`));
        });
      });
    },
  };
}

export async function tempDir(cleanup: Cleanup, prefix = 'vantrel-pet-test-'): Promise<string> {
  const dir = await mkdtemp(path.join(os.tmpdir(), prefix));
  cleanup.add(() => rm(dir, { recursive: true, force: true }));
  return dir;
}

/** A clock that only moves when the test says so. */
export function manualClock(start = 1_700_000_000_000) {
  let t = start;
  return {
    now: () => t,
    advance(ms: number) {
      t += ms;
    },
  };
}

export interface TestCloud {
  service: CloudService;
  dataDir: string;
  log: string[];
  clock: ReturnType<typeof manualClock>;
}

export async function startTestCloud(
  cleanup: Cleanup,
  opts: Partial<CloudOptions> = {},
): Promise<TestCloud> {
  const dataDir = opts.dataDir ?? (await tempDir(cleanup));
  const logger = memoryLogger();
  const clock = manualClock();
  const service = await startCloudService({
    port: 0,
    idleDelayMs: 60_000,
    now: clock.now,
    logger,
    ...opts,
    dataDir,
  });
  cleanup.add(() => service.close());
  return { service, dataDir, log: logger.lines, clock };
}

export interface TestClient {
  client: Client;
  /** "notifications/resources/updated" received, in order. */
  updates: ServerNotification[];
  call(name: string, args?: Record<string, unknown>): Promise<CallToolResult>;
  /** Calls a tool and parses its first text block as JSON. */
  record(name: string, args?: Record<string, unknown>): Promise<Record<string, any>>;
  readState(): Promise<Record<string, any>>;
}

export async function connect(cleanup: Cleanup, url: string): Promise<TestClient> {
  const client = new Client({ name: 'vantrel-pet-desktop', version: '0.1.0' });
  const updates: ServerNotification[] = [];
  client.setNotificationHandler(ResourceUpdatedNotificationSchema, (n) => {
    updates.push(n);
  });
  await client.connect(new StreamableHTTPClientTransport(new URL(url)));
  cleanup.add(() => client.close());
  const call = async (name: string, args: Record<string, unknown> = {}) =>
    (await client.callTool({ name, arguments: args })) as CallToolResult;
  return {
    client,
    updates,
    call,
    async record(name, args) {
      return JSON.parse(textOf(await call(name, args)));
    },
    async readState() {
      const res = await client.readResource({ uri: 'pet://current/state' });
      return JSON.parse((res.contents[0] as { text: string }).text);
    },
  };
}

export function textOf(result: CallToolResult): string {
  return result.content
    .filter((c) => c.type === 'text')
    .map((c) => (c as { text: string }).text)
    .join('\n');
}

/**
 * Raw HTTP, for requests a browser or a hostile page would make. Each request has a connection of
 * its own, closed with the reply, so nothing lingers to keep an idle service up.
 */
export function rawRequest(
  url: string,
  opts: { method?: string; headers?: Record<string, string>; body?: string | Buffer } = {},
): Promise<{ status: number; headers: http.IncomingHttpHeaders; body: string }> {
  return new Promise((resolve, reject) => {
    const req = http.request(
      url,
      { method: opts.method ?? 'GET', headers: opts.headers, agent: false },
      (res) => {
        const chunks: Buffer[] = [];
        res.on('data', (c: Buffer) => chunks.push(c));
        res.on('end', () =>
          resolve({
            status: res.statusCode ?? 0,
            headers: res.headers,
            body: Buffer.concat(chunks).toString('utf8'),
          }),
        );
        res.on('error', reject);
      },
    );
    req.on('error', reject);
    req.end(opts.body);
  });
}

/** The approval links listed on the service's home page. */
export async function pendingLinks(baseUrl: string): Promise<string[]> {
  const page = await rawRequest(`${baseUrl}/`);
  return [...page.body.matchAll(/href="([^"]*\/signin\/[^"]+)"/g)].map((m) =>
    m[1]!.replace(/&#38;/g, '&'),
  );
}

/** The hidden form token of a page's form. */
export function formToken(pageHtml: string): string {
  const m = /name="form_token" value="([^"]+)"/.exec(pageHtml);
  if (!m) throw new Error('the page has no form token');
  return m[1]!;
}

/** Opens a page and sends its form with `fields`, as a browser would. */
export async function submitForm(
  link: string,
  fields: Record<string, string>,
): ReturnType<typeof rawRequest> {
  const opened = await rawRequest(link);
  if (opened.status !== 200) return opened;
  return rawRequest(link, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded', origin: new URL(link).origin },
    body: new URLSearchParams({ form_token: formToken(opened.body), ...fields }).toString(),
  });
}

/** Opens an approval page and confirms it with an account, as a browser would. */
export function approve(link: string, account: string): ReturnType<typeof rawRequest> {
  return submitForm(link, { account });
}

/** A whole QR sign-in: create, approve on the page, poll. Returns the final poll record. */
export async function qrSignIn(
  cloud: TestCloud,
  client: TestClient,
  account: string,
): Promise<Record<string, any>> {
  const start = await client.record('auth_qr_create');
  const link = (await pendingLinks(cloud.service.baseUrl)).find((l) => l.includes(start.scene_id));
  if (!link) throw new Error('approval link not listed');
  await approve(link, account);
  return client.record('auth_qr_poll', { scene_id: start.scene_id });
}

/** Polls `check` until it returns a value that is not undefined (for state that changes on a timer). */
export async function eventually<T>(
  check: () => Promise<T | undefined>,
  limitMs = 10_000,
): Promise<T> {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error('condition not reached');
    await new Promise((r) => setTimeout(r, 20));
  }
}

/** One POST on a raw MCP session: the reply as it streams in. */
export interface RawReply {
  status: Promise<number>;
  /** The reply body received so far. */
  text(): string;
  /** The whole reply body, once the service has ended it. */
  done: Promise<string>;
  /** Drops the connection, as a client that gives up would. */
  drop(): void;
}

/**
 * An MCP session spoken over plain HTTP, so a test sees which reply carries which message
 * (the SDK client merges every reply stream into one).
 */
export async function rawMcpSession(url: string) {
  let sessionId: string | undefined;
  const post = (message: unknown): RawReply => {
    let body = '';
    let setStatus!: (s: number) => void;
    const status = new Promise<number>((r) => (setStatus = r));
    let req!: http.ClientRequest;
    const done = new Promise<string>((resolve) => {
      req = http.request(
        url,
        {
          method: 'POST',
          headers: {
            'content-type': 'application/json',
            accept: 'application/json, text/event-stream',
            'mcp-protocol-version': '2025-11-25',
            ...(sessionId ? { 'mcp-session-id': sessionId } : {}),
          },
        },
        (res) => {
          sessionId ??= res.headers['mcp-session-id'] as string | undefined;
          setStatus(res.statusCode ?? 0);
          res.setEncoding('utf8');
          res.on('data', (c: string) => (body += c));
          res.on('end', () => resolve(body));
          res.on('error', () => resolve(body));
          res.on('close', () => resolve(body));
        },
      );
      req.on('error', () => resolve(body));
      req.end(JSON.stringify(message));
    });
    return { status, text: () => body, done, drop: () => req.destroy() };
  };
  await post({
    jsonrpc: '2.0',
    id: 0,
    method: 'initialize',
    params: {
      protocolVersion: '2025-11-25',
      capabilities: {},
      clientInfo: { name: 'vantrel-pet-desktop', version: '0.1.0' },
    },
  }).done;
  await post({ jsonrpc: '2.0', method: 'notifications/initialized' }).done;
  return { post };
}

/** The JSON-RPC messages of an event-stream reply body. */
export function streamMessages(body: string): Record<string, any>[] {
  return body
    .split(/\r?\n/)
    .filter((l) => l.startsWith('data: '))
    .map((l) => JSON.parse(l.slice(6)));
}
