import { describe, expect, it } from 'vitest';
import {
  BINDING_KEY,
  BindingStore,
  TOKEN_SECRET,
  TokenUnavailableError,
  type SecretStorage,
} from './binding';
import type { Binding } from './records';

class MemoryStorage {
  readonly items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

class MemorySecrets implements SecretStorage {
  readonly entries = new Map<string, string>();
  refuse: Error | undefined;
  async get(name: string) {
    if (this.refuse) throw this.refuse;
    return this.entries.get(name) ?? null;
  }
  async set(name: string, value: string) {
    if (this.refuse) throw this.refuse;
    this.entries.set(name, value);
  }
  async delete(name: string) {
    this.entries.delete(name);
  }
}

const BINDING: Binding = {
  token: 'tok-123',
  active_pet_id: 7,
  active_pet: {
    id: 7,
    name: 'Bloop',
    appearance: { emoji: '🪼', pet_type: 'jellyfish' },
    level: 3,
  },
  mode: 'adopter',
  local_url: 'http://127.0.0.1:18789/mcp',
};

function stores() {
  const storage = new MemoryStorage();
  const secrets = new MemorySecrets();
  return { storage, secrets, bindings: new BindingStore(storage, secrets) };
}

describe('BindingStore', () => {
  it('saves and loads a Binding, keeping the token only in the secret storage', async () => {
    const { storage, secrets, bindings } = stores();
    await bindings.saveBinding(BINDING);
    const { token, ...record } = BINDING;
    expect(JSON.parse(storage.getItem(BINDING_KEY)!)).toEqual(record);
    expect(storage.getItem(BINDING_KEY)).not.toContain(token);
    expect(secrets.entries.get(TOKEN_SECRET)).toBe(token);
    expect(await bindings.loadBinding()).toEqual(BINDING);
  });

  it('moves a token stored in clear text by an earlier version into the secret storage', async () => {
    const { storage, secrets, bindings } = stores();
    storage.setItem(BINDING_KEY, JSON.stringify(BINDING));
    expect(await bindings.loadBinding()).toEqual(BINDING);
    expect(JSON.parse(storage.getItem(BINDING_KEY)!)).not.toHaveProperty('token');
    expect(secrets.entries.get(TOKEN_SECRET)).toBe('tok-123');
    expect(await bindings.loadBinding()).toEqual(BINDING);
  });

  it('still returns a clear-text Binding when the secret storage refuses, and moves it later', async () => {
    const { storage, secrets, bindings } = stores();
    storage.setItem(BINDING_KEY, JSON.stringify(BINDING));
    secrets.refuse = new Error('keyring locked');
    expect(await bindings.loadBinding()).toEqual(BINDING);
    expect(JSON.parse(storage.getItem(BINDING_KEY)!)).toEqual(BINDING);
    secrets.refuse = undefined;
    await bindings.loadBinding();
    expect(JSON.parse(storage.getItem(BINDING_KEY)!)).not.toHaveProperty('token');
  });

  it.each<[string, string | undefined]>([
    ['no entry', undefined],
    ['an empty entry', ''],
    ['text that is not JSON', '{"active_pet_id":'],
    ['JSON null', 'null'],
    ['a JSON list', '[{"token":"x"}]'],
    ['a JSON text', '"tok"'],
    ['a clear-text token that is not a text', '{"token":42,"active_pet_id":7}'],
    ['an empty clear-text token', '{"token":"","active_pet_id":7}'],
  ])('reads %s as no Binding', async (_, entry) => {
    const { storage, secrets, bindings } = stores();
    secrets.entries.set(TOKEN_SECRET, 'tok-123');
    if (entry !== undefined) storage.setItem(BINDING_KEY, entry);
    expect(await bindings.loadBinding()).toBeNull();
  });

  it('reads a record whose token the secret storage does not hold as no Binding', async () => {
    const { storage, bindings } = stores();
    storage.setItem(BINDING_KEY, '{"active_pet_id":7}');
    expect(await bindings.loadBinding()).toBeNull();
  });

  it('tells a secret storage that cannot be read from a missing token, keeping the record', async () => {
    const { storage, secrets, bindings } = stores();
    storage.setItem(BINDING_KEY, '{"active_pet_id":7}');
    secrets.entries.set(TOKEN_SECRET, 'tok-123');
    secrets.refuse = new Error('secret storage unavailable: locked');
    const failure = await bindings.loadBinding().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(TokenUnavailableError);
    expect((failure as Error).message).toBe('secret storage unavailable: locked');
    expect(storage.getItem(BINDING_KEY)).toBe('{"active_pet_id":7}');
    secrets.refuse = undefined;
    expect(await bindings.loadBinding()).toEqual({ active_pet_id: 7, token: 'tok-123' });
  });

  it('returns a stored record with whatever members it has', async () => {
    const { storage, secrets, bindings } = stores();
    storage.setItem(BINDING_KEY, '{"active_pet_id":"p1","future":true}');
    secrets.entries.set(TOKEN_SECRET, 'tok');
    expect(await bindings.loadBinding()).toEqual({
      active_pet_id: 'p1',
      future: true,
      token: 'tok',
    });
  });

  it('fails a save the secret storage refuses, leaving the stored record alone', async () => {
    const { storage, secrets, bindings } = stores();
    await bindings.saveBinding(BINDING);
    secrets.refuse = new Error('keyring locked');
    await expect(bindings.saveBinding({ ...BINDING, active_pet_id: 8 })).rejects.toThrow(
      'keyring locked',
    );
    expect(JSON.parse(storage.getItem(BINDING_KEY)!).active_pet_id).toBe(7);
  });

  it('removes the record and the token', async () => {
    const { storage, secrets, bindings } = stores();
    await bindings.saveBinding(BINDING);
    await bindings.removeBinding();
    expect(storage.items.size).toBe(0);
    expect(secrets.entries.size).toBe(0);
    expect(await bindings.loadBinding()).toBeNull();
  });
});
