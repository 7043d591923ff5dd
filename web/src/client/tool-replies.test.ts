import { describe, expect, it } from 'vitest';
import type { ToolResult } from './results';
import { jsonRecord, replyPieces, textPieces } from './tool-replies';

const text = (value: string) => ({ type: 'text' as const, text: value });
const image = { type: 'image' as const, data: 'aGk=', mimeType: 'image/png' };

describe('textPieces', () => {
  it('keeps the texts of text items in order and skips everything else', () => {
    expect(
      textPieces([text('a'), image, { type: 'text', text: 3 }, null, 'b', text(''), text('c')]),
    ).toEqual(['a', '', 'c']);
  });

  it.each([undefined, null, 'text', { type: 'text', text: 'a' }])('finds none in %j', (items) => {
    expect(textPieces(items)).toEqual([]);
  });
});

describe('jsonRecord', () => {
  it('parses the first text piece, whether the result is an error or not', () => {
    const record = { qr_image_url: 'https://qr/1.png', scene_id: 's1' };
    for (const isError of [undefined, true]) {
      expect(
        jsonRecord({ content: [image, text(JSON.stringify(record)), text('{}')], isError }),
      ).toEqual(record);
    }
  });

  it.each<[string, ToolResult, string | RegExp]>([
    ['no text block', { content: [image] }, 'missing tool result content'],
    ['an empty first text', { content: [text(''), text('{}')] }, 'missing tool result content'],
    ['prose in an error result', { content: [text('token expired')], isError: true }, /JSON/],
    [
      'a JSON value that is not an object',
      { content: [text('null')] },
      'tool result content is not a JSON object',
    ],
    [
      'a JSON list',
      { content: [text('[{"status":"ok"}]')] },
      'tool result content is not a JSON object',
    ],
  ])('fails on %s', (_, result, error) => {
    expect(() => jsonRecord(result)).toThrow(error);
  });
});

describe('replyPieces', () => {
  it.each<[string, ToolResult, string[]]>([
    [
      'structuredContent messages, whatever content holds',
      { content: [text('ignored')], structuredContent: { messages: [text('one'), text('two')] } },
      ['one', 'two'],
    ],
    [
      'content when structuredContent messages hold no text',
      { content: [text('plain')], structuredContent: { messages: [image] } },
      ['plain'],
    ],
    [
      'one text block holding a JSON list',
      { content: [text('[{"type":"text","text":"a"},{"type":"text","text":"b"}]')] },
      ['a', 'b'],
    ],
    [
      'one text block holding an object with messages',
      { content: [text('{"messages":[{"type":"text","text":"hi"}]}')] },
      ['hi'],
    ],
    ['one text block of prose', { content: [text('Blub! I am here.')] }, ['Blub! I am here.']],
    [
      'one text block of JSON without pieces',
      { content: [text('{"reply":"x"}')] },
      ['{"reply":"x"}'],
    ],
    ['one text block holding a JSON number', { content: [text('42')] }, ['42']],
    ['two text blocks', { content: [text('a'), text('b')] }, ['a', 'b']],
    ['two blocks, one of them JSON', { content: [text('["x"]'), image] }, ['["x"]']],
    ['only an image block', { content: [image] }, []],
    [
      'an error result',
      { content: [text('The pet is asleep.')], isError: true },
      ['The pet is asleep.'],
    ],
  ])('reads %s', (_, result, pieces) => {
    expect(replyPieces(result)).toEqual(pieces);
  });
});
