/** The cloud simulation's records on disk: accounts, pets, tokens, devices and adoptions. */

import { promises as fs } from 'node:fs';
import path from 'node:path';
import { readJsonFile, removeStaleTempFiles, writeJsonAtomic } from './json-file.js';
import type { PetProfile, PetSummary } from './pet.js';
import { summaryOf } from './pet.js';
import { DEMO_ACCOUNTS, DEMO_PETS, MIN_ADOPTABLE, SPARE_PETS } from './seed.js';
import { storeDataProblem } from './store-shape.js';
import { findByToken, hashToken, newId, newToken } from './tokens.js';

export interface AccountRecord {
  id: string;
  name: string;
  email: string;
  note: string;
  created_at: string;
}

export interface PetRecord extends PetProfile {
  /** The owning account; null while the pet waits to be adopted. */
  owner_id: string | null;
  created_at: string;
}

export interface TokenRecord {
  token_sha256: string;
  account_id: string;
  via: string;
  created_at: string;
}

export interface DeviceRecord {
  device_id: string;
  account_id: string;
  pet_id: string;
  updated_at: string;
}

export interface AdoptionRecord {
  pet_id: string;
  account_id: string;
  device_id: string | null;
  at: string;
}

export interface CloudData {
  version: 1;
  accounts: AccountRecord[];
  pets: PetRecord[];
  tokens: TokenRecord[];
  devices: DeviceRecord[];
  adoptions: AdoptionRecord[];
  next_spare: number;
}

export const STORE_FILE = 'cloud-store.json';
const MAX_TOKENS_PER_ACCOUNT = 20;
const MAX_DEVICES = 1000;
/** Accounts kept at most; no guest account is made beyond. */
export const MAX_ACCOUNTS = 1000;
/** Pets one account may own; adoption stops there. */
export const MAX_PETS_PER_ACCOUNT = 12;
/** Adoptions kept in the history (the pets themselves keep their owner). */
const MAX_ADOPTION_HISTORY = 1000;

export type AdoptOutcome = 'adopted' | 'already-yours' | 'taken' | 'unknown' | 'full';

function seedData(now: string): CloudData {
  return {
    version: 1,
    accounts: DEMO_ACCOUNTS.map((a) => ({ ...a, created_at: now })),
    pets: DEMO_PETS.map((p) => ({ ...p, appearance: { ...p.appearance }, created_at: now })),
    tokens: [],
    devices: [],
    adoptions: [],
    next_spare: 0,
  };
}

/** Why `accountId` cannot adopt `petId` now, or undefined when it can. */
function adoptRefusal(d: CloudData, accountId: string, petId: string): AdoptOutcome | undefined {
  const pet = d.pets.find((p) => p.id === petId);
  if (!pet) return 'unknown';
  if (pet.owner_id === accountId) return 'already-yours';
  if (pet.owner_id !== null) return 'taken';
  if (d.pets.filter((p) => p.owner_id === accountId).length >= MAX_PETS_PER_ACCOUNT) return 'full';
  return undefined;
}

/**
 * Accounts, pets, tokens, devices and adoptions, kept in one JSON file in the data folder.
 * Every change is written atomically before the call that made it completes; changes are
 * applied to a copy first, so a failed write leaves memory and disk as they were.
 */
export class CloudStore {
  private data: CloudData;
  private queue: Promise<unknown> = Promise.resolve();

  private constructor(
    readonly file: string,
    data: CloudData,
  ) {
    this.data = data;
  }

  static async open(dataDir: string): Promise<CloudStore> {
    await fs.mkdir(dataDir, { recursive: true, mode: 0o700 });
    const file = path.join(dataDir, STORE_FILE);
    await removeStaleTempFiles(file);
    const loaded = await readJsonFile(file);
    const problem = loaded === undefined ? undefined : storeDataProblem(loaded);
    if (problem) {
      throw new Error(
        `${file} does not hold this service's data (${problem}); move it away or use another --data-dir`,
      );
    }
    const store = new CloudStore(
      file,
      (loaded as CloudData | undefined) ?? seedData(new Date().toISOString()),
    );
    if (loaded === undefined) await writeJsonAtomic(file, store.data);
    return store;
  }

  // ---- queries -------------------------------------------------------------------------

  accounts(): AccountRecord[] {
    return this.data.accounts.map((a) => ({ ...a }));
  }

  account(id: string): AccountRecord | undefined {
    const a = this.data.accounts.find((x) => x.id === id);
    return a && { ...a };
  }

  pet(id: string): PetRecord | undefined {
    const p = this.data.pets.find((x) => x.id === id);
    return p && structuredClone(p);
  }

  petsOf(accountId: string): PetSummary[] {
    return this.data.pets.filter((p) => p.owner_id === accountId).map(summaryOf);
  }

  adoptablePets(): PetSummary[] {
    return this.data.pets.filter((p) => p.owner_id === null).map(summaryOf);
  }

  /** The account that `token` belongs to, or undefined. Compared in constant time. */
  accountForToken(token: string): AccountRecord | undefined {
    if (!token) return undefined;
    const entry = findByToken(this.data.tokens, token);
    return entry && this.account(entry.account_id);
  }

  devices(): DeviceRecord[] {
    return this.data.devices.map((d) => ({ ...d }));
  }

  adoptions(): AdoptionRecord[] {
    return this.data.adoptions.map((a) => ({ ...a }));
  }

  // ---- changes -------------------------------------------------------------------------

  /** Issues a new token for the account; only its digest is stored. */
  issueToken(accountId: string, via: string): Promise<string> {
    const token = newToken();
    return this.change((d) => {
      if (!d.accounts.some((a) => a.id === accountId))
        throw new Error(`unknown account ${accountId}`);
      d.tokens.push({
        token_sha256: hashToken(token),
        account_id: accountId,
        via,
        created_at: new Date().toISOString(),
      });
      const mine = d.tokens.filter((t) => t.account_id === accountId);
      if (mine.length > MAX_TOKENS_PER_ACCOUNT) {
        const drop = new Set(mine.slice(0, mine.length - MAX_TOKENS_PER_ACCOUNT));
        d.tokens = d.tokens.filter((t) => !drop.has(t));
      }
      return token;
    });
  }

  /**
   * A new account without pets (offered on the approval page to try adoption again), or
   * undefined when the accounts are at their bound.
   */
  createGuestAccount(): Promise<AccountRecord | undefined> {
    // A refusal changes nothing, so it is answered without a write.
    if (this.data.accounts.length >= MAX_ACCOUNTS) return Promise.resolve(undefined);
    return this.change((d) => {
      if (d.accounts.length >= MAX_ACCOUNTS) return undefined;
      const guests = d.accounts.filter((a) => a.id.startsWith('acct-guest-')).length;
      const account: AccountRecord = {
        id: `acct-guest-${newId(4)}`,
        name: `Guest ${guests + 1}`,
        email: `guest${guests + 1}@demo.vantrel.local`,
        note: 'new guest account, no pets yet',
        created_at: new Date().toISOString(),
      };
      d.accounts.push(account);
      return { ...account };
    });
  }

  /** Remembers which pet a device shows. */
  recordDevice(accountId: string, petId: string, deviceId: string): Promise<void> {
    return this.change((d) => {
      d.devices = d.devices.filter((x) => x.device_id !== deviceId);
      d.devices.push({
        device_id: deviceId,
        account_id: accountId,
        pet_id: petId,
        updated_at: new Date().toISOString(),
      });
      if (d.devices.length > MAX_DEVICES) d.devices.splice(0, d.devices.length - MAX_DEVICES);
    });
  }

  /**
   * Moves an adoptable pet to the account. Adopting a pet the account already owns is a
   * no-op success (a retried request); a pet of another account cannot be adopted.
   */
  adopt(accountId: string, petId: string, deviceId: string | null): Promise<AdoptOutcome> {
    // Refusals and retries change nothing, so they are answered without a write.
    const refusal = adoptRefusal(this.data, accountId, petId);
    if (refusal) return Promise.resolve(refusal);
    return this.change((d) => {
      const refused = adoptRefusal(d, accountId, petId);
      if (refused) return refused;
      const pet = d.pets.find((p) => p.id === petId)!;
      pet.owner_id = accountId;
      const at = new Date().toISOString();
      d.adoptions.push({ pet_id: petId, account_id: accountId, device_id: deviceId, at });
      if (d.adoptions.length > MAX_ADOPTION_HISTORY)
        d.adoptions.splice(0, d.adoptions.length - MAX_ADOPTION_HISTORY);
      if (deviceId) {
        d.devices = d.devices.filter((x) => x.device_id !== deviceId);
        d.devices.push({
          device_id: deviceId,
          account_id: accountId,
          pet_id: petId,
          updated_at: at,
        });
      }
      this.replenish(d, at);
      return 'adopted';
    });
  }

  /** Keeps a few pets up for adoption so the "no pets yet" sign-in can be tried again. */
  private replenish(d: CloudData, at: string): void {
    while (d.pets.filter((p) => p.owner_id === null).length < MIN_ADOPTABLE) {
      const n = d.next_spare++;
      const spare = SPARE_PETS[n % SPARE_PETS.length]!;
      const round = Math.floor(n / SPARE_PETS.length);
      d.pets.push({
        id: `pet-${spare.name.toLowerCase()}${round ? `-${round + 1}` : ''}`,
        name: round ? `${spare.name} ${round + 1}` : spare.name,
        appearance: { ...spare.appearance },
        personality: spare.personality,
        owner_id: null,
        created_at: at,
      });
    }
  }

  /** Settles once every change asked for so far is written (or has failed). */
  async flush(): Promise<void> {
    // A change that ends may be followed at once by the next of the same request.
    for (let queued = this.queue; ; queued = this.queue) {
      await queued;
      if (queued === this.queue) return;
    }
  }

  /** Applies `fn` to a copy, writes the copy, then makes it current. Changes run one at a time. */
  private change<T>(fn: (draft: CloudData) => T): Promise<T> {
    const run = this.queue.then(async () => {
      const draft = structuredClone(this.data);
      const result = fn(draft);
      await writeJsonAtomic(this.file, draft);
      this.data = draft;
      return result;
    });
    this.queue = run.catch(() => undefined);
    return run;
  }
}
