import { call } from './bridge';

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => Promise<void>;

const handlers = new Map<string, Set<EventHandler>>();

declare global {
  interface Window {
    /** Entry point the host calls to deliver an event to this page. */
    __vantrelDeliver?: (event: string, payload: unknown) => void;
  }
}

function deliver(event: string, payload: unknown): void {
  for (const handler of handlers.get(event) ?? []) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`event handler for ${event} failed:`, error);
    }
  }
}

if (typeof window !== 'undefined') window.__vantrelDeliver = deliver;

/** Starts listening to a host or page event; the host only delivers events a page listens to. */
export async function listen(event: string, handler: EventHandler): Promise<Unlisten> {
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
    try {
      await call('event.listen', { event });
    } catch (error) {
      handlers.delete(event);
      throw error;
    }
  }
  set.add(handler);
  return async () => {
    const current = handlers.get(event);
    if (!current?.delete(handler) || current.size > 0) return;
    handlers.delete(event);
    await call('event.unlisten', { event });
  };
}

/** Emits an event to every window that listens to it, this one included. */
export function emit(event: string, payload: unknown = null): Promise<void> {
  return call('event.emit', { event, payload });
}
