/** Signed form tokens that tie a form's POST to a page this service rendered. */

import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto';

/**
 * Tokens that tie a form's POST to a page this service rendered (protection against
 * cross-site request forgery). A token names what the form may do and until when, signed
 * with a key that lives only in this process: nothing is stored per token, and a restart
 * makes old pages ask to be opened again.
 */
export class FormTokens {
  private readonly key = randomBytes(32);

  constructor(
    private readonly now: () => number,
    private readonly lifetimeMs = 30 * 60_000,
  ) {}

  /** A token for one purpose, e.g. "signin:qr:SCENE" or "adopt". */
  issue(purpose: string): string {
    const until = String(this.now() + this.lifetimeMs);
    return `${until}.${this.sign(purpose, until)}`;
  }

  /** True when `token` was issued by this process for `purpose` and has not run out. */
  check(purpose: string, token: string | null | undefined): boolean {
    const [until, mac, ...rest] = (token ?? '').split('.');
    if (!until || !mac || rest.length > 0 || !/^\d{1,16}$/.test(until)) return false;
    const expected = Buffer.from(this.sign(purpose, until), 'base64url');
    const given = Buffer.from(mac, 'base64url');
    if (given.length !== expected.length || !timingSafeEqual(given, expected)) return false;
    return Number(until) > this.now();
  }

  /**
   * Signs purpose and expiry as a JSON array: no purpose can end where another's expiry would
   * begin (as with "purpose\nuntil", where a purpose holding a line break passed for another
   * purpose with an expiry of its choosing).
   */
  private sign(purpose: string, until: string): string {
    return createHmac('sha256', this.key)
      .update(JSON.stringify([purpose, until]))
      .digest('base64url');
  }
}
