// The panel's state and the sequences that move it from view to view: start-up, applying the
// pet's state, the refresh, choosing a pet, the hand-over to adopter mode and unlinking.
import { TokenUnavailableError } from '../client/binding';
import type { PetClient } from '../client/pet-client';
import type { Binding, PetState, PetSummary } from '../client/records';
import type { EventHandler, Unlisten } from '../host/events';
import { parsePanelShowPayload } from './panel-show';

export type PanelView =
  | 'loading'
  | 'qr'
  | 'adopt'
  | 'select'
  | 'chat'
  | 'adopter'
  /** A Binding is saved, but the keyring that holds its token cannot be read now. */
  | 'keyring';
export type SignInMethod = 'wechat' | 'google';

export const REFRESH_PERIOD_MS = 5000;
export const DEVICE_FILE = 'device.json';
export const DEVICE_ID_KEY = 'device_id';

/** The key-value store file that keeps the device identifier. */
export interface DeviceStore {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  save(): Promise<void>;
}

export interface PanelDeps {
  client: Pick<
    PetClient,
    | 'pet_subscribe'
    | 'pet_select'
    | 'pet_adopt'
    | 'readPetState'
    | 'setStateUpdateHook'
    | 'switchEndpoint'
  >;
  cloudEndpoint: string;
  loadBinding(): Promise<Binding | null>;
  saveBinding(binding: Binding): Promise<void>;
  removeBinding(): Promise<void>;
  /** The page's own window. */
  window: {
    label(): string;
    hide(): Promise<unknown>;
    show(): Promise<unknown>;
    setFocus(): Promise<unknown>;
    setPhysicalPosition(x: number, y: number): Promise<unknown>;
  };
  listen(event: string, handler: EventHandler): Promise<Unlisten>;
  emit(event: string, payload: unknown): Promise<void>;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  openDeviceStore(): Promise<DeviceStore>;
  randomUUID(): string;
  log: Pick<Console, 'info' | 'error'>;
}

type Choice = 'select' | 'adopt';

export class PanelShell {
  view: PanelView = $state('loading');
  binding: Binding | null = $state(null);
  petState: PetState | null = $state(null);
  pendingToken: string | null = $state(null);
  pendingPets: PetSummary[] = $state([]);
  signInMethod: SignInMethod = $state('wechat');
  localTools: string[] = $state([]);
  /** Why the saved Binding's token could not be read (view "keyring"). */
  keyringError = $state('');
  /** Counts entries into "qr": each entry starts a new sign-in view. */
  signInRound = $state(0);
  /** Counts the times the panel was shown and focused on request. */
  shown = $state(0);

  readonly showUpgradeBanner = $derived(
    this.view === 'chat' && this.binding?.mode !== 'adopter' && this.localTools.length > 0,
  );

  private refreshTimer: ReturnType<typeof setInterval> | undefined;
  private choosing = false;
  private destroyed = false;

  constructor(private readonly deps: PanelDeps) {}

  /** Start-up: hides the window, takes over show requests, then restores the saved Binding. */
  async start(): Promise<void> {
    const { deps } = this;
    deps.log.info('[panel] onMount start, label=', deps.window.label());
    await deps.window.hide().catch((error) => deps.log.error('[panel] hide failed:', error));
    deps.log.info('[panel] hidden');
    try {
      await deps.listen('panel-show', (payload) => void this.onPanelShow(payload));
      deps.log.info('[panel] listener registered');
    } catch (error) {
      deps.log.error('[panel] listening for panel-show failed:', error);
    }
    // Only now: a show request that came before the listener is handed over by the host.
    await deps.invoke('panel_ready').catch(() => undefined);
    deps.client.setStateUpdateHook((state) => void this.applyState(state));
    await this.restoreBinding();
  }

  /** Loads the saved Binding and goes to the chat with it, or to sign-in without one. */
  async restoreBinding(): Promise<void> {
    const { deps } = this;
    this.view = 'loading';
    let binding: Binding | null;
    try {
      binding = await deps.loadBinding();
    } catch (error) {
      if (!(error instanceof TokenUnavailableError)) throw error;
      deps.log.error('[panel] the saved binding cannot be read:', error);
      this.keyringError = error.message;
      this.view = 'keyring';
      return;
    }
    if (!binding) {
      this.enterSignIn();
      return;
    }
    this.binding = binding;
    const adopter = binding.mode === 'adopter';
    try {
      if (adopter && binding.local_url) await deps.client.switchEndpoint(binding.local_url);
      await deps.client.pet_subscribe(binding.token, binding.active_pet_id);
      await this.applyState(await deps.client.readPetState());
    } catch (error) {
      deps.log.error('[panel] startup subscribe failed:', error);
    }
    this.view = 'chat';
    this.startRefresh();
    if (!adopter) this.detectLocalTools();
  }

  /** Ends what runs in the background when the page goes away. */
  destroy(): void {
    this.destroyed = true;
    this.stopRefresh();
  }

  async onPanelShow(payload: unknown): Promise<void> {
    const { deps } = this;
    deps.log.info('[panel] panel-show event received, payload=', payload);
    try {
      const place = parsePanelShowPayload(payload);
      if (place) await deps.window.setPhysicalPosition(place.x, place.y);
      await deps.window.show();
      await deps.window.setFocus();
      this.shown++;
      deps.log.info('[panel] shown');
    } catch (error) {
      deps.log.error('[panel] panel-show failed:', error);
    }
  }

  /** Takes a state of the pet; a state of the bound pet also rewrites the saved Binding. */
  async applyState(state: PetState | null): Promise<void> {
    this.petState = state;
    const held = this.binding;
    if (!state || !held || state.id !== held.active_pet_id) return;
    const pet: Record<string, unknown> = { ...$state.snapshot(held.active_pet) };
    for (const field of ['id', 'name', 'appearance', 'viewer_role', 'training_mode'] as const) {
      // A field the state lacks keeps the stored value rather than erasing it.
      if (state[field] !== undefined) pet[field] = $state.snapshot(state[field]);
    }
    const binding = { ...held, active_pet: pet as PetSummary };
    this.binding = binding;
    await this.deps.saveBinding(binding);
  }

  startRefresh(): void {
    this.stopRefresh();
    if (this.destroyed) return;
    this.refreshTimer = setInterval(() => void this.refreshStep(), REFRESH_PERIOD_MS);
  }

  stopRefresh(): void {
    if (this.refreshTimer !== undefined) clearInterval(this.refreshTimer);
    this.refreshTimer = undefined;
  }

  get refreshing(): boolean {
    return this.refreshTimer !== undefined;
  }

  /**
   * One refresh tick (cloud mode). A read that gives nothing changes nothing: the client renews a
   * forgotten session and subscribes again by itself, and the next tick reads again. A failed
   * save of the applied state subscribes again and reads once more.
   */
  async refreshStep(): Promise<void> {
    const { client } = this.deps;
    const binding = this.binding ?? (await this.deps.loadBinding().catch(() => null));
    if (!binding || binding.mode === 'adopter') return;
    try {
      const state = await client.readPetState();
      if (!state) return;
      await this.applyState(state);
      return;
    } catch {
      // Only applying (saving the Binding) can fail here; recover below.
    }
    try {
      await client.pet_subscribe(binding.token, binding.active_pet_id);
      const state = await client.readPetState();
      if (state) await this.applyState(state);
    } catch {
      // The next tick tries again.
    }
  }

  /** A sign-in answered with the account's pets: one is chosen at once, more are listed. */
  async onPetsReady(token: string, pets: PetSummary[]): Promise<void> {
    this.pendingToken = token;
    this.pendingPets = Array.isArray(pets) ? pets : [];
    if (this.pendingPets.length === 1) await this.choose('select', this.pendingPets[0]!);
    else this.view = 'select';
  }

  /** A sign-in answered without pets: the account may adopt one of `pets`. */
  onAdoptRequired(token: string, pets: PetSummary[], method?: SignInMethod): void {
    this.pendingToken = token;
    this.pendingPets = Array.isArray(pets) ? pets : [];
    this.signInMethod = method ?? 'wechat';
    this.view = 'adopt';
  }

  /** The adopt list's footer: back to a new sign-in. */
  backToSignIn(): void {
    this.pendingToken = null;
    this.pendingPets = [];
    this.enterSignIn();
  }

  /** Selects or adopts `pet` with the pending token; a choice made while one runs is ignored. */
  async choose(kind: Choice, pet: PetSummary): Promise<void> {
    const token = this.pendingToken;
    if (this.choosing || token === null) return;
    this.choosing = true;
    try {
      await this.bind(kind, token, pet);
    } catch (error) {
      this.deps.log.error(`[panel] ${kind} failed:`, error);
    } finally {
      this.choosing = false;
    }
  }

  private async bind(kind: Choice, token: string, chosen: PetSummary): Promise<void> {
    const { client } = this.deps;
    const pet = $state.snapshot(chosen) as PetSummary;
    const deviceId = await this.deviceId();
    if (kind === 'select') await client.pet_select(token, pet.id, deviceId);
    else await client.pet_adopt(token, pet.id, deviceId);
    const binding: Binding = { token, active_pet_id: pet.id, active_pet: pet };
    await this.deps.saveBinding(binding);
    this.binding = binding;
    await this.deps.emit('binding-updated', {});
    await client.pet_subscribe(token, pet.id);
    await this.applyState(await client.readPetState());
    this.view = 'chat';
    this.startRefresh();
    this.detectLocalTools();
  }

  /** The local-mode view connected the pet to the local service and saved `binding`. */
  adopterHandOver(binding: Binding, state: PetState | null): void {
    this.binding = binding;
    this.petState = state;
    this.localTools = [];
    if (binding.mode === 'adopter') this.stopRefresh();
    else this.startRefresh();
    this.view = 'chat';
  }

  /**
   * "退出": forgets the Binding, tells the pet window (which then forgets the pet too) and starts
   * a new sign-in, always with the cloud service.
   */
  async unlink(): Promise<void> {
    const { deps } = this;
    const wasAdopter = this.binding?.mode === 'adopter';
    this.stopRefresh();
    await deps.removeBinding().catch((error) => deps.log.error('[panel] unlink failed:', error));
    this.binding = null;
    this.petState = null;
    this.pendingToken = null;
    this.localTools = [];
    this.pendingPets = [];
    await deps
      .emit('binding-updated', {})
      .catch((error) => deps.log.error('[panel] telling the pet window failed:', error));
    if (wasAdopter) await deps.client.switchEndpoint(deps.cloudEndpoint).catch(() => undefined);
    this.enterSignIn();
  }

  openLocalMode(): void {
    if (this.view === 'chat') this.view = 'adopter';
  }

  leaveLocalMode(): void {
    if (this.view === 'adopter') this.view = 'chat';
  }

  private enterSignIn(): void {
    this.signInRound++;
    this.view = 'qr';
  }

  private detectLocalTools(): void {
    this.deps
      .invoke('detect_local_llm')
      .then((tools) => {
        if (Array.isArray(tools)) this.localTools = tools.filter((t) => typeof t === 'string');
      })
      .catch((error) => this.deps.log.error('[panel] detect_local_llm failed:', error));
  }

  /** This desktop's identifier, made once and kept in the key-value store. */
  private async deviceId(): Promise<string> {
    const store = await this.deps.openDeviceStore();
    const saved = await store.get(DEVICE_ID_KEY);
    if (typeof saved === 'string' && saved !== '') return saved;
    const id = this.deps.randomUUID();
    await store.set(DEVICE_ID_KEY, id);
    await store.save();
    return id;
  }
}
