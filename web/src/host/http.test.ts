import { describe, expect, it } from 'vitest';
import { bufferedFetch, createHostFetch } from '../client/http-bridge';
import { createHostHttp } from './http';

const encode = (text: string) => btoa(text);

interface ReplyKind {
  status: number;
  /** Body bytes the host sends with the head. */
  inline?: string;
  /** Whether the head already brings the end of the body (the host then releases it). */
  end?: boolean;
  /** Pieces the host answers to later reads, before the end. */
  pieces?: string[];
}

/**
 * The host's side of the HTTP operations, counting the body handles it holds: one from each
 * head until its body has been read to the end, was cancelled, or came whole with the head.
 */
function fakeHost(kind: ReplyKind) {
  const open = new Map<number, string[]>();
  const calls: [string, Record<string, unknown>][] = [];
  let next = 1;
  const host = async <T>(operation: string, args: Record<string, unknown>): Promise<T> => {
    calls.push([operation, args]);
    let rid = args.rid as number;
    switch (operation) {
      case 'http.fetch': {
        rid = 1000 + next++; // the body handle, the host's own number
        if (!kind.end) open.set(rid, [...(kind.pieces ?? [])]);
        return {
          status: kind.status,
          statusText: '',
          url: 'http://127.0.0.1/mcp',
          headers: [['content-type', 'application/json']],
          rid,
          ...(kind.inline ? { body: encode(kind.inline) } : {}),
          ...(kind.end ? { end: true } : {}),
        } as T;
      }
      case 'http.fetch_read_body': {
        const pieces = open.get(rid);
        if (!pieces) throw new Error(`no body ${rid}`);
        const piece = pieces.shift();
        if (piece === undefined) {
          open.delete(rid);
          return btoa('\x01') as T;
        }
        return btoa(`${piece}\x00`) as T;
      }
      case 'http.fetch_cancel_body':
        open.delete(rid);
        return null as T;
      default:
        return null as T;
    }
  };
  return { host, held: () => open.size, calls };
}

describe('host HTTP operations', () => {
  it.each<[string, ReplyKind, string | null]>([
    [
      'a body that came whole with the head',
      { status: 200, inline: '{"a":1}', end: true },
      '{"a":1}',
    ],
    ['a body partly with the head', { status: 200, inline: '{"a":', pieces: ['1}'] }, '{"a":1}'],
    ['a body read piece by piece', { status: 200, pieces: ['{"a"', ':1}'] }, '{"a":1}'],
    ['an empty body', { status: 200, end: true }, ''],
    [
      'an error status with a text',
      { status: 404, inline: 'Session not found', end: true },
      'Session not found',
    ],
    ['204 ended with the head', { status: 204, end: true }, null],
    ['204 not yet ended at the head', { status: 204 }, null],
    ['205', { status: 205, end: true }, null],
    ['304', { status: 304, end: true }, null],
    ['101', { status: 101, end: true }, null],
    ['103 not yet ended at the head', { status: 103 }, null],
  ])('leaves nothing open after a thousand replies of %s', async (_, kind, body) => {
    const { host, held } = fakeHost(kind);
    const http = createHostHttp(host);
    const fetch = bufferedFetch(createHostFetch(http));
    for (let call = 0; call < 1000; call++) {
      const reply = await fetch('http://127.0.0.1/mcp', { method: 'POST', body: '{}' });
      expect(reply.body).toBe(body);
    }
    await new Promise((settled) => setTimeout(settled, 0));
    expect(http.heldBodies()).toBe(0);
    expect(held()).toBe(0);
  });

  it('releases the bytes that came with the head when the body is cancelled', async () => {
    const { host, held } = fakeHost({ status: 200, inline: 'partial', pieces: ['more'] });
    const http = createHostHttp(host);
    const reply = await createHostFetch(http)('http://127.0.0.1/mcp', { method: 'POST' });
    await reply.body?.cancel();
    expect(http.heldBodies()).toBe(0);
    expect(held()).toBe(0);
  });

  it('hands the host a request only when it is sent, under its number', async () => {
    const { host, calls } = fakeHost({ status: 200, end: true });
    const http = createHostHttp(host);
    const request = { method: 'POST', url: 'http://127.0.0.1/mcp', headers: [], body: null };
    const first = await http.start(request);
    const second = await http.start(request);
    expect(second).not.toBe(first);
    await http.cancel(first); // never sent: the host hears nothing of it
    expect(calls).toEqual([]);
    await expect(http.send(first)).rejects.toThrow(`unknown request handle ${first}`);

    await http.send(second, { wholeBody: true });
    await http.cancel(second); // sent: the host is asked, though its head has come
    expect(calls).toEqual([
      ['http.fetch', { ...request, rid: second, whole: true }],
      ['http.fetch_cancel', { rid: second }],
    ]);
  });
});
