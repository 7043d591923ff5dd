import { secrets } from '../host/secrets';
import type { Binding } from './records';
import { isJsonObject } from './json';

export const BINDING_KEY = 'vantrel_binding';
/** The entry of the user's secret storage that holds the Binding's token. */
export const TOKEN_SECRET = 'vantrel_binding_token';

/** A Binding is saved, but the secret storage that holds its token cannot be read now. */
export class TokenUnavailableError extends Error {
  constructor(readonly reason: unknown) {
    super(reason instanceof Error ? reason.message : String(reason));
    this.name = 'TokenUnavailableError';
  }
}

/** The part of the web view's local storage the Binding needs. */
export interface RecordStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** The host's secret storage commands. */
export interface SecretStorage {
  get(name: string): Promise<string | null>;
  set(name: string, value: string): Promise<unknown>;
  delete(name: string): Promise<unknown>;
}

/**
 * Keeps the Binding across runs: the record without its token in local storage under
 * "vantrel_binding", the token only in the secret storage.
 */
export class BindingStore {
  constructor(
    private readonly storage: RecordStorage,
    private readonly secrets: SecretStorage,
  ) {}

  /**
   * The saved Binding with its token, or null; a missing or broken entry, or a token that the
   * secret storage does not hold, reads as null. When the secret storage cannot be read at all
   * (locked, or no keyring running) this fails with a `TokenUnavailableError` instead, so that a
   * signed-in user is not taken for a signed-out one; the saved record is left as it is.
   */
  async loadBinding(): Promise<Binding | null> {
    const text = this.storage.getItem(BINDING_KEY);
    if (!text) return null;
    let record: unknown;
    try {
      record = JSON.parse(text);
    } catch {
      return null;
    }
    if (!isJsonObject(record)) return null;
    if ('token' in record) return this.migrate(record);
    let token: string | null;
    try {
      token = await this.secrets.get(TOKEN_SECRET);
    } catch (error) {
      throw new TokenUnavailableError(error);
    }
    return typeof token === 'string' && token !== ''
      ? ({ ...record, token } as unknown as Binding)
      : null;
  }

  /** Stores the token in the secret storage, then the rest of the record in local storage. */
  async saveBinding(binding: Binding): Promise<void> {
    const { token, ...record } = binding;
    await this.secrets.set(TOKEN_SECRET, token);
    this.storage.setItem(BINDING_KEY, JSON.stringify(record));
  }

  async removeBinding(): Promise<void> {
    this.storage.removeItem(BINDING_KEY);
    await this.secrets.delete(TOKEN_SECRET);
  }

  /**
   * A record an earlier version stored with its token in clear text: the token moves to the
   * secret storage. Should that fail, the record is still returned and the move is tried again
   * at the next load.
   */
  private async migrate(record: Record<string, unknown>): Promise<Binding | null> {
    if (typeof record.token !== 'string' || record.token === '') return null;
    const binding = record as unknown as Binding;
    await this.saveBinding(binding).catch(() => {});
    return binding;
  }
}

const pageStore = () => new BindingStore(localStorage, secrets);

export const loadBinding = (): Promise<Binding | null> => pageStore().loadBinding();
export const saveBinding = (binding: Binding): Promise<void> => pageStore().saveBinding(binding);
export const removeBinding = (): Promise<void> => pageStore().removeBinding();
