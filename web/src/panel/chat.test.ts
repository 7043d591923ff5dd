import { describe, expect, it } from 'vitest';
import type { PetState, PetSummary } from '../client/records';
import { petAvatar, petName } from './chat';

const binding = {
  active_pet: { id: 1, name: '小水母', appearance: { emoji: '🪼', pet_type: 'jelly' } },
};

describe('chat header', () => {
  it.each<[string, PetState | null, string, string]>([
    ['no state', null, '🐾', '小水母'],
    ['a full state', { name: '阿布', appearance: { emoji: '🐙' } }, '🐙', '阿布'],
    ['a state without emoji or name', { id: 1 }, '🐾', '小水母'],
    ['an empty emoji and name', { name: '', appearance: { emoji: '' } }, '🐾', '小水母'],
    [
      'members of the wrong type',
      { name: 5, appearance: { emoji: ['🐙'] } } as unknown as PetState,
      '🐾',
      '小水母',
    ],
    [
      'an appearance that is not an object',
      { appearance: 'x' } as unknown as PetState,
      '🐾',
      '小水母',
    ],
  ])('shows %s', (_case, state, avatar, name) => {
    expect(petAvatar(state)).toBe(avatar);
    expect(petName(binding, state)).toBe(name);
  });

  it('shows no name when the Binding keeps none either', () => {
    expect(petName({ active_pet: {} as PetSummary }, null)).toBe('');
  });
});
