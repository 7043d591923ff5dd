import { describe, expect, it } from 'vitest';
import type { HttpRequest, HttpResponseHead, SendOptions } from '../host/http';
import { bufferedFetch, createHostFetch, type HostHttp } from './http-bridge';

const encoder = new TextEncoder();
const END = Uint8Array.of(1);

/** A body piece as the host sends it: the bytes and the flag 0. */
function piece(content: string | number[]): Uint8Array {
  const bytes = typeof content === 'string' ? encoder.encode(content) : Uint8Array.from(content);
  return Uint8Array.of(...bytes, 0);
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

interface Script {
  status?: number;
  headers?: [string, string][];
  pieces?: Uint8Array[];
  start?: () => Promise<number>;
  send?: () => Promise<HttpResponseHead>;
  readBody?: () => Promise<Uint8Array>;
}

/** A host HTTP facility that answers from a script and records what the page asked. */
function fakeHost(script: Script = {}) {
  const seen = {
    started: [] as HttpRequest[],
    sendOptions: [] as (SendOptions | undefined)[],
    cancelled: [] as number[],
    bodiesCancelled: [] as number[],
  };
  let pieces: Uint8Array[] = [];
  const host: HostHttp = {
    async start(request) {
      seen.started.push(request);
      return script.start ? script.start() : 11;
    },
    async send(rid, options) {
      seen.sendOptions.push(options);
      pieces = [...(script.pieces ?? [piece('ok')]), END];
      if (script.send) return script.send();
      return {
        status: script.status ?? 200,
        statusText: 'OK',
        url: seen.started[0]?.url ?? '',
        headers: script.headers ?? [],
        rid: rid + 100,
      };
    },
    async readBody() {
      if (script.readBody) return script.readBody();
      const next = pieces.shift();
      if (!next) throw new Error('body already read');
      return next;
    },
    async cancel(rid) {
      seen.cancelled.push(rid);
      return null;
    },
    async cancelBody(rid) {
      seen.bodiesCancelled.push(rid);
      return null;
    },
  };
  return { host, seen };
}

const URL_TEXT = 'http://127.0.0.1:18790/mcp';

describe('mcpFetch', () => {
  it.each([
    ['no options', undefined],
    ['no method', { body: 'x' }],
    ['GET', { method: 'GET' }],
  ])('answers %s locally with 405, no headers, no body', async (_, init) => {
    const { host, seen } = fakeHost();
    const reply = await bufferedFetch(createHostFetch(host))(URL_TEXT, init);
    expect(reply.status).toBe(405);
    expect([...reply.headers]).toEqual([]);
    expect(reply.body).toBeNull();
    expect(seen.started).toEqual([]);
  });

  it('returns a body that arrives in three pieces as one text', async () => {
    const { host, seen } = fakeHost({
      headers: [['content-type', 'application/json']],
      pieces: [piece('{"a":'), piece('"b'), piece('"}')],
    });
    const reply = await bufferedFetch(createHostFetch(host))(URL_TEXT, {
      method: 'POST',
      body: '1',
    });
    expect(reply).toMatchObject({ status: 200, body: '{"a":"b"}' });
    expect(reply.headers.get('content-type')).toBe('application/json');
    expect(seen.bodiesCancelled).toEqual([]);
  });

  it.each([
    ['invalid UTF-8', [piece([0x61, 0xff, 0x62])], 'a\uFFFDb'],
    ['a character split across pieces', [piece([0xe6, 0xb0]), piece([0xb4])], '水'],
    ['a leading byte-order mark', [piece([0xef, 0xbb, 0xbf, 0x68, 0x69])], 'hi'],
    ['a truncated character at the end', [piece([0x68, 0xe6, 0xb0])], 'h\uFFFD'],
    ['an empty piece', [piece(''), piece('x')], 'x'],
  ])('decodes %s', async (_, pieces, text) => {
    const { host } = fakeHost({ pieces });
    const reply = await bufferedFetch(createHostFetch(host))(URL_TEXT, { method: 'POST' });
    expect(reply.body).toBe(text);
  });

  it('ignores bytes the host puts before the end flag', async () => {
    const { host } = fakeHost({ pieces: [piece('kept')] });
    const pieces = [piece('kept'), Uint8Array.of(0x78, 1)];
    host.readBody = async () => pieces.shift()!;
    const reply = await bufferedFetch(createHostFetch(host))(URL_TEXT, { method: 'POST' });
    expect(reply.body).toBe('kept');
  });

  it.each([101, 103, 204, 205, 304])('returns status %i without a body', async (status) => {
    const { host } = fakeHost({ status });
    let reads = 0;
    host.readBody = async () => {
      reads++;
      return END;
    };
    const reply = await bufferedFetch(createHostFetch(host))(URL_TEXT, { method: 'POST' });
    expect(reply).toMatchObject({ status, body: null });
    expect(reads).toBe(0);
  });

  it('returns an error status with its body, joining repeated headers', async () => {
    const { host } = fakeHost({
      status: 404,
      headers: [
        ['x-note', 'one'],
        ['X-Note', 'two'],
      ],
      pieces: [piece('Session not found')],
    });
    const reply = await bufferedFetch(createHostFetch(host))(URL_TEXT, { method: 'POST' });
    expect(reply).toMatchObject({ status: 404, body: 'Session not found' });
    expect(reply.headers.get('x-note')).toBe('one, two');
  });

  it('takes the URL of a URL object and of a request object', async () => {
    const { host, seen } = fakeHost();
    const fetch = bufferedFetch(createHostFetch(host));
    await fetch(new URL(URL_TEXT), { method: 'POST' });
    await fetch(new Request('http://127.0.0.1:18789/mcp'), { method: 'POST' });
    expect(seen.started.map((request) => request.url)).toEqual([
      URL_TEXT,
      'http://127.0.0.1:18789/mcp',
    ]);
  });

  it('fails with the host error when reading the body fails, and cancels the body', async () => {
    const refusal = new Error('connection reset');
    const { host, seen } = fakeHost();
    host.readBody = async () => {
      throw refusal;
    };
    const fetch = bufferedFetch(createHostFetch(host));
    await expect(fetch(URL_TEXT, { method: 'POST' })).rejects.toBe(refusal);
    expect(seen.bodiesCancelled).toEqual([111]);
  });
});

describe('hostFetch', () => {
  it('hands the host the method, URL, headers and base64 body', async () => {
    const { host, seen } = fakeHost();
    await createHostFetch(host)(URL_TEXT, {
      method: 'post',
      headers: { 'Content-Type': 'application/json', Accept: 'text/event-stream' },
      body: '{"a":"é"}',
    });
    expect(seen.started).toEqual([
      {
        method: 'POST',
        url: URL_TEXT,
        headers: [
          ['accept', 'text/event-stream'],
          ['content-type', 'application/json'],
        ],
        body: btoa(String.fromCharCode(...encoder.encode('{"a":"é"}'))),
      },
    ]);
  });

  it('asks the host for the head with the whole body only when made to', async () => {
    const { host, seen } = fakeHost();
    await createHostFetch(host)(URL_TEXT, { method: 'POST' });
    await createHostFetch(host, { wholeBody: true })(URL_TEXT, { method: 'POST' });
    expect(seen.sendOptions).toEqual([{}, { wholeBody: true }]);
  });

  it('sends an empty body as none, and derives the content type of a text body', async () => {
    const { host, seen } = fakeHost();
    const fetch = createHostFetch(host);
    await fetch(URL_TEXT, { method: 'POST', body: '' });
    await fetch(URL_TEXT, { method: 'POST', body: 'hello' });
    expect(seen.started[0]?.body).toBeNull();
    expect(seen.started[1]?.headers).toEqual([['content-type', 'text/plain;charset=UTF-8']]);
  });

  it('sends binary bodies byte for byte', async () => {
    const { host, seen } = fakeHost();
    const bytes = Uint8Array.from({ length: 70000 }, (_, index) => index % 256);
    await createHostFetch(host)(URL_TEXT, { method: 'PUT', body: bytes });
    const sent = Uint8Array.from(atob(seen.started[0]!.body!), (char) => char.charCodeAt(0));
    expect(sent).toEqual(bytes);
  });

  it('passes a host refusal on through unchanged', async () => {
    const refusal = new Error('url not allowed on the configured scope: http://example.com/');
    const { host } = fakeHost({ start: () => Promise.reject(refusal) });
    await expect(createHostFetch(host)('http://example.com/', { method: 'POST' })).rejects.toBe(
      refusal,
    );
  });

  it('cancels the body when the reader cancels the stream', async () => {
    const { host, seen } = fakeHost({ pieces: [piece('a'), piece('b')] });
    const reply = await createHostFetch(host)(URL_TEXT, { method: 'POST' });
    const reader = reply.body!.getReader();
    await reader.read();
    await reader.cancel();
    expect(seen.bodiesCancelled).toEqual([111]);
  });

  describe('abort', () => {
    it('before the request starts: fails with "Request cancelled", the host sees nothing', async () => {
      const { host, seen } = fakeHost();
      const abort = new AbortController();
      abort.abort();
      const call = createHostFetch(host)(URL_TEXT, { method: 'POST', signal: abort.signal });
      await expect(call).rejects.toThrow(/^Request cancelled$/);
      expect(seen.started).toEqual([]);
    });

    it('while the host starts the request: cancels it and fails with "Request cancelled"', async () => {
      const started = deferred<number>();
      const { host, seen } = fakeHost({ start: () => started.promise });
      const abort = new AbortController();
      const call = createHostFetch(host)(URL_TEXT, { method: 'POST', signal: abort.signal });
      await expect.poll(() => seen.started.length).toBe(1);
      abort.abort();
      started.resolve(5);
      await expect(call).rejects.toThrow(/^Request cancelled$/);
      expect(seen.cancelled).toEqual([5]);
    });

    it('while the host sends: cancels the request and fails with the host error', async () => {
      const sent = deferred<HttpResponseHead>();
      const { host, seen } = fakeHost({ send: () => sent.promise });
      host.cancel = async (rid) => {
        seen.cancelled.push(rid);
        sent.reject(new Error('request cancelled by the host'));
        return null;
      };
      const abort = new AbortController();
      const call = createHostFetch(host)(URL_TEXT, { method: 'POST', signal: abort.signal });
      await expect.poll(() => seen.started.length).toBe(1);
      abort.abort();
      await expect(call).rejects.toThrow('request cancelled by the host');
      expect(seen.cancelled).toEqual([11]);
    });

    it('while the body is read: the stream fails with "Request cancelled", the body is cancelled', async () => {
      const second = deferred<Uint8Array>();
      const pieces = [Promise.resolve(piece('a')), second.promise];
      const { host, seen } = fakeHost({ readBody: () => pieces.shift()! });
      const abort = new AbortController();
      const reply = await createHostFetch(host)(URL_TEXT, { method: 'POST', signal: abort.signal });
      const reader = reply.body!.getReader();
      await reader.read();
      const pending = reader.read();
      abort.abort();
      second.resolve(piece('late'));
      await expect(pending).rejects.toThrow(/^Request cancelled$/);
      expect(seen.bodiesCancelled).toEqual([111]);
    });

    it('after the body ended: nothing more is cancelled', async () => {
      const { host, seen } = fakeHost();
      const abort = new AbortController();
      const reply = await bufferedFetch(createHostFetch(host))(URL_TEXT, {
        method: 'POST',
        signal: abort.signal,
      });
      abort.abort();
      expect(reply.body).toBe('ok');
      expect(seen).toMatchObject({ cancelled: [], bodiesCancelled: [] });
    });
  });
});
