import { describe, expect, it } from 'vitest';
import { MAX_NESTING, normalisePetState } from './pet-state';

const STATE = {
  id: 'pet-aurora',
  name: 'Aurora',
  appearance: { emoji: '🪼', color: '#92ecff', pet_type: 'jellyfish' },
  activity: 'talk',
  mood: 'happy',
  message: 'Blub!',
  viewer_role: 'owner',
  training_mode: false,
};

function nested(levels: number): unknown {
  let value: unknown = 'core';
  for (let level = 0; level < levels; level++) value = [value];
  return value;
}

describe('normalisePetState', () => {
  it('keeps a well-formed state whole, members it does not know included', () => {
    const state = { ...STATE, extra: { a: [1, 2] } };
    expect(normalisePetState(JSON.parse(JSON.stringify(state)))).toEqual(state);
  });

  it.each([
    ['null', null],
    ['a list', [STATE]],
    ['a text', 'state'],
    ['a number', 7],
  ])('gives no state for %s', (_, value) => {
    expect(normalisePetState(value)).toBeNull();
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['id as an object', { id: { n: 7 } }, { id: undefined }],
    ['id as a number', { id: 7 }, { id: 7 }],
    ['name as a number', { name: 42 }, { name: undefined }],
    ['name as null', { name: null }, { name: undefined }],
    ['appearance as a text', { appearance: '🪼' }, { appearance: undefined }],
    ['appearance as a list', { appearance: ['🪼'] }, { appearance: undefined }],
    [
      'emoji as a number',
      { appearance: { emoji: 5, color: '#fff' } },
      { appearance: { color: '#fff' } },
    ],
    [
      'color as a number',
      { appearance: { emoji: '🐱', color: 0xff0000 } },
      { appearance: { emoji: '🐱' } },
    ],
    [
      'color that is not a hexadecimal colour',
      { appearance: { color: 'red; background: url(x)' } },
      { appearance: {} },
    ],
    ['activity outside the activities', { activity: 'dance' }, { activity: undefined }],
    ['activity as a number', { activity: 1 }, { activity: undefined }],
    ['mood in capitals', { mood: 'HAPPY' }, { mood: undefined }],
    ['mood as a list', { mood: ['happy'] }, { mood: undefined }],
    ['message as a number', { message: 5 }, { message: undefined }],
    ['message as an object', { message: { text: 'hi' } }, { message: undefined }],
    ['message as null', { message: null }, { message: null }],
    ['message empty', { message: '' }, { message: '' }],
  ])('with %s', (_, changed, expected) => {
    const normalised = normalisePetState({ ...STATE, ...changed });
    const want: Record<string, unknown> = { ...STATE, ...expected };
    for (const [name, value] of Object.entries(want)) if (value === undefined) delete want[name];
    expect(normalised).toStrictEqual(want);
  });

  it('drops members nested too deep to be written back, and keeps those that are not', () => {
    const state = normalisePetState({
      ...STATE,
      viewer_role: nested(MAX_NESTING + 1),
      training_mode: nested(MAX_NESTING),
      appearance: { ...STATE.appearance, shape: nested(100_000) },
    });
    expect(state).not.toHaveProperty('viewer_role');
    expect(state?.training_mode).toEqual(nested(MAX_NESTING));
    expect(state?.appearance).toEqual(STATE.appearance);
    expect(() => JSON.stringify(state)).not.toThrow();
  });

  it('keeps a member named __proto__ a plain member', () => {
    const state = normalisePetState(JSON.parse('{"name":"Pip","__proto__":{"mood":"happy"}}'));
    expect(state?.mood).toBeUndefined();
    expect(Object.getPrototypeOf(state)).toBe(Object.prototype);
    expect(state?.name).toBe('Pip');
  });
});
