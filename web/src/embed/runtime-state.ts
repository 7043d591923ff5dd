// The state of one embedded jellyfish and the rules that turn any input into a
// complete, valid state.

import { ACTIVITIES, MOODS, type Activity, type Mood } from '../figure/tables';

export interface RuntimeState {
  activity: Activity;
  mood: Mood;
  accentColor: string;
  scale: number;
  soundEnabled: boolean;
  ambientParticles: boolean;
  label: string;
}

export const SCALE_MIN = 0.6;
export const SCALE_MAX = 2.4;
/** An editing hint only; normalisation does not snap to it. */
export const SCALE_STEP = 0.05;
/** In UTF-16 code units. */
export const LABEL_MAX_LENGTH = 48;
export const ACCENT_PATTERN = /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/;

export const DEFAULT_STATE: Readonly<RuntimeState> = Object.freeze({
  activity: 'idle',
  mood: 'neutral',
  accentColor: '#a7f4cf',
  scale: 1,
  soundEnabled: true,
  ambientParticles: true,
  label: '',
});

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

function member(input: unknown, key: keyof RuntimeState): unknown {
  return isRecord(input) && Object.hasOwn(input, key) ? input[key] : undefined;
}

function oneOf<T extends string>(values: readonly T[], value: unknown, fallback: T): T {
  return typeof value === 'string' && (values as readonly string[]).includes(value)
    ? (value as T)
    : fallback;
}

function accentColor(value: unknown): string {
  if (typeof value !== 'string') return DEFAULT_STATE.accentColor;
  const trimmed = value.trim();
  return ACCENT_PATTERN.test(trimmed) ? trimmed : DEFAULT_STATE.accentColor;
}

function scale(value: unknown): number {
  if (typeof value !== 'number' || Number.isNaN(value)) return DEFAULT_STATE.scale;
  const rounded = Math.round(value * 100) / 100;
  return Math.min(SCALE_MAX, Math.max(SCALE_MIN, rounded));
}

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

/** Trimmed and cut to 48 code units, never leaving half of a surrogate pair at the end. */
function label(value: unknown): string {
  if (typeof value !== 'string') return DEFAULT_STATE.label;
  const trimmed = value.trim();
  if (trimmed.length <= LABEL_MAX_LENGTH) return trimmed;
  const cut = trimmed.slice(0, LABEL_MAX_LENGTH);
  return isHighSurrogate(cut.charCodeAt(LABEL_MAX_LENGTH - 1)) ? cut.slice(0, -1) : cut;
}

function flag(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback;
}

/** Any value to a complete, valid state; missing or invalid members take their defaults. */
export function normalise(input: unknown): RuntimeState {
  return {
    activity: oneOf(ACTIVITIES, member(input, 'activity'), DEFAULT_STATE.activity),
    mood: oneOf(MOODS, member(input, 'mood'), DEFAULT_STATE.mood),
    accentColor: accentColor(member(input, 'accentColor')),
    scale: scale(member(input, 'scale')),
    soundEnabled: flag(member(input, 'soundEnabled'), DEFAULT_STATE.soundEnabled),
    ambientParticles: flag(member(input, 'ambientParticles'), DEFAULT_STATE.ambientParticles),
    label: label(member(input, 'label')),
  };
}

/** The members of `patch` laid over those of `base`, then normalised. */
export function merge(base: unknown, patch: unknown): RuntimeState {
  return normalise({ ...(isRecord(base) ? base : {}), ...(isRecord(patch) ? patch : {}) });
}
