import { describe, expect, it } from 'vitest';
import { DEFAULT_STATE, merge, normalise, type RuntimeState } from './runtime-state';

const state = (over: Partial<RuntimeState>): RuntimeState => ({ ...DEFAULT_STATE, ...over });
const label60 = 'abcdefghij'.repeat(6);

describe('normalise', () => {
  it.each<[string, unknown, RuntimeState]>([
    ['nothing', undefined, state({})],
    ['null', null, state({})],
    ['a number', 7, state({})],
    ['an array', ['walk'], state({})],
    ['a valid activity', { activity: 'talk' }, state({ activity: 'talk' })],
    ['an activity in capitals', { activity: 'Walk' }, state({})],
    ['an unknown mood', { mood: 'angry' }, state({})],
    ['a valid mood', { mood: 'sleepy' }, state({ mood: 'sleepy' })],
    ['scale 3', { scale: 3 }, state({ scale: 2.4 })],
    ['scale 0.1', { scale: 0.1 }, state({ scale: 0.6 })],
    ['scale 1.234', { scale: 1.234 }, state({ scale: 1.23 })],
    ['scale 1.2351', { scale: 1.2351 }, state({ scale: 1.24 })],
    ['scale as text', { scale: '1.5' }, state({})],
    ['scale NaN', { scale: NaN }, state({})],
    ['scale Infinity', { scale: Infinity }, state({ scale: 2.4 })],
    ['scale -Infinity', { scale: -Infinity }, state({ scale: 0.6 })],
    ['an accent with spaces', { accentColor: '  #ABC ' }, state({ accentColor: '#ABC' })],
    ['a six-digit accent', { accentColor: '#ff8A65' }, state({ accentColor: '#ff8A65' })],
    ['four hex digits', { accentColor: '#abcd' }, state({})],
    ['an accent without #', { accentColor: 'abc' }, state({})],
    ['an accent with a newline', { accentColor: '#abc\n#def' }, state({})],
    ['sound as text', { soundEnabled: 'false' }, state({})],
    ['sound off', { soundEnabled: false }, state({ soundEnabled: false })],
    ['particles off', { ambientParticles: false }, state({ ambientParticles: false })],
    ['particles as 0', { ambientParticles: 0 }, state({})],
    ['a long label', { label: `  ${label60}  ` }, state({ label: label60.slice(0, 48) })],
    ['a label as number', { label: 5 }, state({})],
    ['a padded label', { label: '\t Hi \n' }, state({ label: 'Hi' })],
  ])('normalises %s', (_name, input, expected) => {
    expect(normalise(input)).toEqual(expected);
  });

  it('drops other members and keeps the member order', () => {
    const result = normalise({ extra: 1, label: 'x', activity: 'walk' });
    expect(Object.keys(result)).toEqual(Object.keys(DEFAULT_STATE));
  });

  it('ignores inherited members', () => {
    const input = Object.create({ activity: 'walk', scale: 2 }) as object;
    expect(normalise(input)).toEqual(DEFAULT_STATE);
  });

  it('does not cut a label through a surrogate pair', () => {
    const label = `${'a'.repeat(47)}🪼tail`;
    expect(normalise({ label }).label).toBe('a'.repeat(47));
    expect(normalise({ label: `${'a'.repeat(46)}🪼tail` }).label).toBe(`${'a'.repeat(46)}🪼`);
  });
});

describe('merge', () => {
  const base = state({ mood: 'sleepy', scale: 2, label: 'base' });

  it.each<[string, unknown, unknown, RuntimeState]>([
    ['a valid patch', base, { mood: 'happy' }, state({ mood: 'happy', scale: 2, label: 'base' })],
    ['an invalid member', state({ activity: 'walk' }), { activity: 'run' }, state({})],
    ['no patch', base, undefined, base],
    ['an empty patch', base, {}, base],
    ['a patch that is not an object', base, 'mood=happy', base],
    ['no base', undefined, { scale: 1.5 }, state({ scale: 1.5 })],
    [
      'a raw base',
      { scale: 9, label: ' x ' },
      { mood: 'grumpy' },
      state({ scale: 2.4, label: 'x', mood: 'grumpy' }),
    ],
  ])('merges %s', (_name, over, patch, expected) => {
    expect(merge(over, patch)).toEqual(expected);
  });
});
