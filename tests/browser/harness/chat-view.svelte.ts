// Mounts the chat view with a scripted pet service client whose chat replies the test gives.
import { mount, unmount } from 'svelte';
import type { Binding, PetState } from '../../../web/src/client/records';
import ChatView from '../../../web/src/panel/ChatView.svelte';

interface PendingReply {
  resolve(pieces: string[]): void;
  reject(error: unknown): void;
}

export function mountChatView(
  target: Element,
  props: { binding: Binding; petState: PetState | null },
) {
  const calls: { operation: string; args: unknown[] }[] = [];
  const pending: PendingReply[] = [];
  let petState = $state(props.petState);
  const client = {
    pet_chat(...args: [string, string | number, string, string]): Promise<string[]> {
      calls.push({ operation: 'pet_chat', args });
      return new Promise((resolve, reject) => pending.push({ resolve, reject }));
    },
    async pet_interact(...args: [string, string | number, string]): Promise<void> {
      calls.push({ operation: 'pet_interact', args });
    },
  };
  const view = mount(ChatView, {
    target,
    props: {
      binding: props.binding,
      get petState() {
        return petState;
      },
      client,
    },
  });
  const next = () => {
    const reply = pending.shift();
    if (!reply) throw new Error('no chat reply is awaited');
    return reply;
  };
  return {
    calls,
    /** Answers the oldest awaited chat with these text pieces. */
    reply: (pieces: string[]) => next().resolve(pieces),
    /** Fails the oldest awaited chat with an error of this message. */
    fail: (message: string) => next().reject(new Error(message)),
    setPetState: (state: PetState | null) => {
      petState = state;
    },
    destroy: () => unmount(view),
  };
}
