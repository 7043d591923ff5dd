import { call } from './bridge';

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => Promise<void>;
type HostCall = (operation: string, args: Record<string, unknown>) => Promise<unknown>;

export interface EventHub {
  listen(event: string, handler: EventHandler): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void>;
  /** Hands an event that the host delivers to this page's handlers. */
  deliver(event: string, payload: unknown): void;
}

/** The handlers of one event and the host's registration they all wait for. */
interface Registration {
  handlers: Set<EventHandler>;
  registered: Promise<void>;
}

/**
 * Page-side event handling over `host`. The host registers an event once for the page;
 * every `listen` for that event waits for that one registration and fails with it.
 */
export function createEventHub(host: HostCall): EventHub {
  const registrations = new Map<string, Registration>();

  function register(event: string): Registration {
    const registration: Registration = {
      handlers: new Set(),
      registered: host('event.listen', { event }).then(() => undefined),
    };
    registrations.set(event, registration);
    registration.registered.catch(() => {
      if (registrations.get(event) === registration) registrations.delete(event);
    });
    return registration;
  }

  return {
    async listen(event, handler) {
      let registration = registrations.get(event) ?? register(event);
      await registration.registered;
      // The last handler may have been removed meanwhile, ending that registration.
      while (registrations.get(event) !== registration) {
        registration = registrations.get(event) ?? register(event);
        await registration.registered;
      }
      registration.handlers.add(handler);
      return async () => {
        if (!registration.handlers.delete(handler) || registration.handlers.size > 0) return;
        if (registrations.get(event) !== registration) return;
        registrations.delete(event);
        await host('event.unlisten', { event });
      };
    },
    async emit(event, payload = null) {
      await host('event.emit', { event, payload });
    },
    deliver(event, payload) {
      for (const handler of registrations.get(event)?.handlers ?? []) {
        try {
          handler(payload);
        } catch (error) {
          console.error(`event handler for ${event} failed:`, error);
        }
      }
    },
  };
}

declare global {
  interface Window {
    /** Entry point the host calls to deliver an event to this page. */
    __vantrelDeliver?: (event: string, payload: unknown) => void;
  }
}

const hub = createEventHub(call);

if (typeof window !== 'undefined') window.__vantrelDeliver = hub.deliver;

/** Starts listening to a host or page event; the host only delivers events a page listens to. */
export const listen: EventHub['listen'] = hub.listen;

/** Emits an event to every window that listens to it, this one included. */
export const emit: (event: string, payload?: unknown) => Promise<void> = hub.emit;
