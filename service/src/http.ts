/** The HTTP side of both services: loopback only, /mcp for the MCP hub, and pages besides. */

import http from 'node:http';
import type { IncomingMessage, ServerResponse } from 'node:http';
import net from 'node:net';
import type { AddressInfo } from 'node:net';
import type { Logger } from './log.js';
import { errorText } from './log.js';
import type { McpHub } from './mcp.js';
import { sendJsonRpcError } from './mcp.js';

export const LOOPBACK_HOSTS = ['127.0.0.1', 'localhost', '::1'];

/** A number from 0 to 255 as written in an IPv4 address (no leading zeros, read as octal by URLs). */
const OCTET = '(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)';
const LOOPBACK_V4 = new RegExp(`^127\\.${OCTET}\\.${OCTET}\\.${OCTET}$`);

/** True for 127.0.0.0/8, ::1 and "localhost". */
export function isLoopbackHost(host: string): boolean {
  const h = host.replace(/^\[|\]$/g, '').toLowerCase();
  return h === 'localhost' || h === '::1' || LOOPBACK_V4.test(h);
}

/**
 * The host name of a Host header that is a plain host and port ("name", "name:port",
 * "[v6]:port"), lower-cased; undefined for anything else, such as a user part or a path.
 */
export function plainHostName(header: string): string | undefined {
  const m = /^(\[[0-9a-f:.]+\]|[a-z0-9.-]+)(?::(\d{1,5}))?$/i.exec(header);
  if (!m || (m[2] !== undefined && Number(m[2]) > 65535)) return undefined;
  return m[1]!.toLowerCase();
}

export class BodyTooLarge extends Error {
  constructor(readonly limit: number) {
    super(`request body is larger than ${limit} bytes`);
  }
}

/** Reads a request body, refusing anything larger than `limit` bytes. */
export function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const declared = Number(req.headers['content-length']);
    if (Number.isFinite(declared) && declared > limit) {
      req.resume();
      reject(new BodyTooLarge(limit));
      return;
    }
    const chunks: Buffer[] = [];
    let size = 0;
    let done = false;
    req.on('data', (chunk: Buffer) => {
      if (done) return;
      size += chunk.length;
      if (size > limit) {
        done = true;
        req.resume();
        reject(new BodyTooLarge(limit));
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => {
      if (!done) resolve(Buffer.concat(chunks));
    });
    req.on('error', (err) => {
      if (!done) reject(err);
      done = true;
    });
  });
}

/** Where a service listens and whom it answers: what both services take from their callers. */
export interface ListenOptions {
  /** A loopback address (default 127.0.0.1). */
  host?: string;
  /** 0 picks a free port. */
  port?: number;
  /** Extra host names accepted in the Host header (besides the loopback names). */
  allowedHosts?: string[];
  /** Extra origins accepted in the Origin header (besides loopback origins). */
  allowedOrigins?: string[];
  maxBodyBytes?: number;
}

/** The HTTP service's options from a caller's, with the defaults filled in. */
export function listenOptions(
  opts: ListenOptions,
  defaultPort: number,
): Pick<HttpServiceOptions, 'host' | 'port' | 'allowedHosts' | 'allowedOrigins' | 'maxBodyBytes'> {
  return {
    host: opts.host ?? '127.0.0.1',
    port: opts.port ?? defaultPort,
    allowedHosts: opts.allowedHosts,
    allowedOrigins: opts.allowedOrigins,
    maxBodyBytes: opts.maxBodyBytes,
  };
}

export type PageHandler = (req: IncomingMessage, res: ServerResponse, url: URL) => Promise<boolean>;

export interface HttpServiceOptions {
  host: string;
  port: number;
  /**
   * A listening socket passed by the service manager (socket activation): served instead of
   * binding host and port, once it proves to be a TCP socket on a loopback address.
   */
  fd?: number;
  /** Called with the server before it listens (to watch its connections from the first). */
  observe?: (server: http.Server) => void;
  hub: McpHub;
  logger: Logger;
  /** Web pages besides /mcp; answers false when it does not know the path. */
  pages?: PageHandler;
  /** Extra host names accepted in the Host header (besides the loopback names). */
  allowedHosts?: string[];
  /** Extra origins accepted in the Origin header (besides loopback origins). */
  allowedOrigins?: string[];
  maxBodyBytes?: number;
  /**
   * Settles once the service behind the port is ready (the port is taken first, so a port in
   * use fails before anything else starts); requests wait for it, and get 503 if it fails.
   */
  ready?: Promise<unknown>;
}

export interface HttpService {
  server: http.Server;
  /** Base address, e.g. http://127.0.0.1:18790 */
  baseUrl: string;
  /** MCP endpoint, e.g. http://127.0.0.1:18790/mcp */
  mcpUrl: string;
  port: number;
  close(): Promise<void>;
}

/**
 * Starts the HTTP server: /mcp for MCP (POST and DELETE; GET is answered 405 because
 * everything travels in the replies to POSTs), plus optional pages. Listens on loopback
 * only and refuses foreign Host and Origin headers (DNS-rebinding protection).
 */
export async function startHttpService(opts: HttpServiceOptions): Promise<HttpService> {
  if (!isLoopbackHost(opts.host)) {
    throw new Error(
      `refusing to listen on ${opts.host}: only loopback addresses (127.0.0.1, localhost, ::1) are allowed`,
    );
  }
  const handle = requestHandler(opts);
  const server = http.createServer((req, res) => {
    handle(req, res).catch((err) => {
      opts.logger.error(`${req.method} ${req.url?.split('?')[0]} failed: ${errorText(err)}`);
      if (!res.headersSent) sendJsonRpcError(res, 500, -32603, 'Internal error');
      else res.end();
    });
  });
  server.requestTimeout = 5 * 60_000;
  server.headersTimeout = 30_000;
  opts.observe?.(server);

  if (opts.fd === undefined) await listenOnPort(server, opts.host, opts.port);
  else await listenOnPassedSocket(server, opts.fd);

  const address = server.address() as AddressInfo;
  const port = address.port;
  const host = opts.fd === undefined ? opts.host : address.address;
  const hostPart = host.includes(':') ? `[${host}]` : host;
  const baseUrl = `http://${hostPart}:${port}`;
  return {
    server,
    baseUrl,
    mcpUrl: `${baseUrl}/mcp`,
    port,
    async close() {
      // No new connections from here on: with socket activation they wait on the socket for
      // the next start of the service.
      const closed = new Promise<void>((resolve) => server.close(() => resolve()));
      await opts.hub.close();
      server.closeAllConnections();
      await closed;
    },
  };
}

/** Every request: admitted or refused, then /mcp, the pages, or 404. */
function requestHandler(
  opts: HttpServiceOptions,
): (req: IncomingMessage, res: ServerResponse) => Promise<void> {
  const peers = new AllowedPeers(opts.allowedHosts ?? [], opts.allowedOrigins ?? []);
  const maxBody = opts.maxBodyBytes ?? 1_000_000;
  return async (req, res) => {
    res.setHeader('x-content-type-options', 'nosniff');
    if (!(await admitted(req, res, peers, opts.ready))) return;
    const url = requestUrl(req);
    if (!url) {
      req.resume();
      sendJsonRpcError(res, 400, -32000, 'Bad Request: the request target is not a valid URL');
      return;
    }
    if (url.pathname === '/mcp') {
      await serveMcp(req, res, opts.hub, maxBody);
      return;
    }
    if (opts.pages && (await opts.pages(req, res, url))) return;
    req.resume();
    res.writeHead(404, { 'content-type': 'text/plain; charset=utf-8' });
    res.end('Not found\n');
  };
}

/** The URL a request asks for; undefined when its target is none (such as "http://[/x"). */
function requestUrl(req: IncomingMessage): URL | undefined {
  try {
    return new URL(req.url ?? '/', `http://${req.headers.host}`);
  } catch {
    return undefined;
  }
}

/** The Host and Origin headers the service answers besides its own loopback ones. */
class AllowedPeers {
  private readonly hosts: Set<string>;
  private readonly origins: Set<string>;

  constructor(hosts: string[], origins: string[]) {
    this.hosts = new Set(hosts.map((h) => h.toLowerCase()));
    this.origins = new Set(origins.map((o) => o.toLowerCase().replace(/\/+$/, '')));
  }

  hostAllowed(header: string | undefined): boolean {
    const hostname = header ? plainHostName(header) : undefined;
    if (hostname === undefined) return false;
    return isLoopbackHost(hostname) || this.hosts.has(hostname);
  }

  originAllowed(header: string | undefined): boolean {
    if (header === undefined) return true; // native clients send none
    if (this.origins.has(header.toLowerCase())) return true;
    try {
      const url = new URL(header);
      return (
        (url.protocol === 'http:' || url.protocol === 'https:') && isLoopbackHost(url.hostname)
      );
    } catch {
      return false;
    }
  }
}

/**
 * A request is answered when its Host and Origin are allowed, once the service behind the port
 * is ready. Otherwise this answers the refusal and says false.
 */
async function admitted(
  req: IncomingMessage,
  res: ServerResponse,
  peers: AllowedPeers,
  ready: Promise<unknown> | undefined,
): Promise<boolean> {
  const refuse = (status: number, message: string) => {
    req.resume();
    sendJsonRpcError(res, status, -32000, message);
    return false;
  };
  // Node.js keeps the first of several Host headers; a proxy may go by another.
  if (req.rawHeaders.filter((name, i) => i % 2 === 0 && name.toLowerCase() === 'host').length > 1)
    return refuse(400, 'Bad Request: more than one Host header');
  if (!peers.hostAllowed(req.headers.host))
    return refuse(403, `Forbidden: Host "${String(req.headers.host ?? '')}" is not allowed`);
  const origin = req.headers.origin;
  if (!peers.originAllowed(typeof origin === 'string' ? origin : undefined))
    return refuse(403, `Forbidden: Origin "${String(origin)}" is not allowed`);
  if (ready) {
    try {
      await ready;
    } catch {
      return refuse(503, 'Service is not available');
    }
  }
  return true;
}

/** /mcp: POST carries the messages, DELETE ends a session, anything else is refused. */
async function serveMcp(
  req: IncomingMessage,
  res: ServerResponse,
  hub: McpHub,
  maxBody: number,
): Promise<void> {
  if (req.method === 'POST') {
    let body: unknown;
    try {
      const raw = await readBody(req, maxBody);
      body = JSON.parse(raw.toString('utf8'));
    } catch (err) {
      if (err instanceof BodyTooLarge)
        sendJsonRpcError(res, 413, -32000, `Payload Too Large: ${err.message}`);
      else sendJsonRpcError(res, 400, -32700, 'Parse error: Invalid JSON');
      return;
    }
    await hub.handlePost(req, res, body);
    return;
  }
  if (req.method === 'DELETE') {
    await hub.handleDelete(req, res);
    return;
  }
  req.resume();
  res.setHeader('allow', 'POST, DELETE');
  sendJsonRpcError(
    res,
    405,
    -32000,
    'Method Not Allowed: this service has no standalone event stream; messages arrive in the replies to POST requests',
  );
}

/** Binds host and port; a port in use gets a clear message. */
function listenOnPort(server: http.Server, host: string, port: number): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const onError = (err: NodeJS.ErrnoException) => {
      server.off('listening', onListening);
      if (err.code === 'EADDRINUSE') {
        reject(
          new Error(
            `port ${port} on ${host} is already in use (is another vantrel-pet service running?)`,
          ),
        );
      } else {
        reject(err);
      }
    };
    const onListening = () => {
      server.off('error', onError);
      resolve();
    };
    server.once('error', onError);
    server.once('listening', onListening);
    server.listen(port, host);
  });
}

/**
 * Serves a listening socket that the service manager passed as descriptor `fd`. It must be a
 * TCP socket on a loopback address, as one bound by hand would be. The address is read before
 * the socket listens: listening on a socket bound nowhere would bind it to every address.
 */
async function listenOnPassedSocket(server: http.Server, fd: number): Promise<void> {
  const cannot = (err: unknown) =>
    new Error(`cannot listen on the socket passed as descriptor ${fd}: ${errorText(err)}`);
  let socket: net.Socket;
  try {
    socket = new net.Socket({ fd, readable: false, writable: false });
  } catch (err) {
    throw cannot(err);
  }
  const address = socket.address() as Partial<AddressInfo>;
  if (typeof address.address !== 'string' || !isLoopbackHost(address.address)) {
    socket.destroy();
    throw new Error(
      `refusing the socket passed as descriptor ${fd} (${JSON.stringify(address)}): only TCP sockets on loopback addresses (127.0.0.1, ::1) are allowed`,
    );
  }
  await new Promise<void>((resolve, reject) => {
    const onError = (err: NodeJS.ErrnoException) => {
      server.off('listening', onListening);
      reject(cannot(err));
    };
    const onListening = () => {
      server.off('error', onError);
      resolve();
    };
    server.once('error', onError);
    server.once('listening', onListening);
    server.listen(socket);
  });
}
