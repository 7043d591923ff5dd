// Page side of the host's script bridge. The host installs `window.__vantrelHost`
// before any page script runs (top frame only); outside the desktop host (the
// embed page in a browser, unit tests) it is absent and `hasHost()` is false.

export interface HostGlobal {
  readonly label: string;
  call(operation: string, args: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __vantrelHost?: HostGlobal;
  }
}

function host(): HostGlobal {
  const bridge = globalThis.window?.__vantrelHost;
  if (!bridge) throw new Error('not running inside the desktop host');
  return bridge;
}

export function hasHost(): boolean {
  return globalThis.window?.__vantrelHost !== undefined;
}

/** The label of this page's window ("pet" or "panel"), known before any script runs. */
export function windowLabel(): string {
  return globalThis.window?.__vantrelHost?.label ?? '';
}

/** Calls a host operation; rejects with an Error carrying the host's text. */
export async function call<T = unknown>(
  operation: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  try {
    return (await host().call(operation, args)) as T;
  } catch (error) {
    throw error instanceof Error ? error : new Error(String(error));
  }
}

/** Calls one of the host commands (open to every window). */
export function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  return call<T>(command, args);
}
