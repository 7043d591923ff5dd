import { describe, expect, it } from 'vitest';
import { readEventStream, type StreamEvent } from './event-stream';

const event = (data: string, type?: string, id?: string): StreamEvent => ({ type, data, id });

describe('readEventStream', () => {
  it.each<[string, string, StreamEvent[]]>([
    [
      'a typed event with an id',
      'event: message\nid: 7\ndata: {"a":1}\n\n',
      [event('{"a":1}', 'message', '7')],
    ],
    ['two data lines joined by a line feed', 'data: [1,\ndata: 2]\n\n', [event('[1,\n2]')]],
    ['CR line ends', 'data: a\r\rdata: b\r\r', [event('a'), event('b')]],
    ['CR LF line ends', 'data: a\r\n\r\n', [event('a')]],
    ['a last event without its closing empty line', 'data: a\n\ndata: b\n', [event('a')]],
    ['a last line without its line end', 'data: a\n\ndata: b\n\ndata: c', [event('a'), event('b')]],
    ['comments', ': keep-alive\ndata: a\n: more\n\n', [event('a')]],
    ['a value without the space after the colon', 'data:a\n\n', [event('a')]],
    ['only one leading space removed', 'data:  a \n\n', [event(' a ')]],
    ['a colon inside the value', 'data: {"k":"v"}\n\n', [event('{"k":"v"}')]],
    ['a field without colon (empty value)', 'data\ndata: x\n\n', [event('\nx')]],
    ['an empty data line alone', 'data:\n\n', [event('')]],
    ['an event without data', 'event: ping\nid: 3\n\n', []],
    ['unknown fields', 'foo: bar\ndata: a\n\n', [event('a')]],
    ['an empty event type', 'event:\ndata: a\n\n', [event('a')]],
    [
      'type and id cleared after each event',
      'event: x\nid: 1\ndata: a\n\ndata: b\n\n',
      [event('a', 'x', '1'), event('b')],
    ],
    ['an id holding NUL', 'id: 1\0\ndata: a\n\n', [event('a')]],
    ['an empty body', '', []],
  ])('reads %s', (_, body, events) => {
    expect(readEventStream(body).events).toEqual(events);
  });

  it.each<[string, number | undefined]>([
    ['retry: 2500\n', 2500],
    ['retry: 2500\nretry: 10s\n', 2500],
    ['retry: -1\n', undefined],
    ['retry:\n', undefined],
    ['retry: 10\nretry: 0\n', 0],
  ])('takes the retry interval of %j', (body, retry) => {
    expect(readEventStream(body).retry).toBe(retry);
  });
});
