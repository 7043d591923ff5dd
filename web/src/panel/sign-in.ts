import { isJsonObject } from '../client/json';
import type { PetSummary } from '../client/records';

// Reads the sign-in tools' answers into values the sign-in view can use as they are.
// The answers come from the pet service: anything malformed fails with an error (or takes
// the documented default) instead of reaching the screen.

export type SignInMethod = 'wechat' | 'google';

/** Seconds a QR code stays valid when the service does not say. */
export const DEFAULT_QR_LIFETIME_S = 120;

export interface QrCode {
  imageUrl: string;
  sceneId: string;
  /** Whole seconds until the code is renewed; at least 1. */
  lifetime: number;
}

export type PollOutcome =
  | { status: 'ok' | 'empty'; token: string; pets: PetSummary[] }
  | { status: 'expired'; message: string | null }
  | { status: 'waiting' };

function nonEmptyText(record: Record<string, unknown>, field: string, what: string): string {
  const value = record[field];
  if (typeof value === 'string' && value !== '') return value;
  // A service that cannot start a sign-in (its cloud unreachable, say) says why in `message`.
  if (typeof record.message === 'string' && record.message !== '') throw new Error(record.message);
  throw new Error(`${what} has no ${field}`);
}

function answerRecord(answer: unknown, what: string): Record<string, unknown> {
  if (!isJsonObject(answer)) throw new Error(`${what} is not a JSON object`);
  return answer;
}

/**
 * A QR code's lifetime: `expires_in` rounded up to whole seconds, or the default when it is
 * absent, null or no positive number (a zero or negative lifetime would renew the code on
 * every countdown tick).
 */
export function qrLifetime(expiresIn: unknown): number {
  return typeof expiresIn === 'number' && Number.isFinite(expiresIn) && expiresIn > 0
    ? Math.ceil(expiresIn)
    : DEFAULT_QR_LIFETIME_S;
}

/** The QR code of an `auth_qr_create` answer. */
export function readQrStart(answer: unknown): QrCode {
  const what = 'the QR sign-in answer';
  const record = answerRecord(answer, what);
  return {
    imageUrl: nonEmptyText(record, 'qr_image_url', what),
    sceneId: nonEmptyText(record, 'scene_id', what),
    lifetime: qrLifetime(record.expires_in),
  };
}

/** The sign-in page address of an `auth_google_start` answer. */
export function readAuthUrl(answer: unknown): string {
  const what = 'the Google sign-in answer';
  return nonEmptyText(answerRecord(answer, what), 'auth_url', what);
}

/** The pet records of a list; members that are not records cannot be shown or chosen. */
function petList(value: unknown, field: string): PetSummary[] {
  if (!Array.isArray(value)) throw new Error(`the sign-in poll answer's ${field} is not a list`);
  return value.filter(isJsonObject) as PetSummary[];
}

/**
 * What an `auth_qr_poll` or `auth_google_poll` answer means. A final answer that cannot be
 * used (no token, pets that are no list) fails like an unreadable answer; any status other
 * than "ok", "empty" and "expired" means the sign-in is still under way.
 */
export function readPoll(answer: unknown): PollOutcome {
  const what = 'the sign-in poll answer';
  const record = answerRecord(answer, what);
  switch (record.status) {
    case 'ok':
      return {
        status: 'ok',
        token: nonEmptyText(record, 'token', what),
        pets: petList(record.pets, 'pets'),
      };
    case 'empty': {
      const adoptable = record.adoptable_pets;
      return {
        status: 'empty',
        token: nonEmptyText(record, 'token', what),
        pets:
          adoptable === undefined || adoptable === null ? [] : petList(adoptable, 'adoptable_pets'),
      };
    }
    case 'expired':
      return {
        status: 'expired',
        message:
          typeof record.message === 'string' && record.message !== '' ? record.message : null,
      };
    default:
      return { status: 'waiting' };
  }
}

/** The text shown when a sign-in has expired: the service's message or the tab's own text. */
export function expiryText(method: SignInMethod, message: string | null): string {
  if (message) return message;
  return method === 'google' ? 'Google 登录已过期，请重试。' : '二维码已过期，请重试。';
}
