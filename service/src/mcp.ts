/** The MCP hub: one server per session, the state resource, and announcements in reply streams. */

// First: the SDK's server needs the global Web Crypto, missing on Node.js 18.
import './web-crypto.js';
import { randomUUID } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import type { JSONRPCMessage, RequestId } from '@modelcontextprotocol/sdk/types.js';
import type { JsonSchemaType, jsonSchemaValidator } from '@modelcontextprotocol/sdk/validation';
import { AjvJsonSchemaValidator } from '@modelcontextprotocol/sdk/validation/ajv';
import {
  CallToolRequestSchema,
  CancelledNotificationSchema,
  ErrorCode,
  ListResourceTemplatesRequestSchema,
  ListResourcesRequestSchema,
  ListToolsRequestSchema,
  McpError,
  ReadResourceRequestSchema,
  isInitializeRequest,
  isJSONRPCErrorResponse,
  isJSONRPCRequest,
  isJSONRPCResultResponse,
} from '@modelcontextprotocol/sdk/types.js';
import { z } from 'zod';
import { SERVICE_VERSION } from './defaults.js';
import type { Logger } from './log.js';
import type { PetBackend, ToolContext } from './pet-tools.js';
import { PET_TOOLS, STATE_URI, runTool } from './pet-tools.js';

export const SERVICE_NAME = 'vantrel-pet';

// ---- sessions --------------------------------------------------------------------------

interface Session {
  id: string;
  transport: StreamableHTTPServerTransport;
  server: McpServer;
  /** The pet last subscribed with pet_subscribe on this session. */
  petId?: string;
  /** A state announcement waits for the session's next request. */
  pending: boolean;
  /**
   * Requests whose replies are still open, oldest first: an announcement goes into the
   * newest of them at once.
   */
  inflight: Set<RequestId>;
  /** For each request under way, the ids of all requests that came in the same POST. */
  postOf: Map<RequestId, RequestId[]>;
  lastSeen: number;
}

/** Requests whose params the SDK would reject with a raw schema dump: checked up front. */
const PARAM_SCHEMAS: Record<string, z.ZodType> = {
  'tools/call': CallToolRequestSchema,
  'resources/read': ReadResourceRequestSchema,
  'tools/list': ListToolsRequestSchema,
  'resources/list': ListResourcesRequestSchema,
  'resources/templates/list': ListResourceTemplatesRequestSchema,
};

/** A short reason why a request's params do not fit its method, or undefined when they do. */
export function paramsProblem(message: { method: string; params?: unknown }): string | undefined {
  const schema = PARAM_SCHEMAS[message.method];
  if (!schema) return undefined;
  const checked = schema.safeParse(message);
  if (checked.success) return undefined;
  const issue = checked.error.issues[0]!;
  const where = issue.path.map(String).join('.') || 'request';
  return `Invalid params for ${message.method}: "${where}": ${issue.message.replace(/^Invalid input: /, '')}`;
}

function requestIds(body: unknown): RequestId[] {
  const messages = Array.isArray(body) ? body : [body];
  return messages.filter((m) => isJSONRPCRequest(m)).map((m) => (m as { id: RequestId }).id);
}

export interface McpHubOptions {
  backend: PetBackend;
  logger: Logger;
  /** Sessions idle this long are closed (the desktop never ends its sessions). */
  sessionIdleMs?: number;
  maxSessions?: number;
  instructions?: string;
}

/**
 * The MCP side of the service: one McpServer per session over the stateful Streamable HTTP
 * transport, the nine tools, the state resource, and state announcements.
 *
 * The desktop client never holds the standalone GET stream, so an announcement
 * ("notifications/resources/updated" for pet://current/state) is written into the reply
 * stream of a request on the subscribed session: at once when one of its requests is under
 * way, otherwise at the start of its next request.
 */
export class McpHub {
  private readonly sessions = new Map<string, Session>();
  private readonly sweeper: NodeJS.Timeout;
  private closed = false;
  /**
   * The JSON Schema checks of the SDK's elicitation, which this service never sends: Ajv is set
   * up at their first use, not for every session (a cost on each session's first request).
   */
  private ajv: AjvJsonSchemaValidator | undefined;
  private readonly schemaValidator: jsonSchemaValidator = {
    getValidator: <T>(schema: JsonSchemaType) =>
      (this.ajv ??= new AjvJsonSchemaValidator()).getValidator<T>(schema),
  };

  constructor(private readonly opts: McpHubOptions) {
    this.sweeper = setInterval(() => this.sweep(), 60_000);
    this.sweeper.unref();
  }

  get sessionCount(): number {
    return this.sessions.size;
  }

  /** Called whenever a pet's state changed: announce it to every session subscribed to it. */
  petChanged(petId: string): void {
    for (const session of this.sessions.values()) {
      if (session.petId !== petId) continue;
      const requestId = [...session.inflight].at(-1);
      if (requestId === undefined) {
        session.pending = true;
      } else {
        this.announce(session, requestId);
      }
    }
  }

  private announce(session: Session, requestId: RequestId): void {
    session.pending = false;
    const message: JSONRPCMessage = {
      jsonrpc: '2.0',
      method: 'notifications/resources/updated',
      params: { uri: STATE_URI },
    };
    session.transport.send(message, { relatedRequestId: requestId }).catch(() => {
      // The reply stream went away; try again with the next request.
      session.pending = true;
    });
  }

  /** Handles a POST to /mcp whose body has already been read and parsed. */
  async handlePost(req: IncomingMessage, res: ServerResponse, body: unknown): Promise<void> {
    // The transport would take an empty batch for one without requests and answer 202; it is
    // no valid JSON-RPC message, so it gets the single Invalid Request error JSON-RPC asks for.
    if (Array.isArray(body) && body.length === 0) {
      sendJsonRpcError(res, 400, -32600, 'Invalid Request: Batch must not be empty');
      return;
    }
    const sessionId = req.headers['mcp-session-id'];
    if (typeof sessionId === 'string') {
      const session = this.sessions.get(sessionId);
      if (!session) {
        sendJsonRpcError(res, 404, -32001, 'Session not found');
        return;
      }
      session.lastSeen = Date.now();
      // A reply that closes (answered, cancelled or dropped by the client) can carry nothing more.
      const ids = requestIds(body);
      for (const id of ids) session.postOf.set(id, ids);
      res.once('close', () => {
        for (const id of ids) this.settled(session, id);
      });
      await session.transport.handleRequest(req, res, body);
      return;
    }
    if (!isInitializeRequest(body)) {
      sendJsonRpcError(res, 400, -32000, 'Bad Request: No valid session ID provided');
      return;
    }
    if (this.closed) {
      sendJsonRpcError(res, 503, -32000, 'Service is shutting down');
      return;
    }
    const session = await this.openSession();
    await session.transport.handleRequest(req, res, body);
  }

  /** Handles DELETE /mcp: ends the session. */
  async handleDelete(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const sessionId = req.headers['mcp-session-id'];
    const session = typeof sessionId === 'string' ? this.sessions.get(sessionId) : undefined;
    if (!session) {
      sendJsonRpcError(
        res,
        typeof sessionId === 'string' ? 404 : 400,
        -32000,
        'No valid session ID provided',
      );
      return;
    }
    await session.transport.handleRequest(req, res);
  }

  private settled(session: Session, requestId: RequestId): void {
    session.inflight.delete(requestId);
    session.postOf.delete(requestId);
  }

  /**
   * The client gave up on a request: it gets no answer, so its reply stream is ended (once
   * no other request of the same POST is still under way) and no announcement goes there.
   */
  private cancelled(session: Session, requestId: RequestId): void {
    if (!session.inflight.has(requestId)) return;
    const siblings = session.postOf.get(requestId) ?? [requestId];
    this.settled(session, requestId);
    if (siblings.every((id) => !session.inflight.has(id))) {
      session.transport.closeSSEStream(requestId);
    }
  }

  private async openSession(): Promise<Session> {
    const session = {
      pending: false,
      inflight: new Set<RequestId>(),
      postOf: new Map<RequestId, RequestId[]>(),
      lastSeen: Date.now(),
    } as Session;
    const transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: () => randomUUID(),
      onsessioninitialized: (id) => {
        session.id = id;
        this.sessions.set(id, session);
        this.limitSessions(session);
      },
    });
    const server = this.createServer(session);
    session.transport = transport;
    session.server = server;
    transport.onclose = () => {
      if (session.id) this.sessions.delete(session.id);
    };
    await server.connect(transport);

    // Track requests under way, and deliver a waiting announcement as soon as a request
    // arrives (ahead of its response, inside its reply stream).
    const deliver = transport.onmessage;
    const send = transport.send.bind(transport);
    transport.onmessage = (message, extra) => {
      if (isJSONRPCRequest(message)) {
        session.lastSeen = Date.now();
        const problem = paramsProblem(message);
        if (problem) {
          send({
            jsonrpc: '2.0',
            id: message.id,
            error: { code: ErrorCode.InvalidParams, message: problem },
          }).catch(() => undefined);
          return;
        }
        session.inflight.add(message.id);
        if (session.pending) this.announce(session, message.id);
      } else {
        const cancel = CancelledNotificationSchema.safeParse(message);
        if (cancel.success && cancel.data.params.requestId !== undefined) {
          this.cancelled(session, cancel.data.params.requestId);
        }
      }
      deliver?.(message, extra);
    };
    transport.send = async (message, options) => {
      if (isJSONRPCResultResponse(message) || isJSONRPCErrorResponse(message)) {
        if (message.id !== undefined) this.settled(session, message.id);
      }
      return send(message, options);
    };
    return session;
  }

  private createServer(session: Session): McpServer {
    const { backend, logger } = this.opts;
    const server = new McpServer(
      { name: SERVICE_NAME, version: SERVICE_VERSION },
      {
        capabilities: { resources: {}, tools: {} },
        instructions: this.opts.instructions,
        jsonSchemaValidator: this.schemaValidator,
      },
    );
    const ctx: ToolContext = {
      backend,
      follow: (petId) => {
        session.petId = petId;
        session.pending = false;
      },
    };
    for (const tool of PET_TOOLS) {
      const { description, inputSchema } = tool;
      server.registerTool(tool.name, { description, inputSchema }, (args) =>
        runTool(tool, args, ctx, logger),
      );
    }
    server.registerResource(
      'pet-state',
      STATE_URI,
      {
        title: 'Current pet state',
        description: 'The state of the pet last subscribed with pet_subscribe on this session.',
        mimeType: 'application/json',
      },
      async (uri) => {
        const pet = session.petId === undefined ? undefined : backend.livePet(session.petId);
        if (!pet) {
          throw new McpError(
            ErrorCode.InvalidRequest,
            'No pet is subscribed on this session: call pet_subscribe first',
          );
        }
        return {
          contents: [
            { uri: uri.href, mimeType: 'application/json', text: JSON.stringify(pet.state()) },
          ],
        };
      },
    );
    return server;
  }

  /**
   * Above the limit, closes the sessions least worth keeping: those that follow no pet
   * before those that do (a desktop's sessions), the least recently seen first, never the
   * session just opened.
   */
  private limitSessions(opened: Session): void {
    const max = this.opts.maxSessions ?? 1000;
    if (this.sessions.size <= max) return;
    const rank = (s: Session) => (s.petId === undefined ? 0 : 1);
    const candidates = [...this.sessions.values()]
      .filter((s) => s !== opened)
      .sort((a, b) => rank(a) - rank(b) || a.lastSeen - b.lastSeen);
    for (const s of candidates.slice(0, this.sessions.size - max)) void this.closeSession(s);
  }

  private sweep(): void {
    const idle = this.opts.sessionIdleMs ?? 24 * 3600_000;
    const now = Date.now();
    for (const s of this.sessions.values()) {
      if (now - s.lastSeen > idle && s.inflight.size === 0) void this.closeSession(s);
    }
  }

  private async closeSession(s: Session): Promise<void> {
    this.sessions.delete(s.id);
    try {
      await s.server.close();
    } catch {
      // already closed
    }
  }

  async close(): Promise<void> {
    this.closed = true;
    clearInterval(this.sweeper);
    await Promise.all([...this.sessions.values()].map((s) => this.closeSession(s)));
  }
}

export function sendJsonRpcError(
  res: ServerResponse,
  status: number,
  code: number,
  message: string,
): void {
  if (res.headersSent) {
    res.end();
    return;
  }
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(JSON.stringify({ jsonrpc: '2.0', error: { code, message }, id: null }));
}
