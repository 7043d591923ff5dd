import { readEventStream } from './event-stream';
import type { BufferedResponse } from './http-bridge';
import {
  isNotification,
  isRequest,
  isResultResponse,
  parseMessage,
  type JsonRpcMessage,
} from './messages';

/** What the transport needs of fetch: replies come back already read whole. */
export type McpFetch = (
  url: string,
  init: { method: string; headers: Record<string, string>; body?: string; signal: AbortSignal },
) => Promise<BufferedResponse>;

/** A failure of the HTTP exchange; `code` is the HTTP status, or -1. */
export class StreamableHttpError extends Error {
  override name = 'StreamableHttpError';
  constructor(
    readonly code: number,
    message: string,
  ) {
    super(`Streamable HTTP error: ${message}`);
  }
}

const DEFAULT_RETRY_MS = 1000;

/**
 * The Streamable HTTP transport of one MCP connection. Every message is one POST; whatever
 * the service sends arrives in the replies to those POSTs. No standing event stream is held
 * (the fetch answers GET with 405) and the session is never ended with a DELETE.
 */
export class StreamableHttpTransport {
  onmessage?: (message: JsonRpcMessage) => void;
  onerror?: (error: unknown) => void;
  onclose?: () => void;

  private readonly endpoint: URL;
  private readonly abort = new AbortController();
  private started = false;
  private closed = false;
  private session: string | undefined;
  private protocolVersion: string | undefined;
  private retryMs: number | undefined;
  private readonly resumptions = new Set<ReturnType<typeof setTimeout>>();

  constructor(
    endpoint: string | URL,
    private readonly fetch: McpFetch,
  ) {
    this.endpoint = new URL(endpoint);
  }

  /** The last "mcp-session-id" the service gave. */
  get sessionId(): string | undefined {
    return this.session;
  }

  async start(): Promise<void> {
    if (this.started) throw new Error('Transport already started');
    this.started = true;
  }

  setProtocolVersion(version: string): void {
    this.protocolVersion = version;
  }

  /**
   * Posts one message and handles the reply; failures also go to the error callback.
   * `cancel` ends this POST alone (closing the transport ends every POST).
   */
  async send(message: JsonRpcMessage, options: { cancel?: AbortSignal } = {}): Promise<void> {
    try {
      await this.post(message, options.cancel);
    } catch (error) {
      this.onerror?.(error);
      throw error;
    }
  }

  /** Cancels every POST in flight and any pending resumption; sends no DELETE. */
  async close(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    for (const timer of this.resumptions) clearTimeout(timer);
    this.resumptions.clear();
    this.abort.abort();
    this.onclose?.();
  }

  private headers(accept: string): Record<string, string> {
    const headers: Record<string, string> = { accept };
    if (this.session !== undefined) headers['mcp-session-id'] = this.session;
    if (this.protocolVersion !== undefined) headers['mcp-protocol-version'] = this.protocolVersion;
    return headers;
  }

  private async post(message: JsonRpcMessage, cancel: AbortSignal | undefined): Promise<void> {
    const reply = await this.withSignal(cancel, (signal) =>
      this.fetch(this.endpoint.href, {
        method: 'POST',
        headers: {
          ...this.headers('application/json, text/event-stream'),
          'content-type': 'application/json',
        },
        body: JSON.stringify(message),
        signal,
      }),
    );
    const session = reply.headers.get('mcp-session-id');
    if (session !== null) this.session = session;

    if (reply.status < 200 || reply.status > 299) {
      throw new StreamableHttpError(reply.status, `Error POSTing to endpoint: ${reply.body ?? ''}`);
    }
    if (reply.status === 202) {
      if (isNotification(message) && message.method === 'notifications/initialized') {
        void this.openEventStream();
      }
      return;
    }
    if (!isRequest(message)) return;

    const type = reply.headers.get('content-type');
    if (type?.includes('text/event-stream')) {
      this.readEvents(reply.body ?? '');
    } else if (type?.includes('application/json')) {
      const parsed: unknown = JSON.parse(reply.body ?? '');
      const messages = (Array.isArray(parsed) ? parsed : [parsed]).map(parseMessage);
      for (const received of messages) this.onmessage?.(received);
    } else {
      throw new StreamableHttpError(-1, `Unexpected content type: ${type}`);
    }
  }

  /** Runs `exchange` with a signal that fires at close or when `cancel` fires. */
  private async withSignal<T>(
    cancel: AbortSignal | undefined,
    exchange: (signal: AbortSignal) => Promise<T>,
  ): Promise<T> {
    if (!cancel) return exchange(this.abort.signal);
    const either = new AbortController();
    const abort = () => either.abort();
    if (this.abort.signal.aborted || cancel.aborted) abort();
    this.abort.signal.addEventListener('abort', abort);
    cancel.addEventListener('abort', abort);
    try {
      return await exchange(either.signal);
    } finally {
      this.abort.signal.removeEventListener('abort', abort);
      cancel.removeEventListener('abort', abort);
    }
  }

  private readEvents(body: string): void {
    const { events, retry } = readEventStream(body);
    if (retry !== undefined) this.retryMs = retry;
    let lastEventId: string | undefined;
    let answered = false;
    for (const event of events) {
      if (event.id) lastEventId = event.id;
      if (event.data === '' || (event.type !== undefined && event.type !== 'message')) continue;
      let received: JsonRpcMessage;
      try {
        received = parseMessage(JSON.parse(event.data));
      } catch (error) {
        this.onerror?.(error);
        continue;
      }
      answered ||= isResultResponse(received);
      this.onmessage?.(received);
    }
    if (!answered && lastEventId !== undefined && !this.closed)
      this.scheduleResumption(lastEventId);
  }

  private scheduleResumption(lastEventId: string): void {
    const timer = setTimeout(() => {
      this.resumptions.delete(timer);
      void this.openEventStream(lastEventId);
    }, this.retryMs ?? DEFAULT_RETRY_MS);
    this.resumptions.add(timer);
  }

  /**
   * Asks for the server-to-client event stream. The fetch answers 405 (no such stream), which
   * ends the attempt quietly; any other answer is reported, as this transport holds no stream.
   */
  private async openEventStream(lastEventId?: string): Promise<void> {
    const headers = this.headers('text/event-stream');
    if (lastEventId !== undefined) headers['last-event-id'] = lastEventId;
    try {
      const reply = await this.fetch(this.endpoint.href, {
        method: 'GET',
        headers,
        signal: this.abort.signal,
      });
      if (reply.status !== 405) {
        throw new StreamableHttpError(reply.status, 'Unexpected reply to the event stream request');
      }
    } catch (error) {
      this.onerror?.(error);
    }
  }
}
