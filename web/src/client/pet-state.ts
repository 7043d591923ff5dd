import { ACTIVITIES, MOODS } from '../figure/tables';
import { isJsonObject } from './json';
import type { PetState } from './records';

// The pet's state as the views may rely on it: every declared member has its declared type,
// or is absent so that the reader's default applies.

/** "#" and three or six hexadecimal digits. */
const HEX_COLOUR = /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i;

/**
 * Members passed on as the service sent them (into the Binding's `active_pet`, among others)
 * are dropped when nested deeper than this: the Binding's JSON text could not be written.
 */
export const MAX_NESTING = 32;

type Check = (value: unknown) => boolean;

const isText: Check = (value) => typeof value === 'string';
const isPetId: Check = (value) =>
  typeof value === 'string' || (typeof value === 'number' && Number.isFinite(value));
const isOneOf =
  (values: readonly string[]): Check =>
  (value) =>
    typeof value === 'string' && values.includes(value);

const stateMembers: Record<string, Check> = {
  id: isPetId,
  name: isText,
  appearance: isJsonObject,
  activity: isOneOf(ACTIVITIES),
  mood: isOneOf(MOODS),
  message: (value) => value === null || typeof value === 'string',
};

const appearanceMembers: Record<string, Check> = {
  emoji: isText,
  color: (value) => typeof value === 'string' && HEX_COLOUR.test(value),
};

/**
 * The state that `value` (the parsed text of the state resource) describes, or null when it is
 * not a JSON object. Declared members of the wrong type are dropped; other members are kept.
 */
export function normalisePetState(value: unknown): PetState | null {
  if (!isJsonObject(value)) return null;
  const state = keepFitting(value, stateMembers);
  if (isJsonObject(state.appearance)) {
    state.appearance = keepFitting(state.appearance, appearanceMembers);
  }
  return state as PetState;
}

/** A copy of `record` without the members that fail their check or nest too deep. */
function keepFitting(
  record: Record<string, unknown>,
  checks: Record<string, Check>,
): Record<string, unknown> {
  // fromEntries defines members, so a member named "__proto__" stays a plain member.
  return Object.fromEntries(
    Object.entries(record).filter(([name, member]) => {
      const check = Object.hasOwn(checks, name) ? checks[name] : undefined;
      return check ? check(member) : nestsWithin(member, MAX_NESTING);
    }),
  );
}

function nestsWithin(value: unknown, levels: number): boolean {
  if (typeof value !== 'object' || value === null) return true;
  if (levels === 0) return false;
  return Object.values(value).every((member) => nestsWithin(member, levels - 1));
}
