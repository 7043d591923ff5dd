/** The `vantrel-pet` command line: `serve`, `start` and their options. */

import { readFile } from 'node:fs/promises';
import type { BrainChoice } from './adopter.js';
import { list, number, parseOptions, text, UsageError } from './args.js';
import type { ParsedOptions } from './args.js';
import {
  ADOPTER_DEFAULT_PORT,
  CLOUD_DEFAULT_PORT,
  DEFAULT_CLOUD_URL,
  DEFAULT_LLM_TIMEOUT_MS,
  DESKTOP_REQUEST_TIMEOUT_MS,
  SERVICE_VERSION,
} from './defaults.js';
import { consoleLogger, errorText } from './log.js';
import type { Logger } from './log.js';
import { defaultDataDir } from './paths.js';
import { takePassedSockets } from './socket-activation.js';
import type { PassedSockets } from './socket-activation.js';

const USAGE = `vantrel-pet ${SERVICE_VERSION}: the pet service of the vantrel desktop pet (MCP over Streamable HTTP)

Usage:
  vantrel-pet serve [options]    the cloud simulation: sign-in, demo accounts, pets
  vantrel-pet start --pet-id ID --token TOKEN [options]
                                 the local adopter service: one pet, answered by a local model
  vantrel-pet help

Options of serve:
  --host HOST             loopback address to listen on (default 127.0.0.1)
  --port PORT             port (default ${CLOUD_DEFAULT_PORT}; 0 picks a free one)
  --data-dir DIR          where accounts, pets and tokens are kept
                          (default $XDG_DATA_HOME/vantrel-pet-service or ~/.local/share/vantrel-pet-service)
  --qr-expiry SECONDS     lifetime of a QR code (default 120)
  --google-expiry SECONDS lifetime of a Google sign-in (default 300)
  --idle-delay MS         how long the pet's message stays before it goes back to idle (default 8000)
  --allow-host NAME       also accept this Host header name (repeatable)
  --allow-origin ORIGIN   also accept requests from this Origin (repeatable)
  --idle-exit SECONDS     exit after this long without requests and with no sign-in under way
                          (default: never; the systemd user unit passes 300)
  A listening socket passed by systemd (socket activation) is served instead of --host and --port.

Options of start:
  --pet-id ID             the pet to run (required)
  --token TOKEN           the owner's account token (required; or the VANTREL_PET_TOKEN variable)
  --token-stdin           read the token from standard input instead (leaves no trace in /proc)
  --token-file PATH       read the token from this file instead (leaves no trace in /proc)
  --llm claude|codex|ollama|builtin
                          the model tool (default: the first installed of claude, codex, ollama)
  --port PORT             port (default ${ADOPTER_DEFAULT_PORT})
  --host HOST             loopback address to listen on (default 127.0.0.1)
  --cloud URL             the cloud pet service (default ${DEFAULT_CLOUD_URL})
  --data-dir DIR          where the pet's profile is cached (default as for serve)
  --llm-timeout SECONDS   time limit for one answer (default ${DEFAULT_LLM_TIMEOUT_MS / 1000}; the desktop waits 60 at most)
  --ollama-url URL        Ollama's address (default http://127.0.0.1:11434)
  --ollama-model NAME     Ollama model (default: the first installed model)
  --idle-delay MS         as for serve
  --refresh-profile       fetch the pet's profile from the cloud again
  --allow-host, --allow-origin as for serve
`;

const COMMON = {
  host: { value: true },
  port: { value: true },
  'data-dir': { value: true },
  'idle-delay': { value: true },
  'allow-host': { value: true, repeat: true },
  'allow-origin': { value: true, repeat: true },
} as const;

function port(opts: ParsedOptions, fallback: number): number {
  return number(opts, 'port', { min: 0, max: 65535, integer: true }) ?? fallback;
}

function idleDelay(opts: ParsedOptions): number | undefined {
  return number(opts, 'idle-delay', { min: 0, max: 3_600_000, integer: true });
}

/** Runs until SIGINT or SIGTERM, or until `idle` settles, then closes the service. */
function runUntilStopped(close: () => Promise<void>, idle?: Promise<void>): Promise<number> {
  return new Promise((resolve) => {
    let stopping = false;
    const stop = () => {
      if (stopping) process.exit(1);
      stopping = true;
      close()
        .catch((err) => process.stderr.write(`error while stopping: ${errorText(err)}\n`))
        .finally(() => resolve(0));
    };
    const onSignal = (signal: NodeJS.Signals) => {
      process.stderr.write(`\n${signal}: stopping\n`);
      stop();
    };
    process.once('SIGINT', onSignal);
    process.once('SIGTERM', onSignal);
    void idle?.then(stop);
  });
}

/** Settles when the service has been idle for `seconds` (never without them). */
function idleSignal(seconds: number | undefined, logger: Logger) {
  let trigger!: () => void;
  const promise = new Promise<void>((resolve) => {
    trigger = () => {
      logger.info(`quiet for ${seconds} s with no session, request or sign-in under way: exiting`);
      resolve();
    };
  });
  return { promise, trigger };
}

/** Says where the listening socket comes from, and what it makes of the options it overrides. */
function reportPassedSocket(passed: PassedSockets, opts: ParsedOptions, logger: Logger): void {
  logger.info('serving the listening socket passed by the service manager (socket activation)');
  if (opts.host !== undefined || opts.port !== undefined)
    logger.warn('--host and --port are ignored: the service manager passed a listening socket');
  if (passed.count > 1)
    logger.warn(`the service manager passed ${passed.count} sockets: only the first is served`);
}

async function serve(argv: string[]): Promise<number> {
  const opts = parseOptions(argv, {
    ...COMMON,
    'qr-expiry': { value: true },
    'google-expiry': { value: true },
    'idle-exit': { value: true },
  });
  const idleExitSeconds = number(opts, 'idle-exit', { min: 1, max: 604_800, integer: true });
  const settings = {
    host: text(opts, 'host') ?? '127.0.0.1',
    port: port(opts, CLOUD_DEFAULT_PORT),
    dataDir: text(opts, 'data-dir') ?? defaultDataDir(),
    qrExpirySeconds: number(opts, 'qr-expiry', { min: 1, max: 86_400 }),
    googleExpirySeconds: number(opts, 'google-expiry', { min: 1, max: 86_400 }),
    idleDelayMs: idleDelay(opts),
    allowedHosts: list(opts, 'allow-host'),
    allowedOrigins: list(opts, 'allow-origin'),
  };
  const logger = consoleLogger('vantrel-pet serve');
  const passed = takePassedSockets();
  if (passed) reportPassedSocket(passed, opts, logger);
  const idle = idleSignal(idleExitSeconds, logger);
  const { startCloudService } = await import('./cloud.js');
  const service = await startCloudService({
    ...settings,
    fd: passed?.fd,
    idleExitMs: idleExitSeconds === undefined ? undefined : idleExitSeconds * 1000,
    onIdle: idle.trigger,
    logger,
  });
  logger.info(`cloud simulation listening: MCP endpoint ${service.url}`);
  logger.info(`home page with sign-ins waiting for approval: ${service.baseUrl}/`);
  logger.info(`data folder: ${settings.dataDir}`);
  if (idleExitSeconds !== undefined)
    logger.info(`exits after ${idleExitSeconds} s without requests, sessions or sign-ins`);
  return runUntilStopped(() => service.close(), idle.promise);
}

/**
 * A token on the command line leaves it once read, so /proc/PID/cmdline (and ps) no longer
 * show it, and one in the environment leaves what child processes get. The environment the
 * process started with stays in /proc/PID/environ (readable by the same user): --token-stdin
 * and --token-file leave no trace there.
 */
function hideToken(petId: string | undefined): void {
  process.title = petId ? `vantrel-pet start --pet-id ${petId}` : 'vantrel-pet start';
  delete process.env.VANTREL_PET_TOKEN;
}

/**
 * The token given with --token, --token-stdin or --token-file (at most one of them), else the
 * one from the environment. Read from standard input or a file, it shows neither in
 * /proc/PID/cmdline nor in /proc/PID/environ.
 */
async function tokenOf(
  opts: ParsedOptions,
  fromEnvironment: string | undefined,
): Promise<string | undefined> {
  const ways = ['token', 'token-stdin', 'token-file'].filter((name) => name in opts);
  if (ways.length > 1)
    throw new UsageError('give the token one way: --token, --token-stdin or --token-file');
  if (opts['token-stdin'] === true) {
    const chunks: Buffer[] = [];
    for await (const chunk of process.stdin) chunks.push(chunk as Buffer);
    return Buffer.concat(chunks).toString('utf8').trim();
  }
  const file = text(opts, 'token-file');
  if (file === undefined) return text(opts, 'token') ?? fromEnvironment;
  try {
    return (await readFile(file, 'utf8')).trim();
  } catch (err) {
    throw new UsageError(`cannot read the token from ${file}: ${errorText(err)}`);
  }
}

async function start(argv: string[]): Promise<number> {
  const opts = parseOptions(argv, {
    ...COMMON,
    'pet-id': { value: true },
    token: { value: true },
    'token-stdin': {},
    'token-file': { value: true },
    llm: { value: true },
    cloud: { value: true },
    'llm-timeout': { value: true },
    'ollama-url': { value: true },
    'ollama-model': { value: true },
    'refresh-profile': {},
  });
  const petId = text(opts, 'pet-id');
  const fromEnvironment = process.env.VANTREL_PET_TOKEN;
  hideToken(petId);
  if (!petId) throw new UsageError('start needs --pet-id ID');
  const token = await tokenOf(opts, fromEnvironment);
  if (!token)
    throw new UsageError(
      'start needs --token TOKEN (or --token-stdin, --token-file PATH, or the VANTREL_PET_TOKEN variable)',
    );
  const llm = text(opts, 'llm');
  if (llm !== undefined && !['claude', 'codex', 'ollama', 'builtin'].includes(llm)) {
    throw new UsageError(`option --llm must be claude, codex, ollama or builtin, not "${llm}"`);
  }
  const settings = {
    petId,
    token,
    llm: llm as BrainChoice | undefined,
    host: text(opts, 'host') ?? '127.0.0.1',
    port: port(opts, ADOPTER_DEFAULT_PORT),
    cloudUrl: text(opts, 'cloud') ?? DEFAULT_CLOUD_URL,
    dataDir: text(opts, 'data-dir') ?? defaultDataDir(),
    llmTimeoutMs:
      (number(opts, 'llm-timeout', { min: 1, max: 3600 }) ?? DEFAULT_LLM_TIMEOUT_MS / 1000) * 1000,
    ollamaUrl: text(opts, 'ollama-url'),
    ollamaModel: text(opts, 'ollama-model'),
    idleDelayMs: idleDelay(opts),
    refreshProfile: opts['refresh-profile'] === true,
    allowedHosts: list(opts, 'allow-host'),
    allowedOrigins: list(opts, 'allow-origin'),
  };
  const logger = consoleLogger('vantrel-pet start');
  if (settings.llmTimeoutMs >= DESKTOP_REQUEST_TIMEOUT_MS) {
    logger.warn(
      `--llm-timeout ${settings.llmTimeoutMs / 1000}: the desktop gives up after ${DESKTOP_REQUEST_TIMEOUT_MS / 1000} s, so slower answers never reach it`,
    );
  }
  const { startAdopterService } = await import('./adopter.js');
  const service = await startAdopterService({ ...settings, logger });
  logger.info(
    `pet ${service.profile.appearance.emoji} ${service.profile.name} (${service.profile.id}) runs locally with ${service.brainLabel}` +
      ` (profile from ${service.profileSource === 'cloud' ? 'the cloud service' : 'the local cache'})`,
  );
  logger.info(`local service listening: MCP endpoint ${service.url}`);
  return runUntilStopped(() => service.close());
}

/** Runs the command line; resolves with the exit code. */
export async function main(argv: string[]): Promise<number> {
  const [command, ...rest] = argv;
  try {
    switch (command) {
      case 'serve':
        return await serve(rest);
      case 'start':
        return await start(rest);
      case 'help':
      case '--help':
      case '-h':
        process.stdout.write(USAGE);
        return 0;
      case '--version':
        process.stdout.write(`${SERVICE_VERSION}\n`);
        return 0;
      case undefined:
        process.stderr.write(USAGE);
        return 2;
      default:
        throw new UsageError(`unknown command "${command}"`);
    }
  } catch (err) {
    if (err instanceof UsageError) {
      process.stderr.write(
        `vantrel-pet: ${err.message}\nRun "vantrel-pet help" for the options.\n`,
      );
      return 2;
    }
    process.stderr.write(`vantrel-pet: ${errorText(err)}\n`);
    return 1;
  }
}
