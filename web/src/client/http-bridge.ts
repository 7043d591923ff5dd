import { http, type HttpRequest, type HttpResponseHead, type SendOptions } from '../host/http';

// The page-side half of the path by which every pet service request leaves the computer
// through the host's native HTTP facility.

/** The five operations of the host's native HTTP facility. */
export interface HostHttp {
  start(request: HttpRequest): Promise<number>;
  send(rid: number, options?: SendOptions): Promise<HttpResponseHead>;
  readBody(rid: number): Promise<Uint8Array>;
  cancel(rid: number): Promise<unknown>;
  cancelBody(rid: number): Promise<unknown>;
}

/** A response whose body is streamed (a web platform Response also has this shape). */
export interface StreamingResponse {
  readonly status: number;
  readonly statusText: string;
  readonly url: string;
  readonly headers: Headers;
  readonly body: ReadableStream<Uint8Array> | null;
}

/** A response whose body has been read whole and decoded as UTF-8. */
export interface BufferedResponse {
  readonly status: number;
  readonly headers: Headers;
  /** null for the statuses without a body and for the local 405 */
  readonly body: string | null;
}

export type StreamingFetch = (input: string, init?: RequestInit) => Promise<StreamingResponse>;
export type BufferedFetch = (
  input: string | URL | Request,
  init?: RequestInit,
) => Promise<BufferedResponse>;

const BODYLESS_STATUSES = new Set([101, 103, 204, 205, 304]);
const CANCELLED = 'Request cancelled';

function ignore(): void {}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let at = 0; at < bytes.length; at += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  }
  return btoa(binary);
}

/**
 * A fetch that hands each request to `host` and streams the reply body from it. With
 * `wholeBody` the host holds the head until the body has ended (for callers that read it whole).
 */
export function createHostFetch(host: HostHttp, options: SendOptions = {}): StreamingFetch {
  return async (input, init = {}) => {
    const signal = init.signal ?? undefined;
    if (signal?.aborted) throw new Error(CANCELLED);
    const headers = new Headers(init.headers);
    const request = new Request(input, { method: init.method, headers, body: init.body });
    const body = new Uint8Array(await request.arrayBuffer());
    // Brings in what the platform derives, such as the content type of a text body.
    for (const [name, value] of request.headers) if (!headers.has(name)) headers.set(name, value);
    if (signal?.aborted) throw new Error(CANCELLED);

    const rid = await host.start({
      method: request.method,
      url: request.url,
      headers: [...headers],
      body: body.length > 0 ? toBase64(body) : null,
    });
    const cancelRequest = () => void host.cancel(rid).catch(ignore);
    if (signal?.aborted) {
      cancelRequest();
      throw new Error(CANCELLED);
    }
    signal?.addEventListener('abort', cancelRequest);
    let head: HttpResponseHead;
    try {
      head = await host.send(rid, options);
    } finally {
      signal?.removeEventListener('abort', cancelRequest);
    }

    const replyHeaders = new Headers();
    for (const [name, value] of head.headers) replyHeaders.append(name, value);
    const bodyless = BODYLESS_STATUSES.has(head.status);
    // No body is offered for these statuses, so nothing will ever read or cancel it.
    if (bodyless) void host.cancelBody(head.rid).catch(ignore);
    return {
      status: head.status,
      statusText: head.statusText,
      url: head.url,
      headers: replyHeaders,
      body: bodyless ? null : bodyStream(host, head.rid, signal),
    };
  };
}

/**
 * The reply body, read from the host one piece at a time. Each piece ends with a flag byte:
 * 0 for a piece of the body, 1 (sent alone) for its end.
 */
function bodyStream(
  host: HostHttp,
  rid: number,
  signal: AbortSignal | undefined,
): ReadableStream<Uint8Array> {
  let finished = false;
  let abandon: (error: unknown) => void = ignore;
  const finish = () => {
    finished = true;
    signal?.removeEventListener('abort', onAbort);
  };
  const onAbort = () => abandon(new Error(CANCELLED));

  return new ReadableStream<Uint8Array>({
    start(controller) {
      abandon = (error) => {
        if (finished) return;
        finish();
        controller.error(error);
        void host.cancelBody(rid).catch(ignore);
      };
      if (signal?.aborted) onAbort();
      else signal?.addEventListener('abort', onAbort);
    },
    async pull(controller) {
      while (!finished) {
        let piece: Uint8Array;
        try {
          piece = await host.readBody(rid);
        } catch (error) {
          abandon(error);
          return;
        }
        if (finished) return;
        if (piece[piece.length - 1] === 1) {
          finish();
          controller.close();
          return;
        }
        if (piece.length > 1) {
          controller.enqueue(piece.subarray(0, -1));
          return;
        }
      }
    },
    cancel() {
      if (finished) return;
      finish();
      void host.cancelBody(rid).catch(ignore);
    },
  });
}

/**
 * The most bytes of one reply body that `mcpFetch` holds. The pet service's replies are a few
 * kilobytes; a body that grows past this is cancelled and the request fails.
 */
export const MAX_REPLY_BYTES = 1024 * 1024;

/** A reply body larger than the bridge holds. */
export class ReplyTooLargeError extends Error {
  override name = 'ReplyTooLargeError';
  constructor(readonly limit: number) {
    super(`Reply too large: the body exceeds ${limit} bytes`);
  }
}

async function readText(body: ReadableStream<Uint8Array> | null, limit: number): Promise<string> {
  if (!body) return '';
  // Invalid sequences become U+FFFD; a leading byte-order mark is dropped.
  const decoder = new TextDecoder();
  const reader = body.getReader();
  let text = '';
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return text + decoder.decode();
    size += value.length;
    if (size > limit) {
      await reader.cancel().catch(ignore);
      throw new ReplyTooLargeError(limit);
    }
    text += decoder.decode(value, { stream: true });
  }
}

function urlOf(input: string | URL | Request): string {
  if (typeof input === 'string') return input;
  return input instanceof URL ? input.href : input.url;
}

/**
 * Wraps a streaming fetch for the MCP transport: every GET is answered here with 405 (the
 * transport then knows there is no server-to-client stream), every other request is sent
 * and its whole reply read (up to `limit` bytes) before it is handed back.
 */
export function bufferedFetch(fetch: StreamingFetch, limit = MAX_REPLY_BYTES): BufferedFetch {
  return async (input, init = {}) => {
    if (!init.method || init.method.toUpperCase() === 'GET') {
      return { status: 405, headers: new Headers(), body: null };
    }
    const reply = await fetch(urlOf(input), init);
    const headers = new Headers(reply.headers);
    const text = await readText(reply.body, limit);
    return {
      status: reply.status,
      headers,
      body: BODYLESS_STATUSES.has(reply.status) ? null : text,
    };
  };
}

/** Fetch through the host's native HTTP facility. */
export const hostFetch: StreamingFetch = createHostFetch(http);

/** The fetch the page's MCP transport uses; it reads every reply whole. */
export const mcpFetch: BufferedFetch = bufferedFetch(createHostFetch(http, { wholeBody: true }));
