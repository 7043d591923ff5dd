/** The local adopter service's MCP client of the cloud pet service, and the pet profile it asks for. */

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import type { CallToolResult } from '@modelcontextprotocol/sdk/types.js';
import { SERVICE_VERSION } from './defaults.js';
import { errorText } from './log.js';
import type { PetProfile, PetState } from './pet.js';
import { STATE_URI } from './pet-tools.js';

const REQUEST_TIMEOUT_MS = 30_000;

function toolText(result: CallToolResult): string {
  const first = Array.isArray(result.content)
    ? result.content.find((c) => c.type === 'text')
    : undefined;
  return first && first.type === 'text' ? first.text : '';
}

/** A text on one line, cut to `max` characters. */
function shortened(text: string, max = 80): string {
  const line = text.replace(/\s+/g, ' ').trim();
  return line.length > max ? `${line.slice(0, max)}…` : line;
}

/**
 * A failure in one line. An answer that is not what MCP sends fails the SDK's schema with a
 * long list of issues: it is said as what was expected (a message, or the fields a result
 * lacks) and the start of what came.
 */
function failureText(err: unknown, lastReply: string | undefined): string {
  const issues = (err as { issues?: unknown }).issues;
  if (!Array.isArray(issues)) return shortened(errorText(err), 300);
  const fields = [
    ...new Set(issues.map((i: { path?: unknown[] }) => (i.path ?? []).join('.')).filter(Boolean)),
  ];
  const expected = fields.length ? `a result with ${fields.join(', ')}` : 'a JSON-RPC message';
  const got = lastReply === undefined ? 'no JSON' : shortened(lastReply);
  return `its answer is not MCP: expected ${shortened(expected)}, got ${got}`;
}

/** An MCP client session with the cloud pet service, reopened after a failure. */
export class CloudLink {
  private client: Client | undefined;
  private connecting: Promise<Client> | undefined;
  /** The start of the service's last JSON answer, to say what came when it does not fit. */
  private lastReply: string | undefined;

  constructor(readonly url: string) {}

  private readonly fetch = async (input: string | URL, init?: RequestInit): Promise<Response> => {
    const res = await fetch(input, init);
    if (/^application\/json\b/i.test(res.headers.get('content-type') ?? ''))
      this.lastReply = (await res.clone().text()).slice(0, 200);
    return res;
  };

  private async connect(): Promise<Client> {
    const client = new Client({ name: 'vantrel-pet-adopter', version: SERVICE_VERSION });
    let endpoint: URL;
    try {
      endpoint = new URL(this.url);
    } catch {
      throw new Error(`"${this.url}" is not a valid URL for the pet service`);
    }
    try {
      await client.connect(new StreamableHTTPClientTransport(endpoint, { fetch: this.fetch }), {
        timeout: REQUEST_TIMEOUT_MS,
      });
    } catch (err) {
      await client.close().catch(() => undefined);
      throw new Error(
        `could not reach the pet service at ${this.url}: ${failureText(err, this.lastReply)}`,
      );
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
          throw new Error(
            `the pet service at ${this.url} failed: ${failureText(err, this.lastReply)}`,
          );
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
