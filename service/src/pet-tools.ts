/** The nine MCP tools: their arguments, their descriptions and what each asks of the pet back end. */

import type { CallToolResult } from '@modelcontextprotocol/sdk/types.js';
import { z } from 'zod';
import type { Logger } from './log.js';
import { errorText } from './log.js';
import type { LivePet } from './pet.js';

export const STATE_URI = 'pet://current/state';

/** What a tool answers: a record (sent as JSON text) or a clear error. */
export type Outcome = { ok: true; record: unknown } | { ok: false; message: string };

export const ok = (record: unknown): Outcome => ({ ok: true, record });
export const fail = (message: string): Outcome => ({ ok: false, message });

/** The part that differs between the cloud simulation and the local adopter service. */
export interface PetBackend {
  qrCreate(): Promise<CallToolResult>;
  qrPoll(sceneId: string): Promise<CallToolResult>;
  googleStart(sessionId: string): Promise<CallToolResult>;
  googlePoll(sessionId: string): Promise<CallToolResult>;
  /** The live pet when `token` is valid and the pet belongs to its account. */
  authorize(token: string, petId: string): Promise<{ pet: LivePet } | { error: string }>;
  select(token: string, petId: string, deviceId: string): Promise<Outcome>;
  adopt(token: string, petId: string, deviceId: string): Promise<Outcome>;
  /** The live pet with this id (for the state resource of a subscribed session). */
  livePet(petId: string): LivePet | undefined;
}

export function recordResult(record: unknown): CallToolResult {
  return { content: [{ type: 'text', text: JSON.stringify(record) }] };
}

export function errorResult(message: string): CallToolResult {
  return { content: [{ type: 'text', text: message }], isError: true };
}

function outcomeResult(outcome: Outcome): CallToolResult {
  return outcome.ok ? recordResult(outcome.record) : errorResult(outcome.message);
}

// ---- argument schemas ------------------------------------------------------------------

function textArg(name: string, max: number) {
  return z
    .string({
      error: (issue) =>
        issue.input === undefined
          ? `missing argument "${name}"`
          : `argument "${name}" must be a text`,
    })
    .min(1, { error: `argument "${name}" must not be empty` })
    .max(max, { error: `argument "${name}" is longer than ${max} characters` })
    .describe(name);
}

/** The id of a sign-in: a text without control characters, as it goes into links and pages. */
function signInIdArg(name: string) {
  // Written without Unicode classes, so that a client reads the schema's pattern the same way.
  return textArg(name, 200).regex(/^[^\x00-\x1f\x7f-\x9f]*$/, {
    error: `argument "${name}" must not contain control characters`,
  });
}

/** Pet ids are texts; a number is accepted too and read as its decimal text. */
function petIdArg() {
  return z
    .union([z.string().min(1).max(200), z.number()], {
      error: (issue) =>
        issue.input === undefined
          ? 'missing argument "pet_id"'
          : 'argument "pet_id" must be a non-empty text',
    })
    .describe('the pet id, as the sign-in returned it');
}

const MAX_MESSAGE = 4000;
const petArgs = {
  token: textArg('token', 512).describe('the account token from a finished sign-in'),
  pet_id: petIdArg(),
};
const deviceArg = textArg('device_id', 200).describe('the identifier of the desktop device');

// ---- the tools -------------------------------------------------------------------------

/** What a tool works with: the back end, and the MCP session it was called on. */
export interface ToolContext {
  backend: PetBackend;
  /** Makes the session follow this pet: the state resource holds it, changes are announced. */
  follow(petId: string): void;
}

export interface PetTool {
  name: string;
  description: string;
  inputSchema: z.ZodRawShape;
  /** Runs with arguments the MCP server has checked against `inputSchema`. */
  run(args: Record<string, unknown>, ctx: ToolContext): Promise<CallToolResult>;
}

/** A tool whose `run` sees its arguments typed by its schema. */
function tool<Shape extends z.ZodRawShape>(def: {
  name: string;
  description: string;
  inputSchema: Shape;
  run(args: z.infer<z.ZodObject<Shape>>, ctx: ToolContext): Promise<CallToolResult>;
}): PetTool {
  return { ...def, run: (args, ctx) => def.run(args as z.infer<z.ZodObject<Shape>>, ctx) };
}

export const PET_TOOLS: readonly PetTool[] = [
  tool({
    name: 'auth_qr_create',
    description:
      'Start a QR sign-in. Returns {qr_image_url, scene_id, expires_in}; poll auth_qr_poll with the scene_id.',
    inputSchema: {},
    run: (_, { backend }) => backend.qrCreate(),
  }),
  tool({
    name: 'auth_qr_poll',
    description:
      'Poll a QR sign-in. status: "ok" (token, pets), "empty" (token, adoptable_pets), "expired" (message), else still waiting.',
    inputSchema: {
      scene_id: signInIdArg('scene_id').describe('the scene id from auth_qr_create'),
    },
    run: ({ scene_id }, { backend }) => backend.qrPoll(scene_id),
  }),
  tool({
    name: 'auth_google_start',
    description:
      'Start a Google sign-in for the given session id. Returns {auth_url} to open in the browser.',
    inputSchema: {
      session_id: signInIdArg('session_id').describe('a random id chosen by the client'),
    },
    run: ({ session_id }, { backend }) => backend.googleStart(session_id),
  }),
  tool({
    name: 'auth_google_poll',
    description: 'Poll a Google sign-in; answers like auth_qr_poll.',
    inputSchema: {
      session_id: signInIdArg('session_id').describe('the id given to auth_google_start'),
    },
    run: ({ session_id }, { backend }) => backend.googlePoll(session_id),
  }),
  tool({
    name: 'pet_select',
    description: "Choose one of the account's pets for this device.",
    inputSchema: { ...petArgs, device_id: deviceArg },
    run: async (a, { backend }) =>
      outcomeResult(await backend.select(a.token, String(a.pet_id), a.device_id)),
  }),
  tool({
    name: 'pet_adopt',
    description:
      'Adopt a pet offered by the sign-in ("adoptable_pets"); it then belongs to the account.',
    inputSchema: { ...petArgs, device_id: deviceArg },
    run: async (a, { backend }) =>
      outcomeResult(await backend.adopt(a.token, String(a.pet_id), a.device_id)),
  }),
  tool({
    name: 'pet_subscribe',
    description: `Follow a pet on this session: ${STATE_URI} then holds its state, and changes are announced.`,
    inputSchema: petArgs,
    run: async (a, { backend, follow }) => {
      const auth = await backend.authorize(a.token, String(a.pet_id));
      if ('error' in auth) return errorResult(auth.error);
      follow(auth.pet.id);
      return recordResult({ ok: true, pet_id: auth.pet.id, resource: STATE_URI });
    },
  }),
  tool({
    name: 'pet_chat',
    description: 'Say something to the pet. The reply comes back as text content.',
    inputSchema: {
      ...petArgs,
      session_id: textArg('session_id', 200).describe('the conversation id'),
      message: textArg('message', MAX_MESSAGE).describe('what the user says'),
    },
    run: async (a, { backend }) => {
      if (!a.message.trim()) return errorResult('argument "message" must not be blank');
      const auth = await backend.authorize(a.token, String(a.pet_id));
      if ('error' in auth) return errorResult(auth.error);
      const outcome = await auth.pet.chat(a.session_id, a.message);
      const result: CallToolResult = { content: [{ type: 'text', text: outcome.text }] };
      if (outcome.failed) result.isError = true;
      return result;
    },
  }),
  tool({
    name: 'pet_interact',
    description: 'Interact with the pet. The only type is "poke": the pet reacts visibly.',
    inputSchema: { ...petArgs, type: textArg('type', 50).describe('"poke"') },
    run: async (a, { backend }) => {
      if (a.type !== 'poke')
        return errorResult(`unknown interaction type "${a.type}": only "poke" is supported`);
      const auth = await backend.authorize(a.token, String(a.pet_id));
      if ('error' in auth) return errorResult(auth.error);
      const state = auth.pet.poke();
      return recordResult({
        ok: true,
        reaction: { mood: state.mood, activity: state.activity, message: state.message },
      });
    },
  }),
];

/** Runs a tool; a failure it did not expect is logged and answered as a tool error. */
export async function runTool(
  tool: PetTool,
  args: Record<string, unknown>,
  ctx: ToolContext,
  logger: Logger,
): Promise<CallToolResult> {
  try {
    return await tool.run(args, ctx);
  } catch (err) {
    logger.error(`${tool.name} failed: ${errorText(err)}`);
    return errorResult(`${tool.name} failed: ${errorText(err)}`);
  }
}
