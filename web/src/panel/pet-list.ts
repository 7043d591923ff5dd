import { isJsonObject } from '../client/json';
import type { PetSummary } from '../client/records';

export interface PetRow {
  emoji: string;
  name: string;
  petType: string;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** What a pet's row shows; a member that is missing or not text shows as empty. */
export function petRow(pet: PetSummary): PetRow {
  const appearance: unknown = pet.appearance;
  const look = isJsonObject(appearance) ? appearance : {};
  return { emoji: text(look.emoji), name: text(pet.name), petType: text(look.pet_type) };
}
