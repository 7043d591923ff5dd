import { call } from './bridge';

// Raw operations of the host's native HTTP facility. Bytes cross the bridge as
// base64 text both ways. A body piece is the piece followed by one flag byte 0,
// or the single byte 1 at the end of the body.
//
// A request crosses the bridge once: starting it only gives it this page's
// number, and sending hands the host the whole request under that number
// (`http.fetch`), which the host answers with the head. Until then the number
// is what a cancel names.

export interface HttpRequest {
  method: string;
  url: string;
  headers: [string, string][];
  /** base64 of the body bytes, or null for none */
  body: string | null;
}

export interface HttpResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

function fromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** What the host answers to a send: the head, with the body bytes that came with it. */
interface HeadAnswer extends HttpResponseHead {
  body?: string;
  end?: boolean;
}

function withFlag(bytes: Uint8Array, flag: number): Uint8Array {
  const piece = new Uint8Array(bytes.length + 1);
  piece.set(bytes);
  piece[bytes.length] = flag;
  return piece;
}

type HostCall = <T>(operation: string, args: Record<string, unknown>) => Promise<T>;

export interface SendOptions {
  /** The host answers once the whole body is there (or a megabyte of it), with the head. */
  wholeBody?: boolean;
}

/**
 * The host's HTTP operations for this page. Body bytes that come with the head are kept here
 * until read; an entry lives until its body has been read to the end or cancelled.
 */
export function createHostHttp(host: HostCall) {
  /** Requests started and not yet sent, by this page's number for them. */
  const unsent = new Map<number, HttpRequest>();
  let lastRequest = 0;
  /** Body bytes that arrived with the head, by body handle: read before asking the host. */
  const early = new Map<number, { piece: Uint8Array | null; end: boolean }>();

  function start(request: HttpRequest): Promise<number> {
    unsent.set(++lastRequest, request);
    return Promise.resolve(lastRequest);
  }

  async function send(rid: number, options: SendOptions = {}): Promise<HttpResponseHead> {
    const request = unsent.get(rid);
    if (!request) throw new Error(`unknown request handle ${rid}`);
    unsent.delete(rid);
    const { body, end, ...head } = await host<HeadAnswer>('http.fetch', {
      ...request,
      rid,
      whole: options.wholeBody === true,
    });
    if (body || end)
      early.set(head.rid, { piece: body ? fromBase64(body) : null, end: end === true });
    return head;
  }

  async function readBody(rid: number): Promise<Uint8Array> {
    const first = early.get(rid);
    if (first?.piece) {
      const piece = first.piece;
      first.piece = null;
      if (!first.end) early.delete(rid);
      return withFlag(piece, 0);
    }
    if (first) {
      early.delete(rid);
      return Uint8Array.of(1);
    }
    return fromBase64(await host<string>('http.fetch_read_body', { rid }));
  }

  /** Releases a body that will not be read (further); the host is asked only if it holds it. */
  async function cancelBody(rid: number): Promise<null> {
    const first = early.get(rid);
    early.delete(rid);
    if (first?.end) return null;
    return host<null>('http.fetch_cancel_body', { rid });
  }

  /** Cancels a request: one not sent yet goes here, one that waits for its head in the host. */
  async function cancel(rid: number): Promise<null> {
    if (unsent.delete(rid)) return null;
    return host<null>('http.fetch_cancel', { rid });
  }

  return {
    start,
    send,
    readBody,
    cancel,
    cancelBody,
    /** How many bodies this page holds bytes of, waiting to be read or cancelled. */
    heldBodies: () => early.size,
  };
}

export const http = createHostHttp(call);
