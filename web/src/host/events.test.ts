import { describe, expect, it, vi } from 'vitest';
import { createEventHub } from './events';

function deferred() {
  let resolve!: () => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<void>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

/** A host whose registrations wait until the test settles them. */
function fakeHost() {
  const calls: string[] = [];
  const waiting: ReturnType<typeof deferred>[] = [];
  const host = async (operation: string, args: Record<string, unknown>) => {
    calls.push(`${operation} ${String(args.event)}`);
    if (operation !== 'event.listen') return null;
    const registration = deferred();
    waiting.push(registration);
    return registration.promise;
  };
  return { host, calls, waiting };
}

describe('event listening', () => {
  it('makes a second listen for the same event wait for the first registration', async () => {
    const { host, calls, waiting } = fakeHost();
    const hub = createEventHub(host);
    const order: string[] = [];
    const first = hub.listen('panel-show', () => {}).then(() => order.push('first'));
    const second = hub.listen('panel-show', () => {}).then(() => order.push('second'));
    await Promise.resolve();
    expect(order).toEqual([]);
    waiting[0]!.resolve();
    await Promise.all([first, second]);
    expect(order).toEqual(['first', 'second']);
    expect(calls).toEqual(['event.listen panel-show']);
  });

  it('fails every listen waiting on a registration that the host refused', async () => {
    const { host, waiting } = fakeHost();
    const hub = createEventHub(host);
    const first = hub.listen('panel-show', () => {});
    const second = hub.listen('panel-show', () => {});
    waiting[0]!.reject(new Error('event not allowed'));
    await expect(first).rejects.toThrow('event not allowed');
    await expect(second).rejects.toThrow('event not allowed');

    const handler: unknown[] = [];
    const third = hub.listen('panel-show', (payload) => handler.push(payload));
    waiting[1]!.resolve();
    await third;
    hub.deliver('panel-show', '10,20');
    expect(handler).toEqual(['10,20']);
  });

  it('delivers to every handler and unregisters with the last one', async () => {
    const { host, calls, waiting } = fakeHost();
    const hub = createEventHub(host);
    const seen: string[] = [];
    const listening = [
      hub.listen('binding-updated', () => seen.push('a')),
      hub.listen('binding-updated', () => seen.push('b')),
    ];
    waiting[0]!.resolve();
    const [stopA, stopB] = await Promise.all(listening);
    hub.deliver('binding-updated', {});
    await stopA!();
    hub.deliver('binding-updated', {});
    expect(calls).toEqual(['event.listen binding-updated']);
    await stopB!();
    hub.deliver('binding-updated', {});
    expect(seen).toEqual(['a', 'b', 'b']);
    expect(calls).toEqual(['event.listen binding-updated', 'event.unlisten binding-updated']);
  });

  it('registers again for a listen that waited while the last handler left', async () => {
    const { host, calls, waiting } = fakeHost();
    const hub = createEventHub(host);
    const first = hub.listen('panel-show', () => {});
    waiting[0]!.resolve();
    const stop = await first;
    const seen: unknown[] = [];
    const second = hub.listen('panel-show', (payload) => seen.push(payload));
    await stop();
    await vi.waitFor(() => expect(waiting).toHaveLength(2));
    waiting[1]!.resolve();
    await second;
    hub.deliver('panel-show', 'again');
    expect(seen).toEqual(['again']);
    expect(calls).toEqual([
      'event.listen panel-show',
      'event.unlisten panel-show',
      'event.listen panel-show',
    ]);
  });
});
