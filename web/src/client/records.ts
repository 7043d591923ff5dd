// Records exchanged with the pet service and kept by the front end. Field names are the
// service's own. Nothing validates a record as a whole: each reader takes the members it
// needs and applies its own default where one is missing.

/** A pet id, in the JSON type in which the service gave it. */
export type PetId = string | number;

export type Activity = 'idle' | 'walk' | 'think' | 'talk';
export type Mood = 'neutral' | 'happy' | 'grumpy' | 'sleepy' | 'excited';

/** One pet of a list returned by sign-in; the whole record becomes the Binding's `active_pet`. */
export interface PetSummary {
  id: PetId;
  name: string;
  appearance: { emoji: string; pet_type: string; [member: string]: unknown };
  [member: string]: unknown;
}

/** The pet's current state: the JSON text of the resource "pet://current/state". */
export interface PetState {
  id?: PetId;
  name?: string;
  appearance?: { emoji?: string; color?: string; [member: string]: unknown };
  activity?: Activity;
  mood?: Mood;
  message?: string | null;
  viewer_role?: unknown;
  training_mode?: unknown;
  [member: string]: unknown;
}

/** The saved binding of this desktop to a signed-in account's pet. */
export interface Binding {
  token: string;
  active_pet_id: PetId;
  active_pet: PetSummary;
  /** "adopter" in adopter mode; absent (or anything else) in cloud mode. */
  mode?: string;
  /** The local endpoint, with `mode` "adopter". */
  local_url?: string;
}

/** What `auth_qr_create` answers. */
export interface QrSignInStart {
  qr_image_url: string;
  scene_id: string;
  /** Seconds; 120 when absent or null. */
  expires_in?: number | null;
}

/** What `auth_google_start` answers. */
export interface GoogleSignInStart {
  auth_url: string;
}

/** What `auth_qr_poll` and `auth_google_poll` answer. */
export interface SignInPoll {
  /** "ok", "empty" or "expired"; anything else means the sign-in is still under way. */
  status: string;
  token?: string;
  pets?: PetSummary[];
  adoptable_pets?: PetSummary[] | null;
  message?: string;
}
