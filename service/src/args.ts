/** A small command-line reader: `--name value`, `--name=value` and bare `--flag`. */

export interface OptionRule {
  /** Takes a value (otherwise a flag). */
  value?: boolean;
  /** May be given several times (values collected in order). */
  repeat?: boolean;
}

export type ParsedOptions = Record<string, string | string[] | true>;

export class UsageError extends Error {}

export function parseOptions(argv: string[], rules: Record<string, OptionRule>): ParsedOptions {
  const out: ParsedOptions = {};
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i]!;
    if (!arg.startsWith('--') || arg === '--') throw new UsageError(`unexpected argument "${arg}"`);
    const eq = arg.indexOf('=');
    const name = eq === -1 ? arg.slice(2) : arg.slice(2, eq);
    const options = rules[name];
    if (!options) throw new UsageError(`unknown option --${name}`);
    let value: string | true = true;
    if (options.value) {
      if (eq !== -1) value = arg.slice(eq + 1);
      else {
        const next = argv[i + 1];
        if (next === undefined || next.startsWith('--'))
          throw new UsageError(`option --${name} needs a value`);
        value = next;
        i++;
      }
    } else if (eq !== -1) {
      throw new UsageError(`option --${name} takes no value`);
    }
    if (options.repeat) {
      const list = (out[name] as string[] | undefined) ?? [];
      list.push(value as string);
      out[name] = list;
    } else {
      if (name in out) throw new UsageError(`option --${name} is given twice`);
      out[name] = value;
    }
  }
  return out;
}

export function text(opts: ParsedOptions, name: string): string | undefined {
  const v = opts[name];
  return typeof v === 'string' ? v : undefined;
}

export function list(opts: ParsedOptions, name: string): string[] {
  const v = opts[name];
  return Array.isArray(v) ? v : [];
}

export function number(
  opts: ParsedOptions,
  name: string,
  check: { min: number; max: number; integer?: boolean },
): number | undefined {
  const raw = text(opts, name);
  if (raw === undefined) return undefined;
  const n = Number(raw);
  if (
    raw.trim() === '' ||
    !Number.isFinite(n) ||
    n < check.min ||
    n > check.max ||
    (check.integer && !Number.isInteger(n))
  ) {
    throw new UsageError(
      `option --${name} must be ${check.integer ? 'a whole number' : 'a number'} from ${check.min} to ${check.max}, not "${raw}"`,
    );
  }
  return n;
}
