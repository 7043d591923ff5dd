import { normalise, type RuntimeState } from './runtime-state';

const TRUE_WORDS = ['1', 'true', 'on'];
const FALSE_WORDS = ['0', 'false', 'off'];

/** "1", "true", "on" and "0", "false", "off" (exactly) to booleans; anything else to nothing. */
function switchWord(value: string | null): boolean | undefined {
  if (value === null) return undefined;
  if (TRUE_WORDS.includes(value)) return true;
  if (FALSE_WORDS.includes(value)) return false;
  return undefined;
}

/** The query parameters as raw state members, before normalisation. */
function queryInput(search: string): Record<string, unknown> {
  const params = new URLSearchParams(search);
  const input: Record<string, unknown> = {
    activity: params.get('activity') ?? undefined,
    mood: params.get('mood') ?? undefined,
    accentColor: params.has('color')
      ? params.get('color')
      : (params.get('accentColor') ?? undefined),
    soundEnabled: switchWord(params.get('sound')),
    ambientParticles: switchWord(params.get('particles')),
    label: params.get('label') ?? undefined,
  };
  const scale = params.get('scale');
  if (scale !== null) input.scale = Number(scale);
  return input;
}

/** The embed page's state for a query string such as "?color=%23ff8a65&scale=1.5". */
export function stateFromQuery(search: string): RuntimeState {
  return normalise(queryInput(search));
}
