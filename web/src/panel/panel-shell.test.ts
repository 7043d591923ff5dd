import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TokenUnavailableError } from '../client/binding';
import type { Binding, PetState, PetSummary } from '../client/records';
import type { EventHandler } from '../host/events';
import { PanelShell, REFRESH_PERIOD_MS, type PanelDeps } from './panel-shell.svelte';

const CLOUD = 'https://pets.example/mcp';
const LOCAL = 'http://127.0.0.1:18789/mcp';
const PET: PetSummary = { id: 7, name: '九珠', appearance: { emoji: '🪼', pet_type: '水母' } };
const OTHER: PetSummary = { id: 8, name: '小海', appearance: { emoji: '🐙', pet_type: '章鱼' } };
const BOUND: Binding = { token: 'tok', active_pet_id: 7, active_pet: PET };
const ADOPTER: Binding = { ...BOUND, mode: 'adopter', local_url: LOCAL };

/** The shell's collaborators, scripted, with one ordered log of what was done. */
function setUp(
  options: { saved?: Binding | null; state?: PetState | null; tools?: string[] } = {},
) {
  const log: string[] = [];
  let saved: Binding | null = options.saved ?? null;
  let keyringError: Error | null = null;
  let state: PetState | null = options.state ?? null;
  const failing = new Set<string>();
  const device: Record<string, unknown> = {};
  const listeners = new Map<string, EventHandler>();
  const hooks: ((s: PetState) => void)[] = [];
  const step = (name: string) => {
    log.push(name);
    if (failing.has(name.split(' ')[0]!)) throw new Error(`${name.split(' ')[0]} refused`);
  };
  const deps: PanelDeps = {
    client: {
      pet_subscribe: async (token, id) => step(`subscribe ${token} ${id}`),
      pet_select: async (token, id, deviceId) => step(`select ${token} ${id} ${deviceId}`),
      pet_adopt: async (token, id, deviceId) => step(`adopt ${token} ${id} ${deviceId}`),
      readPetState: async () => (log.push('read'), state),
      setStateUpdateHook: (hook) => void (hook && hooks.push(hook)),
      switchEndpoint: async (url) => step(`switch ${url}`),
    },
    cloudEndpoint: CLOUD,
    loadBinding: async () => {
      if (keyringError) throw new TokenUnavailableError(keyringError);
      return saved;
    },
    saveBinding: async (binding) => {
      step(`save ${binding.active_pet_id}`);
      saved = JSON.parse(JSON.stringify(binding));
    },
    removeBinding: async () => {
      step('remove');
      saved = null;
    },
    window: {
      label: () => 'panel',
      hide: async () => step('hide'),
      show: async () => step('show'),
      setFocus: async () => step('focus'),
      setPhysicalPosition: async (x, y) => step(`move ${x},${y}`),
    },
    listen: async (event, handler) => {
      step(`listen ${event}`);
      listeners.set(event, handler);
      return async () => void listeners.delete(event);
    },
    emit: async (event) => step(`emit ${event}`),
    invoke: async (command) => {
      step(command);
      return command === 'detect_local_llm' ? (options.tools ?? []) : null;
    },
    openDeviceStore: async () => ({
      get: async (key) => device[key],
      set: async (key, value) => void (device[key] = value),
      save: async () => step('save device.json'),
    }),
    randomUUID: () => `uuid-${Object.keys(device).length + log.length}`,
    log: { info: vi.fn(), error: vi.fn() },
  };
  const shell = new PanelShell(deps);
  return {
    shell,
    deps,
    log,
    device,
    listeners,
    saved: () => saved,
    setState: (next: PetState | null) => (state = next),
    announce: (next: PetState) => hooks.forEach((hook) => hook(next)),
    fail: (...names: string[]) => names.forEach((name) => failing.add(name)),
    lockKeyring: (error: Error | null) => (keyringError = error),
  };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe('panel shell', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('without a Binding hides, listens, then reports ready, and starts a sign-in', async () => {
    const panel = setUp();
    await panel.shell.start();
    expect(panel.log).toEqual(['hide', 'listen panel-show', 'panel_ready']);
    expect(panel.shell.view).toBe('qr');
    expect(panel.shell.signInRound).toBe(1);
  });

  it('with a cloud Binding subscribes, reads, shows the chat and offers adopter mode', async () => {
    const panel = setUp({ saved: BOUND, state: { id: 7, name: '九珠二号' }, tools: ['claude'] });
    await panel.shell.start();
    await settle();
    expect(panel.log).toEqual([
      'hide',
      'listen panel-show',
      'panel_ready',
      'subscribe tok 7',
      'read',
      'save 7',
      'detect_local_llm',
    ]);
    expect(panel.shell.view).toBe('chat');
    expect(panel.saved()?.active_pet.name).toBe('九珠二号');
    expect(panel.shell.localTools).toEqual(['claude']);
    expect(panel.shell.showUpgradeBanner).toBe(true);
    expect(panel.shell.refreshing).toBe(true);
  });

  it('with an adopter Binding switches to the local service first and offers no upgrade', async () => {
    const panel = setUp({ saved: ADOPTER, tools: ['claude'] });
    await panel.shell.start();
    await settle();
    expect(panel.log.slice(3)).toEqual([`switch ${LOCAL}`, 'subscribe tok 7', 'read']);
    expect(panel.shell.showUpgradeBanner).toBe(false);
    // Refresh ticks read nothing in adopter mode.
    panel.log.length = 0;
    await vi.advanceTimersByTimeAsync(2 * REFRESH_PERIOD_MS);
    expect(panel.log).toEqual([]);
  });

  it('shows the chat with the saved Binding when the service cannot be reached', async () => {
    const panel = setUp({ saved: BOUND });
    panel.fail('subscribe');
    await panel.shell.start();
    expect(panel.shell.view).toBe('chat');
    expect(panel.deps.log.error).toHaveBeenCalledWith(
      '[panel] startup subscribe failed:',
      new Error('subscribe refused'),
    );
  });

  it('keeps a Binding whose keyring cannot be read and retries on request', async () => {
    const panel = setUp({ saved: BOUND });
    panel.lockKeyring(new Error('secret storage unavailable: locked'));
    await panel.shell.start();
    expect(panel.shell.view).toBe('keyring');
    expect(panel.shell.keyringError).toBe('secret storage unavailable: locked');
    expect(panel.log).not.toContain('remove');

    panel.lockKeyring(null);
    await panel.shell.restoreBinding();
    expect(panel.shell.view).toBe('chat');
    expect(panel.shell.binding?.token).toBe('tok');
  });

  it.each([
    ['100,200', ['move 100,200', 'show', 'focus']],
    ['', ['show', 'focus']],
    [undefined, ['show', 'focus']],
    ['1,2,3', ['show', 'focus']],
  ])(
    'panel-show %j places and shows the window without changing the view',
    async (payload, steps) => {
      const panel = setUp();
      await panel.shell.start();
      panel.log.length = 0;
      panel.listeners.get('panel-show')!(payload);
      await settle();
      expect(panel.log).toEqual(steps);
      expect(panel.shell.view).toBe('qr');
      // The panel takes the focus to the view's start once it is shown.
      expect(panel.shell.shown).toBe(1);
    },
  );

  it('applies states: a state of another pet changes only the shown state', async () => {
    const panel = setUp({ saved: BOUND, state: null });
    await panel.shell.start();
    panel.announce({ id: 8, name: '别的' });
    await settle();
    expect(panel.shell.petState?.name).toBe('别的');
    expect(panel.shell.binding?.active_pet.name).toBe('九珠');

    panel.announce({ id: 7, name: '新名字', appearance: { emoji: '🐠' } });
    await settle();
    expect(panel.saved()?.active_pet).toEqual({
      ...PET,
      name: '新名字',
      appearance: { emoji: '🐠' },
    });
  });

  it('chooses the only pet of a sign-in at once: saved, announced, subscribed, chatting', async () => {
    const panel = setUp({ state: { id: 7 } });
    await panel.shell.start();
    panel.log.length = 0;
    await panel.shell.onPetsReady('tok', [PET]);
    await settle();
    const deviceId = panel.device.device_id as string;
    expect(deviceId).toMatch(/^uuid-/);
    expect(panel.log).toEqual([
      'save device.json',
      `select tok 7 ${deviceId}`,
      'save 7',
      'emit binding-updated',
      'subscribe tok 7',
      'read',
      'save 7',
      'detect_local_llm',
    ]);
    expect(panel.shell.view).toBe('chat');
    expect(panel.saved()).toEqual(BOUND);

    // Later choices send the same device identifier.
    await panel.shell.unlink();
    await panel.shell.onAdoptRequired('tok2', [OTHER], 'google');
    expect(panel.shell.view).toBe('adopt');
    await panel.shell.choose('adopt', OTHER);
    expect(panel.log).toContain(`adopt tok2 8 ${deviceId}`);
  });

  it.each([
    ['no pet', []],
    ['two pets', [PET, OTHER]],
  ])('lists the pets of a sign-in with %s', async (_name, pets) => {
    const panel = setUp();
    await panel.shell.start();
    await panel.shell.onPetsReady('tok', pets);
    expect(panel.shell.view).toBe('select');
    expect(panel.shell.pendingPets).toEqual(pets);
  });

  it('stays in the list when a choice fails, and ignores a second choice while one runs', async () => {
    const panel = setUp();
    await panel.shell.start();
    await panel.shell.onPetsReady('tok', [PET, OTHER]);
    panel.fail('select');
    await panel.shell.choose('select', PET);
    expect(panel.shell.view).toBe('select');
    expect(panel.shell.binding).toBeNull();

    panel.log.length = 0;
    const first = panel.shell.choose('adopt', PET);
    const second = panel.shell.choose('adopt', OTHER);
    await Promise.all([first, second]);
    expect(panel.log.filter((line) => line.startsWith('adopt'))).toHaveLength(1);
    expect(panel.shell.view).toBe('chat');
  });

  it('returns from the adopt list to a new sign-in', async () => {
    const panel = setUp();
    await panel.shell.start();
    panel.shell.onAdoptRequired('tok', [], 'google');
    panel.shell.backToSignIn();
    expect(panel.shell.view).toBe('qr');
    expect(panel.shell.signInRound).toBe(2);
    expect(panel.shell.pendingToken).toBeNull();
  });

  it('hands over to adopter mode: no banner, no refresh', async () => {
    const panel = setUp({ saved: BOUND, tools: ['ollama'] });
    await panel.shell.start();
    await settle();
    panel.shell.openLocalMode();
    expect(panel.shell.view).toBe('adopter');
    panel.shell.adopterHandOver(ADOPTER, { id: 7 });
    expect(panel.shell.view).toBe('chat');
    expect(panel.shell.localTools).toEqual([]);
    expect(panel.shell.refreshing).toBe(false);
  });

  it.each([
    ['', []],
    [', also when telling the pet window fails', ['emit']],
  ])('unlinks in cloud mode, then tells the pet window%s', async (_name, failing) => {
    const panel = setUp({ saved: BOUND, state: { id: 7 } });
    await panel.shell.start();
    panel.fail(...failing);
    panel.log.length = 0;
    await panel.shell.unlink();
    // The event comes after the removal: the pet window then finds no Binding.
    expect(panel.log).toEqual(['remove', 'emit binding-updated']);
    expect(panel.saved()).toBeNull();
    expect(panel.shell.view).toBe('qr');
  });

  it('unlinks in adopter mode back to the cloud service and a new sign-in', async () => {
    const panel = setUp({ saved: ADOPTER });
    await panel.shell.start();
    panel.log.length = 0;
    await panel.shell.unlink();
    expect(panel.log).toEqual(['remove', 'emit binding-updated', `switch ${CLOUD}`]);
    expect(panel.shell.view).toBe('qr');
    expect(panel.shell.binding).toBeNull();
    expect(panel.shell.refreshing).toBe(false);
  });

  it.each<[string, PetState | null, string[], string[], string]>([
    ['a read that gives nothing changes nothing', null, [], ['read'], 'happy'],
    ['a state is applied and saved', { id: 7, mood: 'sleepy' }, [], ['read', 'save 7'], 'sleepy'],
    [
      'a failed save subscribes again and reads once more',
      { id: 7, mood: 'sleepy' },
      ['save'],
      ['read', 'save 7', 'subscribe tok 7', 'read', 'save 7'],
      'sleepy',
    ],
  ])(
    'each period in cloud mode reads the state: %s',
    async (_name, state, failing, steps, mood) => {
      const panel = setUp({ saved: BOUND, state: { id: 7, mood: 'happy' } });
      await panel.shell.start();
      panel.setState(state);
      panel.fail(...failing);
      panel.log.length = 0;
      await vi.advanceTimersByTimeAsync(REFRESH_PERIOD_MS);
      expect(panel.log).toEqual(steps);
      expect(panel.shell.petState?.mood).toBe(mood);
      panel.log.length = 0;
      await vi.advanceTimersByTimeAsync(REFRESH_PERIOD_MS);
      expect(panel.log).toEqual(steps);
      panel.shell.destroy();
    },
  );
});
