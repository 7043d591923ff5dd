// What the chat view shows of the pet: its emoji and its name. Service data is untrusted:
// a member of the wrong type reads as missing.
import type { Binding, PetState } from '../client/records';

/** The emoji that stands for a pet without a state or without an emoji of its own. */
export const PLACEHOLDER_AVATAR = '🐾';

export const CHAT_FAILURE_TEXT = '（宠物暂时无法回复）';

const text = (value: unknown): string | undefined =>
  typeof value === 'string' && value !== '' ? value : undefined;

/** The pet's emoji from its state, or the placeholder. */
export function petAvatar(state: PetState | null): string {
  return text(state?.appearance?.emoji) ?? PLACEHOLDER_AVATAR;
}

/** The pet's name from its state, or the name the Binding keeps while there is none. */
export function petName(binding: Pick<Binding, 'active_pet'>, state: PetState | null): string {
  return text(state?.name) ?? text(binding.active_pet?.name) ?? '';
}
