import { isJsonObject } from './json';
import type { ToolResult } from './results';

// How the pet service's tool results are read.

/** The texts of the text items of `items`, in order; anything that is not a list has none. */
export function textPieces(items: unknown): string[] {
  if (!Array.isArray(items)) return [];
  return items.flatMap((item) =>
    isJsonObject(item) && item.type === 'text' && typeof item.text === 'string' ? [item.text] : [],
  );
}

/**
 * The JSON record a sign-in tool answers: its first text piece, parsed. Whether the result is
 * flagged "isError" does not matter.
 */
export function jsonRecord(result: ToolResult): Record<string, unknown> {
  const [first] = textPieces(result.content);
  if (!first) throw new Error('missing tool result content');
  const value: unknown = JSON.parse(first);
  if (!isJsonObject(value)) throw new Error('tool result content is not a JSON object');
  return value;
}

/** The pieces of a chat reply (an error result's text becomes the reply as well). */
export function replyPieces(result: ToolResult): string[] {
  const structured = result.structuredContent;
  if (structured && 'messages' in structured) {
    const pieces = textPieces(structured.messages);
    if (pieces.length > 0) return pieces;
  }
  const [only, ...others] = result.content;
  if (only?.type === 'text' && others.length === 0) {
    const pieces = piecesOfJson(only.text);
    if (pieces.length > 0) return pieces;
  }
  return textPieces(result.content);
}

function piecesOfJson(text: string): string[] {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  return textPieces(isJsonObject(value) ? value.messages : value);
}
