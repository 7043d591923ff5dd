import { describe, expect, it } from 'vitest';
import type { PetSummary } from '../client/records';
import { petRow } from './pet-list';

describe('petRow', () => {
  it.each<[string, unknown, object]>([
    [
      'a whole record',
      { id: 1, name: '九珠', appearance: { emoji: '🪼', pet_type: 'jellyfish' } },
      { emoji: '🪼', name: '九珠', petType: 'jellyfish' },
    ],
    [
      'no pet_type',
      { id: 1, name: '九珠', appearance: { emoji: '🪼' } },
      { emoji: '🪼', name: '九珠', petType: '' },
    ],
    ['no appearance', { id: 1, name: '九珠' }, { emoji: '', name: '九珠', petType: '' }],
    [
      'members that are not text',
      { id: 1, name: 7, appearance: { emoji: null, pet_type: ['x'] } },
      { emoji: '', name: '', petType: '' },
    ],
    [
      'an appearance that is a list',
      { id: 1, appearance: ['🪼'] },
      { emoji: '', name: '', petType: '' },
    ],
  ])('shows %s', (_name, pet, row) => {
    expect(petRow(pet as PetSummary)).toEqual(row);
  });
});
