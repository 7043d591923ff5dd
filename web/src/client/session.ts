import * as z from 'zod';
import {
  isNotification,
  isRequest,
  type JsonRpcMessage,
  type JsonRpcNotification,
  type JsonRpcRequest,
  type RequestId,
} from './messages';
import {
  initializeResult,
  readResourceResult,
  toolResult,
  type ReadResourceResult,
  type ToolResult,
} from './results';
import { validate } from './validate';

/** What the session needs of its transport (StreamableHttpTransport in the page). */
export interface SessionTransport {
  onmessage?: (message: JsonRpcMessage) => void;
  onerror?: (error: unknown) => void;
  onclose?: () => void;
  start(): Promise<void>;
  /** `cancel` ends the HTTP exchange that carries the message, if it still runs. */
  send(message: JsonRpcMessage, options?: { cancel?: AbortSignal }): Promise<void>;
  setProtocolVersion(version: string): void;
  close(): Promise<void>;
}

/** A JSON-RPC error, produced here or answered by the service. */
export class McpError extends Error {
  override name = 'McpError';
  constructor(
    readonly code: number,
    message: string,
    readonly data?: unknown,
  ) {
    super(`MCP error ${code}: ${message}`);
  }
}

export const CONNECTION_CLOSED = -32000;
export const REQUEST_TIMEOUT = -32001;
export const METHOD_NOT_FOUND = -32601;

export const CLIENT_INFO = { name: 'vantrel-pet-desktop', version: '0.1.0' } as const;
export const PROTOCOL_VERSION = '2025-11-25';
export const ACCEPTED_PROTOCOL_VERSIONS: readonly string[] = [
  '2025-11-25',
  '2025-06-18',
  '2025-03-26',
  '2024-11-05',
  '2024-10-07',
];
export const REQUEST_TIMEOUT_MS = 60000;

export interface SessionOptions {
  /** Time a request may wait for its response; 60000 ms unless given. */
  requestTimeoutMs?: number;
}

interface Pending {
  settle(response: { result: Record<string, unknown> } | { error: McpError }): void;
  fail(error: unknown): void;
  timer: ReturnType<typeof setTimeout>;
  /** Ends the request's own HTTP exchange when the request times out. */
  exchange: AbortController;
}

/** Opened once ('new' until `connect`), closed for good. */
type State = 'new' | 'opened' | 'closed';

const cancelledParams = z.looseObject({
  requestId: z.union([z.string(), z.int()]),
  reason: z.string().optional(),
});

/**
 * The client end of one MCP connection: handshake, numbered and timed requests, validated
 * responses, answers to the service's own requests, notification handlers. Never reopened.
 */
export class McpSession {
  /** Receives what belongs to no single request (stream problems, handler failures). */
  onerror?: (error: unknown) => void;
  serverCapabilities?: Record<string, unknown>;
  serverInfo?: { name: string; version: string };
  instructions?: string;

  private state: State = 'new';
  private transport: SessionTransport | undefined;
  private nextId = 0;
  private readonly timeoutMs: number;
  private readonly pending = new Map<number, Pending>();
  private readonly notificationHandlers = new Map<string, (params: unknown) => unknown>();
  /** The service's requests whose answer is not yet sent. */
  private readonly answering = new Map<RequestId, AbortController>();

  constructor(options: SessionOptions = {}) {
    this.timeoutMs = options.requestTimeoutMs ?? REQUEST_TIMEOUT_MS;
    this.setNotificationHandler('notifications/cancelled', cancelledParams, ({ requestId }) =>
      this.answering.get(requestId)?.abort(),
    );
  }

  /** Opens the session over `transport`; on failure the session is closed and the error raised. */
  async connect(transport: SessionTransport): Promise<void> {
    if (this.state !== 'new') throw new Error('Session already opened');
    this.state = 'opened';
    this.transport = transport;
    transport.onmessage = (message) => this.receive(message);
    transport.onerror = (error) => this.onerror?.(error);
    transport.onclose = () => this.shutDown();
    try {
      await transport.start();
      const result = await this.request(
        'initialize',
        { protocolVersion: PROTOCOL_VERSION, capabilities: {}, clientInfo: { ...CLIENT_INFO } },
        initializeResult,
      );
      if (!ACCEPTED_PROTOCOL_VERSIONS.includes(result.protocolVersion)) {
        throw new Error(`Server's protocol version is not supported: ${result.protocolVersion}`);
      }
      this.serverCapabilities = result.capabilities;
      this.serverInfo = result.serverInfo;
      this.instructions = result.instructions;
      transport.setProtocolVersion(result.protocolVersion);
      await this.notify('notifications/initialized');
    } catch (error) {
      // A close from outside while opening fails the open like any pending request.
      const failure = this.isClosed()
        ? new McpError(CONNECTION_CLOSED, 'Connection closed')
        : error;
      await this.close();
      throw failure;
    }
  }

  /** Calls a tool; a result flagged "isError" is returned, not raised. */
  callTool(name: string, args: Record<string, unknown>): Promise<ToolResult> {
    return this.request('tools/call', { name, arguments: args }, toolResult);
  }

  readResource(uri: string): Promise<ReadResourceResult> {
    return this.request('resources/read', { uri }, readResourceResult);
  }

  /**
   * Handles the notifications of `method` whose params fit `params`; replaces any earlier
   * handler. Handlers run after the message that carried the notification has been handled.
   */
  setNotificationHandler<T extends z.ZodType>(
    method: string,
    params: T,
    handler: (params: z.output<T>) => unknown,
  ): void {
    this.notificationHandlers.set(method, (value) => handler(validate(params, value, 'params')));
  }

  /** Closes the transport and fails every pending request; the session stays closed. */
  async close(): Promise<void> {
    const transport = this.transport;
    await transport?.close();
    this.shutDown();
  }

  /** The state may change while an await is pending. */
  private isClosed(): boolean {
    return this.state === 'closed';
  }

  private shutDown(): void {
    if (this.state === 'closed') return;
    this.state = 'closed';
    this.transport = undefined;
    for (const [id, pending] of this.pending) {
      this.pending.delete(id);
      clearTimeout(pending.timer);
      pending.fail(new McpError(CONNECTION_CLOSED, 'Connection closed'));
    }
    for (const answer of this.answering.values()) answer.abort();
    this.answering.clear();
  }

  private request<T extends z.ZodType>(
    method: string,
    params: Record<string, unknown>,
    form: T,
  ): Promise<z.output<T>> {
    const transport = this.transport;
    if (!transport) return Promise.reject(new Error('Not connected'));
    const id = this.nextId++;
    const exchange = new AbortController();
    return new Promise((resolve, reject) => {
      this.pending.set(id, {
        exchange,
        settle: (response) => {
          if ('error' in response) reject(response.error);
          else {
            try {
              resolve(validate(form, response.result, `${method} result`));
            } catch (error) {
              reject(error);
            }
          }
        },
        fail: reject,
        timer: setTimeout(() => this.timeOut(id), this.timeoutMs),
      });
      const message: JsonRpcMessage = { method, params, jsonrpc: '2.0', id };
      transport.send(message, { cancel: exchange.signal }).catch((error: unknown) => {
        const pending = this.pending.get(id);
        if (!pending) return;
        this.pending.delete(id);
        clearTimeout(pending.timer);
        reject(error);
      });
    });
  }

  private timeOut(id: number): void {
    const pending = this.pending.get(id);
    if (!pending) return;
    this.pending.delete(id);
    // A reply that has not ended by now (a stream the service never closes) would hold its
    // exchange open for good; a response arriving later would be dropped anyway.
    pending.exchange.abort();
    const error = new McpError(REQUEST_TIMEOUT, 'Request timed out', { timeout: this.timeoutMs });
    this.notify('notifications/cancelled', { requestId: id, reason: String(error) }).catch(
      (failure: unknown) => this.onerror?.(failure),
    );
    pending.fail(error);
  }

  private async notify(method: string, params?: Record<string, unknown>): Promise<void> {
    const transport = this.transport;
    if (!transport) throw new Error('Not connected');
    await transport.send(params ? { jsonrpc: '2.0', method, params } : { method, jsonrpc: '2.0' });
  }

  private receive(message: JsonRpcMessage): void {
    if (isRequest(message)) this.answer(message);
    else if (isNotification(message)) queueMicrotask(() => this.dispatch(message));
    else {
      const id = pendingId(message.id);
      const pending = id === undefined ? undefined : this.pending.get(id);
      if (id === undefined || !pending) return;
      this.pending.delete(id);
      clearTimeout(pending.timer);
      pending.settle(
        'error' in message
          ? { error: new McpError(message.error.code, message.error.message, message.error.data) }
          : { result: message.result },
      );
    }
  }

  /** Answers "ping" with an empty result and any other request with "Method not found". */
  private answer(request: JsonRpcRequest): void {
    const cancel = new AbortController();
    this.answering.set(request.id, cancel);
    Promise.resolve()
      .then((): JsonRpcMessage =>
        request.method === 'ping'
          ? { result: {}, jsonrpc: '2.0', id: request.id }
          : {
              jsonrpc: '2.0',
              id: request.id,
              error: { code: METHOD_NOT_FOUND, message: 'Method not found' },
            },
      )
      .then(async (answer) => {
        if (this.answering.get(request.id) === cancel) this.answering.delete(request.id);
        // A "notifications/cancelled" handled meanwhile, or a close, suppresses the answer.
        if (cancel.signal.aborted || !this.transport) return;
        await this.transport.send(answer);
      })
      .catch((error: unknown) => this.onerror?.(error));
  }

  private dispatch(notification: JsonRpcNotification): void {
    const handler = this.notificationHandlers.get(notification.method);
    if (!handler) return;
    const report = (error: unknown) =>
      this.onerror?.(new Error(`Uncaught error in notification handler: ${describe(error)}`));
    try {
      Promise.resolve(handler(notification.params)).catch(report);
    } catch (error) {
      report(error);
    }
  }
}

/** The pending request a response id names: text ids count when they spell the number. */
function pendingId(id: RequestId | undefined): number | undefined {
  if (typeof id === 'number') return id;
  return id !== undefined && /^(0|[1-9][0-9]*)$/.test(id) ? Number(id) : undefined;
}

function describe(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
