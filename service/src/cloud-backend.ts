/** The cloud simulation's pet back end: sign-ins, demo accounts, adoption and the live pets. */

import type { AccountRecord, AdoptOutcome, CloudStore } from './cloud-store.js';
import { MAX_PETS_PER_ACCOUNT } from './cloud-store.js';
import type { Logger } from './log.js';
import type { Brain } from './pet.js';
import { LivePet, summaryOf } from './pet.js';
import type { Outcome, PetBackend } from './pet-tools.js';
import { fail, ok, recordResult } from './pet-tools.js';
import type { ReportedState } from './state-report.js';
import type { SignIn, SignInKind, SignIns } from './signin.js';

const QR_OPTIONS = { errorCorrectionLevel: 'M', margin: 2, width: 240 } as const;

/**
 * The QR image for an approval link, as a PNG data URL. The encoder loads with the first QR code,
 * not at the start: a service started on demand answers its first request sooner.
 */
export async function qrDataUrl(link: string): Promise<string> {
  const { default: QRCode } = await import('qrcode');
  return QRCode.toDataURL(link, QR_OPTIONS);
}

/** Adoptions allowed per minute across the service: each one rewrites the store. */
export const ADOPTIONS_PER_MINUTE = 10;

export const BUSY_ADOPTING = 'Too many adoptions in the last minute: try again in a minute';
const BAD_TOKEN = 'Invalid or expired token: sign in again to get a new one';

/** Counts events in a sliding minute. */
class MinuteWindow {
  private readonly times: number[] = [];
  constructor(
    private readonly limit: number,
    private readonly now: () => number,
  ) {}
  /**
   * Takes a place in the minute, or answers undefined when it is full. Calling the answer gives
   * the place back, for an event that did not happen after all.
   */
  reserve(): (() => void) | undefined {
    const at = this.now();
    while (this.times.length && this.times[0]! <= at - 60_000) this.times.shift();
    if (this.times.length >= this.limit) return undefined;
    this.times.push(at);
    return () => {
      const index = this.times.indexOf(at);
      if (index >= 0) this.times.splice(index, 1);
    };
  }
}

/** Why a request was refused, with its HTTP status. */
export interface Refusal {
  status: number;
  error: string;
}

export interface CloudBackendOptions {
  signIns: SignIns;
  brain: Brain;
  /** How long a pet keeps talking before it goes back to idle, in ms. */
  idleDelayMs: number;
  logger: Logger;
  now: () => number;
  /** Called whenever a live pet's state changed (to announce it). */
  onPetChanged: (petId: string) => void;
}

/**
 * The pets of the cloud simulation behind the MCP tools and the web pages. It serves once
 * `open` gave it the store and the service's address; no request reaches it before.
 */
export class CloudBackend implements PetBackend {
  readonly signIns: SignIns;
  private readonly live = new Map<string, LivePet>();
  private readonly recentAdoptions: MinuteWindow;
  private opened: { store: CloudStore; baseUrl: string } | undefined;

  constructor(private readonly opts: CloudBackendOptions) {
    this.signIns = opts.signIns;
    this.recentAdoptions = new MinuteWindow(ADOPTIONS_PER_MINUTE, opts.now);
  }

  open(store: CloudStore, baseUrl: string): void {
    this.opened = { store, baseUrl };
  }

  get store(): CloudStore {
    if (!this.opened) throw new Error('the cloud service is not open yet');
    return this.opened.store;
  }

  /** The service's address, e.g. http://127.0.0.1:18790 */
  get baseUrl(): string {
    return this.opened?.baseUrl ?? '';
  }

  /** The page where a sign-in is approved. */
  approvalLink(s: SignIn): string {
    return `${this.baseUrl}/signin/${s.kind}/${encodeURIComponent(s.id)}`;
  }

  livePet(petId: string): LivePet | undefined {
    let pet = this.live.get(petId);
    if (pet) return pet;
    const record = this.store.pet(petId);
    if (!record) return undefined;
    const { brain, idleDelayMs, logger } = this.opts;
    pet = new LivePet(
      {
        id: record.id,
        name: record.name,
        appearance: record.appearance,
        personality: record.personality,
      },
      {
        brain,
        idleDelayMs,
        onChange: () => this.opts.onPetChanged(petId),
        onBrainError: (err) => logger.warn(`pet ${petId}: ${String(err)}`),
      },
    );
    this.live.set(petId, pet);
    return pet;
  }

  /** Adopts a pet for an account, within the adoptions allowed per minute. */
  async adoptForAccount(
    accountId: string,
    petId: string,
    deviceId: string | null,
  ): Promise<AdoptOutcome | 'busy'> {
    const { store } = this;
    // Retries and refusals write nothing and take no place. The place is taken before the
    // write, so that adoptions arriving together cannot all pass a minute that has one left.
    if (store.pet(petId)?.owner_id !== null) return store.adopt(accountId, petId, deviceId);
    const giveBack = this.recentAdoptions.reserve();
    if (!giveBack) return 'busy';
    let outcome: AdoptOutcome | undefined;
    try {
      outcome = await store.adopt(accountId, petId, deviceId);
      return outcome;
    } finally {
      if (outcome !== 'adopted') giveBack();
    }
  }

  /** The local adopter service reports its pet's state: the cloud pet follows it. */
  mirrorState(token: string, petId: string, state: ReportedState): Refusal | undefined {
    const check = this.checkPet(token, petId);
    if ('error' in check) {
      const status = !this.accountOf(token) ? 401 : this.store.pet(petId) ? 403 : 404;
      return { status, error: check.error };
    }
    this.livePet(petId)!.mirror(state);
    return undefined;
  }

  /** Ends the live pets' timers. */
  dispose(): void {
    for (const pet of this.live.values()) pet.dispose();
  }

  // ---- the tools ---------------------------------------------------------------------------

  async qrCreate() {
    const s = this.signIns.createQr();
    const link = this.approvalLink(s);
    this.opts.logger.info(`QR sign-in waiting; approve it at ${link}`);
    return recordResult({
      qr_image_url: await qrDataUrl(link),
      scene_id: s.id,
      expires_in: this.signIns.secondsLeft(s),
    });
  }

  async qrPoll(sceneId: string) {
    return recordResult(this.pollRecord('qr', sceneId));
  }

  async googleStart(sessionId: string) {
    const s = this.signIns.startGoogle(sessionId);
    const link = this.approvalLink(s);
    this.opts.logger.info(`Google sign-in waiting; approve it at ${link}`);
    return recordResult({ auth_url: link });
  }

  async googlePoll(sessionId: string) {
    return recordResult(this.pollRecord('google', sessionId));
  }

  async authorize(token: string, petId: string) {
    const check = this.checkPet(token, petId);
    if ('error' in check) return check;
    return { pet: this.livePet(petId)! };
  }

  async select(token: string, petId: string, deviceId: string): Promise<Outcome> {
    const check = this.checkPet(token, petId);
    if ('error' in check) return fail(check.error);
    await this.store.recordDevice(check.account.id, petId, deviceId);
    return ok({ ok: true, pet: summaryOf(this.store.pet(petId)!) });
  }

  async adopt(token: string, petId: string, deviceId: string): Promise<Outcome> {
    const account = this.accountOf(token);
    if (!account) return fail(BAD_TOKEN);
    const outcome = await this.adoptForAccount(account.id, petId, deviceId);
    if (outcome === 'unknown') return fail(`Unknown pet "${petId}"`);
    if (outcome === 'taken') return fail(`Pet "${petId}" already belongs to another account`);
    if (outcome === 'full')
      return fail(`This account already has ${MAX_PETS_PER_ACCOUNT} pets: no more can be adopted`);
    if (outcome === 'busy') return fail(BUSY_ADOPTING);
    if (outcome === 'adopted') this.opts.logger.info(`${account.name} adopted pet ${petId}`);
    return ok({ ok: true, adopted: outcome === 'adopted', pet: summaryOf(this.store.pet(petId)!) });
  }

  // ---- checks ------------------------------------------------------------------------------

  private accountOf(token: string): AccountRecord | undefined {
    return this.store.accountForToken(token);
  }

  private checkPet(token: string, petId: string): { account: AccountRecord } | { error: string } {
    const account = this.accountOf(token);
    if (!account) return { error: BAD_TOKEN };
    const pet = this.store.pet(petId);
    if (!pet) return { error: `Unknown pet "${petId}"` };
    if (pet.owner_id === null)
      return { error: `Pet "${petId}" is not yours yet: adopt it first with pet_adopt` };
    if (pet.owner_id !== account.id)
      return { error: `Pet "${petId}" does not belong to this account` };
    return { account };
  }

  private pollRecord(kind: SignInKind, id: string): Record<string, unknown> {
    const { signIns, store } = this;
    const s = signIns.get(kind, id);
    if (!s) {
      return {
        status: 'expired',
        message: kind === 'qr' ? '二维码已失效，请重新获取。' : '这次 Google 登录已失效，请重试。',
      };
    }
    if (s.approved) {
      signIns.markDelivered(s);
      const pets = store.petsOf(s.approved.accountId);
      if (pets.length > 0) return { status: 'ok', token: s.approved.token, pets };
      return { status: 'empty', token: s.approved.token, adoptable_pets: store.adoptablePets() };
    }
    if (signIns.isExpired(s)) return { status: 'expired' };
    if (kind === 'google') return { status: 'pending' };
    return { status: s.opened ? 'scanned' : 'waiting' };
  }
}
