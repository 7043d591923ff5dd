// The window-message protocol between the embed page and the page that frames it.

import type { PetManifest } from './manifest';
import { DEFAULT_STATE, merge, type RuntimeState } from './runtime-state';

export const CHANNEL = '9orb.pet-canvas/v1';
export const PROTOCOL_VERSION = 1;

export type OutgoingMessage =
  | { channel: typeof CHANNEL; type: 'pet:ready'; manifest: PetManifest; state: RuntimeState }
  | { channel: typeof CHANNEL; type: 'pet:state'; state: RuntimeState }
  | { channel: typeof CHANNEL; type: 'pet:clicked'; state: RuntimeState };

/** What the page does with one accepted message. */
export interface Outcome {
  /** the state after the message */
  state: RuntimeState;
  /** the answer to post, if any */
  answer: 'pet:ready' | 'pet:state' | null;
  /** whether to prime and play the bubble sound */
  playSfx: boolean;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

/**
 * Applies an incoming message's data to the current state. Returns null for
 * anything that is not a message of this channel with a known type.
 */
export function handleMessage(current: RuntimeState, data: unknown): Outcome | null {
  if (!isRecord(data) || data.channel !== CHANNEL || typeof data.type !== 'string') return null;
  switch (data.type) {
    case 'pet:identify':
      return { state: current, answer: 'pet:ready', playSfx: false };
    case 'pet:set-state':
      return { state: merge(DEFAULT_STATE, data.state), answer: 'pet:state', playSfx: false };
    case 'pet:patch-state':
      return { state: merge(current, data.patch), answer: 'pet:state', playSfx: false };
    case 'pet:reset':
      return { state: { ...DEFAULT_STATE }, answer: 'pet:state', playSfx: false };
    case 'pet:play-sfx':
      return { state: current, answer: null, playSfx: current.soundEnabled };
    default:
      return null;
  }
}

/** A plain copy of the state with its seven members in their fixed order. */
function plainState(state: RuntimeState): RuntimeState {
  return {
    activity: state.activity,
    mood: state.mood,
    accentColor: state.accentColor,
    scale: state.scale,
    soundEnabled: state.soundEnabled,
    ambientParticles: state.ambientParticles,
    label: state.label,
  };
}

export function readyMessage(manifest: PetManifest, state: RuntimeState): OutgoingMessage {
  return { channel: CHANNEL, type: 'pet:ready', manifest, state: plainState(state) };
}

export function stateMessage(state: RuntimeState): OutgoingMessage {
  return { channel: CHANNEL, type: 'pet:state', state: plainState(state) };
}

export function clickedMessage(state: RuntimeState): OutgoingMessage {
  return { channel: CHANNEL, type: 'pet:clicked', state: plainState(state) };
}
