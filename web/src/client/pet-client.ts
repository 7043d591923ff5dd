import * as z from 'zod';
import { CLOUD_ENDPOINT } from '../config';
import { openUrl as openWithHost } from '../host/opener';
import { mcpFetch } from './http-bridge';
import type { GoogleSignInStart, PetId, PetState, QrSignInStart, SignInPoll } from './records';
import type { ToolResult } from './results';
import { McpSession } from './session';
import { isJsonObject } from './json';
import { jsonRecord, replyPieces } from './tool-replies';
import { StreamableHttpTransport, type McpFetch } from './transport';

export const LOCAL_ENDPOINT = 'http://127.0.0.1:18789/mcp';
export const STATE_URI = 'pet://current/state';

export type StateUpdateHook = (state: PetState) => void;

export interface PetClientOptions {
  /** Where the first connection goes; the cloud endpoint unless given. */
  endpoint?: string;
  /** The transport's way to the network; the host's native HTTP unless given. */
  fetch?: McpFetch;
  /** Opens a URL in the user's browser; the host's opener unless given. */
  openUrl?: (url: string) => Promise<void>;
  /** Request time-out of each connection; 60000 ms unless given. */
  requestTimeoutMs?: number;
}

const resourceUpdated = z.looseObject({ uri: z.string() });

interface Connection {
  session: McpSession;
  /** Settles when the handshake has; every operation of the connection waits for it. */
  opened: Promise<McpSession>;
}

/**
 * The page's client of the pet service: one operation per tool, the pet's state, its
 * announcements, and the choice of endpoint. Keeps one connection, opened on first use.
 */
export class PetClient {
  private endpoint: string;
  private connection: Connection | undefined;
  private hook: StateUpdateHook | undefined;
  private readonly fetch: McpFetch;
  private readonly opener: (url: string) => Promise<void>;
  private readonly requestTimeoutMs: number | undefined;

  constructor(options: PetClientOptions = {}) {
    this.endpoint = options.endpoint ?? CLOUD_ENDPOINT;
    this.fetch = options.fetch ?? mcpFetch;
    this.opener = options.openUrl ?? openWithHost;
    this.requestTimeoutMs = options.requestTimeoutMs;
  }

  async auth_qr_create(): Promise<QrSignInStart> {
    return jsonRecord(await this.call('auth_qr_create', {})) as unknown as QrSignInStart;
  }

  async auth_qr_poll(sceneId: string): Promise<SignInPoll> {
    return jsonRecord(
      await this.call('auth_qr_poll', { scene_id: sceneId }),
    ) as unknown as SignInPoll;
  }

  async auth_google_start(sessionId: string): Promise<GoogleSignInStart> {
    const result = await this.call('auth_google_start', { session_id: sessionId });
    return jsonRecord(result) as unknown as GoogleSignInStart;
  }

  async auth_google_poll(sessionId: string): Promise<SignInPoll> {
    const result = await this.call('auth_google_poll', { session_id: sessionId });
    return jsonRecord(result) as unknown as SignInPoll;
  }

  async pet_select(token: string, petId: PetId, deviceId: string): Promise<void> {
    await this.call('pet_select', { token, pet_id: petId, device_id: deviceId });
  }

  async pet_adopt(token: string, petId: PetId, deviceId: string): Promise<void> {
    await this.call('pet_adopt', { token, pet_id: petId, device_id: deviceId });
  }

  async pet_subscribe(token: string, petId: PetId): Promise<void> {
    await this.call('pet_subscribe', { token, pet_id: petId });
  }

  /** The pet's reply, as the pieces to append in order. */
  async pet_chat(
    token: string,
    petId: PetId,
    sessionId: string,
    message: string,
  ): Promise<string[]> {
    const args = { token, pet_id: petId, session_id: sessionId, message };
    return replyPieces(await this.call('pet_chat', args));
  }

  async pet_interact(token: string, petId: PetId, type: string): Promise<void> {
    await this.call('pet_interact', { token, pet_id: petId, type });
  }

  /** The state of the pet last subscribed on this connection, or null; never fails. */
  async readPetState(): Promise<PetState | null> {
    try {
      return await readState(await this.open());
    } catch {
      return null;
    }
  }

  /** The hook receives the pet's state whenever the service announces a change. */
  setStateUpdateHook(hook: StateUpdateHook | null): void {
    this.hook = hook ?? undefined;
  }

  /** Closes the connection (operations waiting on it fail) and sends later ones to `url`. */
  async switchEndpoint(url: string): Promise<void> {
    const closing = this.closeConnection();
    this.endpoint = url;
    await closing;
  }

  /** Closes the connection, if any, and forgets it; the next operation opens a new one. */
  async closeConnection(): Promise<void> {
    const connection = this.connection;
    this.connection = undefined;
    await connection?.session.close();
  }

  /** Opens `url` in the user's default browser. */
  openUrl(url: string): Promise<void> {
    return this.opener(url);
  }

  private async call(tool: string, args: Record<string, unknown>): Promise<ToolResult> {
    return (await this.open()).callTool(tool, args);
  }

  /** The connection in use; an operation that comes while it opens waits for the same open. */
  private open(): Promise<McpSession> {
    this.connection ??= this.connect();
    return this.connection.opened;
  }

  private connect(): Connection {
    const session = new McpSession({ requestTimeoutMs: this.requestTimeoutMs });
    session.setNotificationHandler('notifications/resources/updated', resourceUpdated, ({ uri }) =>
      this.announce(uri, session),
    );
    const connection: Connection = {
      session,
      opened: session.connect(new StreamableHttpTransport(this.endpoint, this.fetch)).then(
        () => session,
        (error: unknown) => {
          if (this.connection === connection) this.connection = undefined;
          throw error;
        },
      ),
    };
    return connection;
  }

  private async announce(uri: string, session: McpSession): Promise<void> {
    if (uri !== STATE_URI || !this.hook) return;
    const state = await readState(session);
    if (state) this.hook?.(state);
  }
}

async function readState(session: McpSession): Promise<PetState | null> {
  try {
    const [first] = (await session.readResource(STATE_URI)).contents;
    if (!first || !('text' in first)) return null;
    const state: unknown = JSON.parse(first.text);
    return isJsonObject(state) ? (state as PetState) : null;
  } catch {
    return null;
  }
}

/** This page's client. */
export const petClient = new PetClient();
