import { promises as fs } from 'node:fs';
import type { IncomingMessage, ServerResponse } from 'node:http';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import type { CallToolResult } from '@modelcontextprotocol/sdk/types.js';
import { BuiltinBrain } from './brain.js';
import { ADOPTER_DEFAULT_PORT, DEFAULT_CLOUD_URL, DEFAULT_LLM_TIMEOUT_MS } from './defaults.js';
import { html, page, sendHtml } from './html.js';
import { startHttpService } from './http.js';
import { readJsonFile, writeJsonAtomic } from './json-file.js';
import type { LlmKind } from './llm.js';
import { CliBrain, MissingLlmBrain, OllamaBrain, chooseLlm, killAllChildren } from './llm.js';
import type { Logger } from './log.js';
import { consoleLogger, errorText } from './log.js';
import type { PetBackend } from './mcp.js';
import { McpHub, STATE_URI, SERVICE_VERSION, fail, ok } from './mcp.js';
import type { Brain, PetProfile, PetState } from './pet.js';
import { LivePet, summaryOf } from './pet.js';
import { StateReporter, stateReportUrl } from './state-report.js';
import { digestsEqual, hashToken } from './tokens.js';

export type BrainChoice = LlmKind | 'builtin';

export interface AdopterOptions {
  petId: string;
  token: string;
  dataDir: string;
  /** The cloud pet service's MCP endpoint (default: a local `vantrel-pet serve`). */
  cloudUrl?: string;
  host?: string;
  port?: number;
  /** Which brain answers chats; default: the first installed of claude, codex, ollama. */
  llm?: BrainChoice;
  /**
   * Time limit for one chat answer, in ms, waiting for earlier chats included (default 50000,
   * within the desktop's 60 s limit for a request).
   */
  llmTimeoutMs?: number;
  /** First pause before a state report that failed is sent again, in ms (default 1000). */
  stateRetryMs?: number;
  idleDelayMs?: number;
  ollamaUrl?: string;
  ollamaModel?: string;
  /** Fetch the profile from the cloud again even when a cached copy exists. */
  refreshProfile?: boolean;
  logger?: Logger;
  env?: Record<string, string | undefined>;
  allowedHosts?: string[];
  allowedOrigins?: string[];
  maxBodyBytes?: number;
}

export interface AdopterService {
  url: string;
  baseUrl: string;
  port: number;
  profile: PetProfile;
  brainLabel: string;
  /** Where the profile came from this time. */
  profileSource: 'cloud' | 'cache';
  close(): Promise<void>;
}

interface ProfileCache {
  version: 1;
  pet_id: string;
  token_sha256: string;
  cloud_url: string;
  profile: PetProfile;
  viewer_role: string;
  training_mode: boolean;
  fetched_at: string;
}

const REQUEST_TIMEOUT_MS = 30_000;

function toolText(result: CallToolResult): string {
  const first = Array.isArray(result.content)
    ? result.content.find((c) => c.type === 'text')
    : undefined;
  return first && first.type === 'text' ? first.text : '';
}

/** An MCP client session with the cloud pet service, reopened after a failure. */
export class CloudLink {
  private client: Client | undefined;
  private connecting: Promise<Client> | undefined;

  constructor(readonly url: string) {}

  private async connect(): Promise<Client> {
    const client = new Client({ name: 'vantrel-pet-adopter', version: SERVICE_VERSION });
    let endpoint: URL;
    try {
      endpoint = new URL(this.url);
    } catch {
      throw new Error(`"${this.url}" is not a valid URL for the pet service`);
    }
    try {
      await client.connect(new StreamableHTTPClientTransport(endpoint), {
        timeout: REQUEST_TIMEOUT_MS,
      });
    } catch (err) {
      await client.close().catch(() => undefined);
      throw new Error(`could not reach the pet service at ${this.url}: ${errorText(err)}`);
    }
    return client;
  }

  private async session(): Promise<Client> {
    if (this.client) return this.client;
    this.connecting ??= this.connect().finally(() => (this.connecting = undefined));
    this.client = await this.connecting;
    return this.client;
  }

  /** Calls a tool; on a transport failure reconnects once and tries again. */
  async callTool(name: string, args: Record<string, unknown>): Promise<CallToolResult> {
    for (let attempt = 0; ; attempt++) {
      const client = await this.session();
      try {
        return (await client.callTool({ name, arguments: args }, undefined, {
          timeout: REQUEST_TIMEOUT_MS,
        })) as CallToolResult;
      } catch (err) {
        await this.reset();
        if (attempt >= 1)
          throw new Error(`the pet service at ${this.url} failed: ${errorText(err)}`);
      }
    }
  }

  async readState(): Promise<unknown> {
    const client = await this.session();
    const res = await client.readResource({ uri: STATE_URI }, { timeout: REQUEST_TIMEOUT_MS });
    const first = res.contents[0];
    if (!first || !('text' in first) || typeof first.text !== 'string') {
      throw new Error('the pet service sent no pet state');
    }
    return JSON.parse(first.text);
  }

  async reset(): Promise<void> {
    const client = this.client;
    this.client = undefined;
    await client?.close().catch(() => undefined);
  }
}

/** Asks the cloud service for the pet's profile with the owner's token. */
export async function fetchPetProfile(
  cloudUrl: string,
  token: string,
  petId: string,
): Promise<{ profile: PetProfile; viewerRole: string; trainingMode: boolean }> {
  const link = new CloudLink(cloudUrl);
  try {
    const sub = await link.callTool('pet_subscribe', { token, pet_id: petId });
    if (sub.isError)
      throw new Error(
        `the pet service refused pet "${petId}": ${toolText(sub) || 'no reason given'}`,
      );
    const state = (await link.readState()) as Partial<PetState> | null;
    if (
      !state ||
      typeof state !== 'object' ||
      typeof state.name !== 'string' ||
      !state.appearance
    ) {
      throw new Error('the pet service sent a pet state without name or appearance');
    }
    if (String(state.id) !== petId)
      throw new Error(`the pet service sent the state of another pet (${String(state.id)})`);
    const appearance = state.appearance;
    return {
      profile: {
        id: petId,
        name: state.name,
        appearance: {
          ...appearance,
          emoji: typeof appearance.emoji === 'string' ? appearance.emoji : '🪼',
          color: typeof appearance.color === 'string' ? appearance.color : '#92ecff',
          pet_type: typeof appearance.pet_type === 'string' ? appearance.pet_type : 'jellyfish',
        },
      },
      viewerRole: typeof state.viewer_role === 'string' ? state.viewer_role : 'owner',
      trainingMode: typeof state.training_mode === 'boolean' ? state.training_mode : false,
    };
  } finally {
    await link.reset();
  }
}

function cacheFile(dataDir: string, petId: string): string {
  const safe = petId.replace(/[^A-Za-z0-9._-]/g, '_').slice(0, 80) || 'pet';
  return path.join(dataDir, 'adopter', `${safe}.json`);
}

function isCache(v: unknown): v is ProfileCache {
  const c = v as ProfileCache;
  return (
    !!c &&
    c.version === 1 &&
    typeof c.pet_id === 'string' &&
    typeof c.token_sha256 === 'string' &&
    !!c.profile
  );
}

export function makeBrain(
  choice: BrainChoice | undefined,
  opts: {
    timeoutMs: number;
    workDir: string;
    env?: Record<string, string | undefined>;
    ollamaUrl?: string;
    ollamaModel?: string;
  },
): Brain {
  if (choice === 'builtin') return new BuiltinBrain();
  const kind = chooseLlm(choice, opts.env ?? process.env);
  if (kind === 'claude' || kind === 'codex') {
    return new CliBrain({ kind, timeoutMs: opts.timeoutMs, workDir: opts.workDir, env: opts.env });
  }
  if (kind === 'ollama')
    return new OllamaBrain({
      baseUrl: opts.ollamaUrl,
      model: opts.ollamaModel,
      timeoutMs: opts.timeoutMs,
    });
  return new MissingLlmBrain();
}

/**
 * The local adopter service: the pet runs on this computer, answering chats with a local
 * language-model tool. Its profile comes from the cloud service once and is cached.
 */
export async function startAdopterService(opts: AdopterOptions): Promise<AdopterService> {
  const logger = opts.logger ?? consoleLogger('vantrel-pet start');
  const cloudUrl = opts.cloudUrl ?? DEFAULT_CLOUD_URL;
  const tokenDigest = hashToken(opts.token);
  const file = cacheFile(opts.dataDir, opts.petId);

  let profileSource: 'cloud' | 'cache' = 'cache';
  let cached = opts.refreshProfile ? undefined : await readJsonFile(file).catch(() => undefined);
  if (
    !isCache(cached) ||
    cached.pet_id !== opts.petId ||
    !digestsEqual(cached.token_sha256, tokenDigest)
  ) {
    logger.info(`fetching the profile of pet ${opts.petId} from ${cloudUrl}`);
    const fetched = await fetchPetProfile(cloudUrl, opts.token, opts.petId);
    cached = {
      version: 1,
      pet_id: opts.petId,
      token_sha256: tokenDigest,
      cloud_url: cloudUrl,
      profile: fetched.profile,
      viewer_role: fetched.viewerRole,
      training_mode: fetched.trainingMode,
      fetched_at: new Date().toISOString(),
    };
    await writeJsonAtomic(file, cached);
    profileSource = 'cloud';
  }
  const cache = cached as ProfileCache;
  const profile = cache.profile;

  const workDir = path.join(opts.dataDir, 'adopter', 'work');
  await fs.mkdir(workDir, { recursive: true, mode: 0o700 });
  const answerWithinMs = opts.llmTimeoutMs ?? DEFAULT_LLM_TIMEOUT_MS;
  const brain = makeBrain(opts.llm, {
    timeoutMs: answerWithinMs,
    workDir,
    env: opts.env,
    ollamaUrl: opts.ollamaUrl,
    ollamaModel: opts.ollamaModel,
  });
  if (brain instanceof MissingLlmBrain) {
    logger.warn(
      'no local language-model tool found (claude, codex or ollama); the pet will say so when spoken to',
    );
  }

  // The newest token the cloud confirmed for this pet: state reports go out with it.
  let ownerToken = opts.token;
  const reporter = new StateReporter({
    url: stateReportUrl(cloudUrl, profile.id),
    token: () => ownerToken,
    logger,
    retryMs: opts.stateRetryMs,
  });

  const pet = new LivePet(profile, {
    brain,
    idleDelayMs: opts.idleDelayMs ?? 8000,
    answerWithinMs,
    viewerRole: cache.viewer_role,
    trainingMode: cache.training_mode,
    onChange: (state) => {
      hub.petChanged(profile.id);
      reporter.report(state);
    },
    onBrainError: (err) => logger.warn(`${brain.label}: ${errorText(err)}`),
  });

  // Tokens accepted besides the one given at start: checked once with the cloud service
  // (a new sign-in on the desktop gives a new token for the same pet).
  const accepted = new Set<string>();
  const link = new CloudLink(cloudUrl);
  const BAD_TOKEN = "Invalid token: this local service accepts the token of the pet's owner only";

  const tokenKnown = (token: string): boolean => {
    const digest = hashToken(token);
    let known = digestsEqual(digest, tokenDigest);
    for (const d of accepted) known = digestsEqual(digest, d) || known;
    return known;
  };

  const verify = async (token: string, petId: string): Promise<string | undefined> => {
    let known = tokenKnown(token);
    if (!known && petId === profile.id) {
      try {
        const res = await link.callTool('pet_subscribe', { token, pet_id: petId });
        if (!res.isError) {
          accepted.add(hashToken(token));
          ownerToken = token;
          known = true;
        }
      } catch (err) {
        logger.warn(`could not check a token with the cloud service: ${errorText(err)}`);
      }
    }
    if (!known) return BAD_TOKEN;
    if (petId !== profile.id)
      return `This local service runs only the pet "${profile.name}" (${profile.id}), not "${petId}"`;
    return undefined;
  };

  // The desktop reads every sign-in answer as a JSON record, so a failure is one too: a
  // status that keeps a poll going, and the reason to show.
  const forward = async (name: string, args: Record<string, unknown>): Promise<CallToolResult> => {
    try {
      return await link.callTool(name, args);
    } catch (err) {
      const message = `Sign-in goes through the cloud pet service, which cannot be reached: ${errorText(err)}`;
      return {
        content: [{ type: 'text', text: JSON.stringify({ status: 'unavailable', message }) }],
        isError: true,
      };
    }
  };

  const backend: PetBackend = {
    qrCreate: () => forward('auth_qr_create', {}),
    qrPoll: (scene_id) => forward('auth_qr_poll', { scene_id }),
    googleStart: (session_id) => forward('auth_google_start', { session_id }),
    googlePoll: (session_id) => forward('auth_google_poll', { session_id }),
    async authorize(token, petId) {
      const error = await verify(token, petId);
      return error ? { error } : { pet };
    },
    async select(token, petId) {
      const error = await verify(token, petId);
      return error ? fail(error) : ok({ ok: true, pet: summaryOf(profile) });
    },
    async adopt(token, petId) {
      const error = await verify(token, petId);
      return error ? fail(error) : ok({ ok: true, adopted: false, pet: summaryOf(profile) });
    },
    livePet: (petId) => (petId === profile.id ? pet : undefined),
  };

  const hub = new McpHub({
    backend,
    logger,
    instructions: `vantrel-pet local adopter service for ${profile.name} (${profile.id}), answering with ${brain.label}.`,
  });

  const pages = async (req: IncomingMessage, res: ServerResponse, url: URL): Promise<boolean> => {
    if (url.pathname !== '/' || req.method !== 'GET') return false;
    sendHtml(
      res,
      200,
      page(
        'vantrel-pet local service',
        html`<h1>${profile.appearance.emoji} ${profile.name}</h1>
          <p>
            This computer runs the pet <code>${profile.id}</code> locally, answering with
            ${brain.label}.
          </p>
          <p class="muted">MCP endpoint: <code>${url.origin}/mcp</code></p>`,
      ),
    );
    return true;
  };

  let http;
  try {
    http = await startHttpService({
      host: opts.host ?? '127.0.0.1',
      port: opts.port ?? ADOPTER_DEFAULT_PORT,
      hub,
      logger,
      pages,
      allowedHosts: opts.allowedHosts,
      allowedOrigins: opts.allowedOrigins,
      maxBodyBytes: opts.maxBodyBytes,
    });
  } catch (err) {
    pet.dispose();
    reporter.close();
    throw err;
  }
  reporter.report(pet.state());

  let closed = false;
  return {
    url: http.mcpUrl,
    baseUrl: http.baseUrl,
    port: http.port,
    profile,
    brainLabel: brain.label,
    profileSource,
    async close() {
      if (closed) return;
      closed = true;
      pet.dispose();
      reporter.close();
      killAllChildren();
      await link.reset();
      await http.close();
    },
  };
}
