// Keeps the pet window's state fresh: subscribes to the bound pet, reads its state, re-reads it
// every few seconds in cloud mode and takes the states that the pet service announces.
import type { Binding, PetState } from '../client/records';
import type { PetClient } from '../client/pet-client';
import type { EventHandler, Unlisten } from '../host/events';

export const REFRESH_INTERVAL_MS = 5000;
export const BINDING_UPDATED = 'binding-updated';

export interface StateRefreshDeps {
  client: Pick<PetClient, 'setStateUpdateHook' | 'pet_subscribe' | 'readPetState'>;
  loadBinding(): Promise<Binding | null>;
  listen(event: string, handler: EventHandler): Promise<Unlisten>;
  /** The pet window's entry point: the view follows the given state at once. */
  setPetState(state: PetState | null): void;
  log: Pick<Console, 'error'>;
}

/**
 * Runs the first subscribe-and-read and starts the refresh; resolves when the first
 * subscribe-and-read has finished. The returned function stops the refresh and the listener.
 */
export async function startStateRefresh(deps: StateRefreshDeps): Promise<() => void> {
  const { client, setPetState } = deps;
  let stopped = false;
  let unlisten: Unlisten | undefined;

  client.setStateUpdateHook((state) => setPetState(state));
  try {
    unlisten = await deps.listen(BINDING_UPDATED, () => void subscribeAndRead(deps));
  } catch (error) {
    deps.log.error('[pet] listening for binding-updated failed:', error);
  }
  await subscribeAndRead(deps);
  const timer = setInterval(() => void refreshTick(deps), REFRESH_INTERVAL_MS);

  return () => {
    if (stopped) return;
    stopped = true;
    clearInterval(timer);
    unlisten?.().catch(() => undefined);
  };
}

async function subscribeAndRead(deps: StateRefreshDeps): Promise<void> {
  const binding = await deps.loadBinding().catch((error: unknown) => {
    // The keyring may be locked for now: the state shown stays, the next event tries again.
    deps.log.error('[pet] loading the binding failed:', error);
    return null;
  });
  if (!binding) return;
  try {
    await deps.client.pet_subscribe(binding.token, binding.active_pet_id);
  } catch (error) {
    deps.log.error('[pet] subscribe/read failed:', error);
    return;
  }
  deps.setPetState(await deps.client.readPetState());
}

/**
 * One refresh tick, cloud mode only. A read that gives no state keeps the shown state; it also
 * subscribes again and reads once more, because a service that restarted or dropped the session
 * answers reads only after a new subscription.
 */
async function refreshTick(deps: StateRefreshDeps): Promise<void> {
  const binding = await deps.loadBinding().catch(() => null);
  if (!binding || binding.mode === 'adopter') return;
  const state = await deps.client.readPetState();
  if (state) {
    deps.setPetState(state);
    return;
  }
  try {
    await deps.client.pet_subscribe(binding.token, binding.active_pet_id);
    const retried = await deps.client.readPetState();
    if (retried) deps.setPetState(retried);
  } catch {
    // The next tick tries again.
  }
}
