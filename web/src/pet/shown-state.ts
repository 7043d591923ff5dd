// What the pet window shows of a pet's state, with the fallbacks for missing fields.

/** The fields of the pet service's pet state that the pet window reads. */
export interface PetViewState {
  activity?: string | null;
  mood?: string | null;
  message?: string | null;
  appearance?: { color?: string | null } | null;
}

const DEFAULT_PET_COLOR = '#92ecff';

/**
 * The state to show: the pet's own activity unless it is "idle", in which
 * case the page's local activity stands in for it.
 */
export function shownState<T extends PetViewState>(
  petState: T | null,
  localActivity: string,
): T | null {
  if (!petState) return null;
  return {
    ...petState,
    activity: petState.activity === 'idle' ? localActivity : petState.activity,
  };
}

/** The figure's inputs for a shown state (or none). */
export function figureInputs(state: PetViewState | null): {
  activity: string;
  mood: string;
  accentColor: string;
} {
  // The state comes from the pet service: a field of the wrong type counts as missing.
  return {
    activity: textOr(state?.activity, 'idle'),
    mood: textOr(state?.mood, 'neutral'),
    accentColor: textOr(
      isObject(state?.appearance) ? state.appearance.color : null,
      DEFAULT_PET_COLOR,
    ),
  };
}

/** The speech bubble's text, or null for no bubble. */
export function bubbleText(state: PetViewState | null): string | null {
  return typeof state?.message === 'string' && state.message !== '' ? state.message : null;
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === 'string' && value !== '' ? value : fallback;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}
