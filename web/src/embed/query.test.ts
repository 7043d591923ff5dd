import { describe, expect, it } from 'vitest';
import { stateFromQuery } from './query';
import { DEFAULT_STATE, type RuntimeState } from './runtime-state';

const state = (over: Partial<RuntimeState>): RuntimeState => ({ ...DEFAULT_STATE, ...over });

describe('stateFromQuery', () => {
  it.each<[string, RuntimeState]>([
    ['', state({})],
    [
      '?color=%23ff8a65&scale=1.5&sound=off&label=Hi',
      state({ accentColor: '#ff8a65', scale: 1.5, soundEnabled: false, label: 'Hi' }),
    ],
    ['?scale=', state({ scale: 0.6 })],
    ['?scale=%20%201.5%20', state({ scale: 1.5 })],
    ['?scale=abc', state({})],
    ['?scale=5', state({ scale: 2.4 })],
    ['?scale=1.5&scale=2', state({ scale: 1.5 })],
    ['?color=&accentColor=%23abcdef', state({})],
    ['?accentColor=%23abcdef', state({ accentColor: '#abcdef' })],
    ['?color=%23123&accentColor=%23abcdef', state({ accentColor: '#123' })],
    ['?sound=yes', state({})],
    ['?sound=0', state({ soundEnabled: false })],
    ['?sound=false', state({ soundEnabled: false })],
    ['?sound=OFF', state({})],
    ['?sound=off&sound=on', state({ soundEnabled: false })],
    ['?particles=0', state({ ambientParticles: false })],
    ['?particles=on', state({})],
    ['?activity=think&mood=excited', state({ activity: 'think', mood: 'excited' })],
    ['?activity=Think&mood=', state({})],
    ['?label=%20Hello%20world%20', state({ label: 'Hello world' })],
    ['?soundEnabled=false&ambientParticles=false', state({})],
  ])('reads %j', (search, expected) => {
    expect(stateFromQuery(search)).toEqual(expected);
  });
});
