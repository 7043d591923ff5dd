// Which of the conversation's messages the chat view renders. The conversation is kept whole for
// the view's life, but every rendered message costs the web engine memory (elements, layout, text
// runs) for as long as it is rendered: the view renders the latest messages, and earlier ones as
// the user goes back to them.

/** Messages that stay rendered while the view follows the end of the conversation. */
export const LATEST_KEPT = 30;
/** Messages that going back to earlier ones adds at a time. */
export const EARLIER_STEP = 20;

/**
 * The rendered part of the conversation, from message `first` to its end. Messages from
 * `logFirst` on are in the message log, where new messages are announced; the ones before it were
 * brought back by the user and sit above the log, so that bringing them back announces nothing.
 */
export interface ChatWindow {
  first: number;
  logFirst: number;
}

export const WHOLE_CONVERSATION: ChatWindow = { first: 0, logFirst: 0 };

/**
 * The window once the conversation has `length` messages and the view follows its end (as after
 * a send): the latest `LATEST_KEPT`, and no earlier ones.
 */
export function followEnd(window: ChatWindow, length: number): ChatWindow {
  const logFirst = Math.max(window.logFirst, length - LATEST_KEPT);
  return { first: logFirst, logFirst };
}

/** The window with up to `EARLIER_STEP` earlier messages brought back. */
export function showEarlier(window: ChatWindow): ChatWindow {
  return { ...window, first: Math.max(0, window.first - EARLIER_STEP) };
}
