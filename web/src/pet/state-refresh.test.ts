import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Binding, PetState } from '../client/records';
import type { EventHandler } from '../host/events';
import { REFRESH_INTERVAL_MS, startStateRefresh, type StateRefreshDeps } from './state-refresh';

const CLOUD: Binding = {
  token: 'tok',
  active_pet_id: 7,
  active_pet: { id: 7, name: '九珠', appearance: { emoji: '🪼', pet_type: 'jellyfish' } },
};
const ADOPTER: Binding = { ...CLOUD, mode: 'adopter', local_url: 'http://127.0.0.1:18789/mcp' };

/** A pet window's collaborators with a scripted service and a record of what was called. */
function setUp(binding: Binding | null, reads: (PetState | null)[] = []) {
  const calls: string[] = [];
  const shown: (PetState | null)[] = [];
  const listeners = new Map<string, EventHandler>();
  let hook: ((state: PetState) => void) | null = null;
  let subscribeError: Error | null = null;
  const deps: StateRefreshDeps = {
    client: {
      setStateUpdateHook: (h) => void (hook = h),
      pet_subscribe: async (token, petId) => {
        calls.push(`subscribe ${token} ${petId}`);
        if (subscribeError) throw subscribeError;
      },
      readPetState: async () => {
        calls.push('read');
        return reads.length ? reads.shift()! : null;
      },
    },
    loadBinding: async () => binding,
    listen: async (event, handler) => {
      listeners.set(event, handler);
      return async () => void listeners.delete(event);
    },
    setPetState: (state) => shown.push(state),
    log: { error: vi.fn() },
  };
  return {
    deps,
    calls,
    shown,
    listeners,
    announce: (state: PetState) => hook?.(state),
    failSubscribe: (error: Error | null) => (subscribeError = error),
    setBinding: (next: Binding | null) => (binding = next),
  };
}

describe('pet state refresh', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('without a saved Binding calls nothing and finishes at once', async () => {
    const pet = setUp(null);
    const stop = await startStateRefresh(pet.deps);
    await vi.advanceTimersByTimeAsync(3 * REFRESH_INTERVAL_MS);
    expect(pet.calls).toEqual([]);
    expect(pet.shown).toEqual([]);
    stop();
  });

  it('subscribes and reads before finishing, then re-reads every interval in cloud mode', async () => {
    const pet = setUp(CLOUD, [
      { id: 7, mood: 'happy' },
      { id: 7, mood: 'grumpy' },
    ]);
    const stop = await startStateRefresh(pet.deps);
    expect(pet.calls).toEqual(['subscribe tok 7', 'read']);
    expect(pet.shown).toEqual([{ id: 7, mood: 'happy' }]);

    await vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS);
    expect(pet.shown.at(-1)).toEqual({ id: 7, mood: 'grumpy' });
    stop();
  });

  it('shows the defaults when the first read gives none, but keeps the last state on a later tick', async () => {
    const pet = setUp(CLOUD, [null, { id: 7, mood: 'happy' }]);
    const stop = await startStateRefresh(pet.deps);
    expect(pet.shown).toEqual([null]);
    await vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS);
    expect(pet.shown).toEqual([null, { id: 7, mood: 'happy' }]);

    // A tick that reads nothing subscribes again and reads once more; nothing changes on screen.
    pet.calls.length = 0;
    await vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS);
    expect(pet.calls).toEqual(['read', 'subscribe tok 7', 'read']);
    expect(pet.shown).toEqual([null, { id: 7, mood: 'happy' }]);
    stop();
  });

  it('in adopter mode reads only on binding-updated and through announcements', async () => {
    const pet = setUp(ADOPTER, [{ id: 7 }]);
    const stop = await startStateRefresh(pet.deps);
    pet.calls.length = 0;
    await vi.advanceTimersByTimeAsync(3 * REFRESH_INTERVAL_MS);
    expect(pet.calls).toEqual([]);

    pet.listeners.get('binding-updated')!({});
    await vi.advanceTimersByTimeAsync(0);
    expect(pet.calls).toEqual(['subscribe tok 7', 'read']);

    pet.announce({ id: 7, mood: 'excited' });
    expect(pet.shown.at(-1)).toEqual({ id: 7, mood: 'excited' });
    stop();
  });

  it('subscribes to the newly bound pet on binding-updated', async () => {
    const pet = setUp(null, [{ id: 9, name: '小海' }]);
    const stop = await startStateRefresh(pet.deps);
    pet.setBinding({ ...CLOUD, token: 'tok2', active_pet_id: 9 });
    pet.listeners.get('binding-updated')!({});
    await vi.advanceTimersByTimeAsync(0);
    expect(pet.calls).toEqual(['subscribe tok2 9', 'read']);
    expect(pet.shown).toEqual([{ id: 9, name: '小海' }]);
    stop();
  });

  it('logs a failed subscription and keeps the state shown', async () => {
    const pet = setUp(CLOUD, [{ id: 7 }]);
    const stop = await startStateRefresh(pet.deps);
    pet.failSubscribe(new Error('MCP error -32000: unknown pet'));
    pet.listeners.get('binding-updated')!({});
    await vi.advanceTimersByTimeAsync(0);
    expect(pet.deps.log.error).toHaveBeenCalledWith(
      '[pet] subscribe/read failed:',
      new Error('MCP error -32000: unknown pet'),
    );
    expect(pet.shown).toEqual([{ id: 7 }]);
    stop();
  });

  it('stops the timer and the listener when stopped', async () => {
    const pet = setUp(CLOUD);
    const stop = await startStateRefresh(pet.deps);
    stop();
    await vi.advanceTimersByTimeAsync(0);
    pet.calls.length = 0;
    await vi.advanceTimersByTimeAsync(3 * REFRESH_INTERVAL_MS);
    expect(pet.calls).toEqual([]);
    expect(pet.listeners.size).toBe(0);
  });
});
