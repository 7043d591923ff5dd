import { call } from './bridge';

/** A JSON key-value store kept by the host in one file of the application data folder. */
export class Store {
  private constructor(readonly file: string) {}

  /** Opens (and reads, when it exists) the store file `file`, e.g. "device.json". */
  static async load(file: string): Promise<Store> {
    await call('store.load', { file });
    return new Store(file);
  }

  private op<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
    return call<T>(`store.${name}`, { file: this.file, ...args });
  }

  get<T = unknown>(key: string): Promise<T | undefined> {
    return this.op<T | null>('get', { key }).then((value) => value ?? undefined);
  }
  set(key: string, value: unknown): Promise<void> {
    return this.op('set', { key, value });
  }
  has(key: string): Promise<boolean> {
    return this.op('has', { key });
  }
  delete(key: string): Promise<boolean> {
    return this.op('delete', { key });
  }
  clear(): Promise<void> {
    return this.op('clear');
  }
  keys(): Promise<string[]> {
    return this.op('keys');
  }
  values(): Promise<unknown[]> {
    return this.op('values');
  }
  entries(): Promise<[string, unknown][]> {
    return this.op('entries');
  }
  length(): Promise<number> {
    return this.op('length');
  }
  /** Empties the store in memory (like clear); the file changes on save. */
  reset(): Promise<void> {
    return this.op('reset');
  }
  /** Reads the file again, dropping unsaved changes. */
  reload(): Promise<void> {
    return this.op('reload');
  }
  save(): Promise<void> {
    return this.op('save');
  }
}
