import { describe, expect, it } from 'vitest';
import {
  CHANNEL,
  clickedMessage,
  handleMessage,
  readyMessage,
  stateMessage,
  type Outcome,
} from './protocol';
import { manifestCopy } from './manifest';
import { DEFAULT_STATE, type RuntimeState } from './runtime-state';

const state = (over: Partial<RuntimeState>): RuntimeState => ({ ...DEFAULT_STATE, ...over });
const current = state({ mood: 'sleepy', scale: 2, soundEnabled: true });
const muted = state({ soundEnabled: false });
const message = (type: string, more: object = {}) => ({ channel: CHANNEL, type, ...more });

describe('handleMessage', () => {
  it.each<[string, RuntimeState, unknown, Outcome]>([
    [
      'identify',
      current,
      message('pet:identify'),
      { state: current, answer: 'pet:ready', playSfx: false },
    ],
    [
      'set-state',
      current,
      message('pet:set-state', { state: { activity: 'walk' } }),
      { state: state({ activity: 'walk' }), answer: 'pet:state', playSfx: false },
    ],
    [
      'set-state without an object',
      current,
      message('pet:set-state', { state: 'walk' }),
      { state: state({}), answer: 'pet:state', playSfx: false },
    ],
    [
      'patch-state',
      current,
      message('pet:patch-state', { patch: { label: 'Hi' } }),
      { state: { ...current, label: 'Hi' }, answer: 'pet:state', playSfx: false },
    ],
    [
      'patch-state with an invalid activity',
      state({ activity: 'walk' }),
      message('pet:patch-state', { patch: { activity: 'run' } }),
      { state: state({}), answer: 'pet:state', playSfx: false },
    ],
    [
      'patch-state without an object',
      current,
      message('pet:patch-state', { patch: null }),
      { state: current, answer: 'pet:state', playSfx: false },
    ],
    [
      'reset',
      current,
      message('pet:reset'),
      { state: state({}), answer: 'pet:state', playSfx: false },
    ],
    ['play-sfx', current, message('pet:play-sfx'), { state: current, answer: null, playSfx: true }],
    [
      'play-sfx muted',
      muted,
      message('pet:play-sfx'),
      { state: muted, answer: null, playSfx: false },
    ],
  ])('handles %s', (_name, before, data, outcome) => {
    expect(handleMessage(before, data)).toEqual(outcome);
  });

  it.each<[string, unknown]>([
    ['text', 'pet:identify'],
    ['null', null],
    ['another version of the channel', { channel: '9orb.pet-canvas/v2', type: 'pet:identify' }],
    ['no channel', { type: 'pet:identify' }],
    ['no type', { channel: CHANNEL }],
    ['a type that is not text', { channel: CHANNEL, type: 1 }],
    ['an unknown type', message('pet:dance')],
    ['its own ready', readyMessage(manifestCopy(), DEFAULT_STATE)],
    ['its own state', stateMessage(DEFAULT_STATE)],
  ])('ignores %s', (_name, data) => {
    expect(handleMessage(current, data)).toBeNull();
  });
});

describe('outgoing messages', () => {
  it('carry channel, type, then their members, with the state in its fixed order', () => {
    const shuffled = {
      label: 'x',
      scale: 2,
      mood: 'happy',
      activity: 'walk',
      soundEnabled: true,
      accentColor: '#abc',
      ambientParticles: false,
    } as RuntimeState;
    const order = [
      'activity',
      'mood',
      'accentColor',
      'scale',
      'soundEnabled',
      'ambientParticles',
      'label',
    ];
    for (const built of [stateMessage(shuffled), clickedMessage(shuffled)]) {
      expect(Object.keys(built)).toEqual(['channel', 'type', 'state']);
      expect(Object.keys(built.state)).toEqual(order);
      expect(built.state).not.toBe(shuffled);
    }
    const ready = readyMessage(manifestCopy(), shuffled);
    expect(Object.keys(ready)).toEqual(['channel', 'type', 'manifest', 'state']);
    expect(ready.channel).toBe('9orb.pet-canvas/v1');
  });

  it('hand out copies of the manifest', () => {
    const copy = manifestCopy();
    copy.defaults.scale = 2;
    copy.editableProps.length = 0;
    copy.recommendedSize.width = 1;
    expect(manifestCopy().defaults.scale).toBe(1);
    expect(manifestCopy().editableProps).toHaveLength(7);
    expect(manifestCopy().recommendedSize).toEqual({ width: 150, height: 184 });
  });
});
