import { describe, expect, it } from 'vitest';
import {
  EARLIER_STEP,
  LATEST_KEPT,
  WHOLE_CONVERSATION,
  followEnd,
  showEarlier,
  type ChatWindow,
} from './chat-window';

describe('chat window', () => {
  it.each<[string, ChatWindow, number, ChatWindow]>([
    ['a short conversation stays whole', WHOLE_CONVERSATION, LATEST_KEPT, WHOLE_CONVERSATION],
    ['a long one keeps its latest messages', WHOLE_CONVERSATION, 50, { first: 20, logFirst: 20 }],
    [
      'earlier messages brought back go again',
      { first: 4, logFirst: 20 },
      LATEST_KEPT + 22,
      { first: 22, logFirst: 22 },
    ],
    [
      'the log never takes back messages that left it',
      { first: 0, logFirst: 20 },
      LATEST_KEPT + 2,
      { first: 20, logFirst: 20 },
    ],
  ])('follows the end: %s', (_case, window, length, expected) => {
    expect(followEnd(window, length)).toEqual(expected);
  });

  it.each<[string, ChatWindow, ChatWindow]>([
    ['a step back', { first: 50, logFirst: 50 }, { first: 50 - EARLIER_STEP, logFirst: 50 }],
    ['down to the first message', { first: 5, logFirst: 25 }, { first: 0, logFirst: 25 }],
    ['nothing before the first', { first: 0, logFirst: 25 }, { first: 0, logFirst: 25 }],
  ])('brings back earlier messages: %s', (_case, window, expected) => {
    expect(showEarlier(window)).toEqual(expected);
  });
});
