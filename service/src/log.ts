/** A minimal line logger. Tokens never reach it: callers log pet ids, links and outcomes only. */
export interface Logger {
  info(message: string): void;
  warn(message: string): void;
  error(message: string): void;
}

export function consoleLogger(prefix = 'vantrel-pet'): Logger {
  const line = (level: string, message: string) =>
    `${new Date().toISOString()} [${prefix}] ${level} ${message}\n`;
  return {
    info: (m) => void process.stdout.write(line('info', m)),
    warn: (m) => void process.stderr.write(line('warn', m)),
    error: (m) => void process.stderr.write(line('error', m)),
  };
}

export const silentLogger: Logger = { info() {}, warn() {}, error() {} };

/** Collects log lines in memory (used by tests and by callers that want to inspect output). */
export function memoryLogger(): Logger & { lines: string[] } {
  const lines: string[] = [];
  return {
    lines,
    info: (m) => void lines.push(`info ${m}`),
    warn: (m) => void lines.push(`warn ${m}`),
    error: (m) => void lines.push(`error ${m}`),
  };
}

export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  return String(err);
}
