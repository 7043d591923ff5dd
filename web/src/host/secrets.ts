import { invoke } from './bridge';

/** The user's secret storage (the desktop keyring), reached through host commands. */
export const secrets = {
  set: (name: string, value: string) => invoke<null>('secret_set', { name, value }),
  get: (name: string) => invoke<string | null>('secret_get', { name }),
  delete: (name: string) => invoke<null>('secret_delete', { name }),
};
