/** Start-up of the cloud simulation (`vantrel-pet serve`): its port, data folder, back end and pages. */

import { BuiltinBrain } from './brain.js';
import { CloudBackend } from './cloud-backend.js';
import { cloudPages } from './cloud-routes.js';
import { CloudStore } from './cloud-store.js';
import { lockDataDir } from './data-lock.js';
import { CLOUD_DEFAULT_PORT } from './defaults.js';
import { FormTokens } from './form-token.js';
import type { HttpService, ListenOptions } from './http.js';
import { listenOptions, startHttpService } from './http.js';
import { IdleWatch } from './idle-exit.js';
import type { Logger } from './log.js';
import { consoleLogger } from './log.js';
import { McpHub } from './mcp.js';
import type { Brain } from './pet.js';
import { SignIns } from './signin.js';

export interface CloudOptions extends ListenOptions {
  dataDir: string;
  /** Lifetime of a QR code, in seconds (default 120). */
  qrExpirySeconds?: number;
  /** Lifetime of a Google sign-in, in seconds (default 300). */
  googleExpirySeconds?: number;
  /** How long the pet keeps talking before it goes back to idle, in ms (default 8000). */
  idleDelayMs?: number;
  logger?: Logger;
  /** Clock for sign-in expiry (tests drive it by hand). */
  now?: () => number;
  brain?: Brain;
  /** Open MCP sessions kept at most (default 1000). */
  maxSessions?: number;
  /** A listening socket passed by the service manager, served instead of host and port. */
  fd?: number;
  /**
   * When set, the service calls `onIdle` once it has been quiet this long (in ms): no
   * connection, no request, no sign-in under way. Started on demand, it may then exit.
   */
  idleExitMs?: number;
  onIdle?: () => void;
}

export interface CloudService {
  /** The MCP endpoint, e.g. http://127.0.0.1:18790/mcp */
  url: string;
  baseUrl: string;
  port: number;
  store: CloudStore;
  hub: McpHub;
  close(): Promise<void>;
}

const INSTRUCTIONS =
  'vantrel-pet cloud simulation. Sign in with auth_qr_create/auth_qr_poll or auth_google_start/auth_google_poll, ' +
  'then pet_select or pet_adopt, pet_subscribe, and read pet://current/state.';

/**
 * The cloud simulation: sign-in by QR code or a Google stand-in, demo accounts with pets,
 * adoption, and the pets themselves with the built-in brain.
 */
export async function startCloudService(opts: CloudOptions): Promise<CloudService> {
  const logger = opts.logger ?? consoleLogger('vantrel-pet serve');
  const now = opts.now ?? Date.now;
  const { cloud, hub } = createBackend(opts, logger, now);
  const ready = new Readiness();
  const idleWatch = idleExitWatch(cloud.signIns, opts);
  // The port first: a second service on a port in use stops before it touches the data folder.
  const http = await startHttpService({
    ...listenOptions(opts, CLOUD_DEFAULT_PORT),
    fd: opts.fd,
    observe: (server) => idleWatch?.watch(server),
    hub,
    logger,
    pages: cloudPages({ cloud, forms: new FormTokens(now), logger }),
    ready: ready.promise,
  });
  const unlock = await openDataDir(opts.dataDir, cloud, http, ready);
  idleWatch?.start();

  let closed = false;
  return {
    url: http.mcpUrl,
    baseUrl: http.baseUrl,
    port: http.port,
    store: cloud.store,
    hub,
    async close() {
      if (closed) return;
      closed = true;
      idleWatch?.stop();
      cloud.dispose();
      await http.close();
      // The folder is given up only once the last change is on disk: a service started next
      // would otherwise take its temporary file for a leftover and remove it.
      await cloud.store.flush();
      await unlock();
    },
  };
}

/** The back end and the MCP side that announces its pets' changes. */
function createBackend(
  opts: CloudOptions,
  logger: Logger,
  now: () => number,
): { cloud: CloudBackend; hub: McpHub } {
  const signIns = new SignIns({
    qrExpiryMs: (opts.qrExpirySeconds ?? 120) * 1000,
    googleExpiryMs: (opts.googleExpirySeconds ?? 300) * 1000,
    now,
  });
  const cloud = new CloudBackend({
    signIns,
    brain: opts.brain ?? new BuiltinBrain(),
    idleDelayMs: opts.idleDelayMs ?? 8000,
    logger,
    now,
    onPetChanged: (petId) => hub.petChanged(petId),
  });
  const hub = new McpHub({
    backend: cloud,
    logger,
    maxSessions: opts.maxSessions,
    instructions: INSTRUCTIONS,
  });
  return { cloud, hub };
}

/** Settles once the service behind the port is ready; requests wait for it. */
class Readiness {
  readonly promise: Promise<void>;
  resolve!: () => void;
  reject!: (err: unknown) => void;
  constructor() {
    this.promise = new Promise<void>((resolve, reject) => {
      this.resolve = resolve;
      this.reject = reject;
    });
    this.promise.catch(() => undefined);
  }
}

/**
 * Locks and reads the data folder, then lets the waiting requests through. When that fails,
 * the port is given up again and the requests are refused.
 */
async function openDataDir(
  dataDir: string,
  cloud: CloudBackend,
  http: HttpService,
  ready: Readiness,
): Promise<() => Promise<void>> {
  let unlock: (() => Promise<void>) | undefined;
  try {
    unlock = await lockDataDir(dataDir);
    cloud.open(await CloudStore.open(dataDir), http.baseUrl);
  } catch (err) {
    ready.reject(err);
    await http.close();
    await unlock?.();
    throw err;
  }
  ready.resolve();
  return unlock;
}

/** With `idleExitMs`: the watch that calls `onIdle` once the service is quiet and no sign-in needs it. */
function idleExitWatch(signIns: SignIns, opts: CloudOptions): IdleWatch | undefined {
  const { idleExitMs, onIdle } = opts;
  if (idleExitMs === undefined || !onIdle) return undefined;
  return new IdleWatch({ quietMs: idleExitMs, heldForMs: () => signIns.heldForMs(), onIdle });
}
