/** Sign-ins under way (QR code or Google stand-in), held in memory until approved or expired. */

import { newId } from './tokens.js';

export type SignInKind = 'qr' | 'google';

export interface SignIn {
  kind: SignInKind;
  /** The scene id (QR) or the client's session id (Google). */
  id: string;
  createdAt: number;
  expiresAt: number;
  /** Set once the approval page has been opened. */
  opened: boolean;
  approved?: { accountId: string; token: string; at: number };
  /** Set once a poll has handed the approved sign-in's token to the client. */
  delivered?: boolean;
  /** The approvals sent for it so far, run one at a time. */
  approvals?: Promise<unknown>;
}

export interface SignInOptions {
  qrExpiryMs: number;
  googleExpiryMs: number;
  now: () => number;
  /** How long a finished sign-in can still be polled. */
  keepApprovedMs?: number;
  /** How many sign-ins of each kind are kept; a flood of one kind never pushes out the other. */
  maxPending?: number;
}

/**
 * Sign-ins under way, held in memory: a service restart forgets them, and their polls then
 * answer "expired" so the desktop offers a new one.
 */
export class SignIns {
  private readonly items: Record<SignInKind, Map<string, SignIn>> = {
    qr: new Map(),
    google: new Map(),
  };

  constructor(private readonly opts: SignInOptions) {}

  createQr(): SignIn {
    return this.add('qr', newId(16), this.opts.qrExpiryMs);
  }

  /** Starts (or restarts) the Google sign-in with the client's session id. */
  startGoogle(sessionId: string): SignIn {
    return this.add('google', sessionId, this.opts.googleExpiryMs);
  }

  get(kind: SignInKind, id: string): SignIn | undefined {
    this.sweep();
    return this.items[kind].get(id);
  }

  isExpired(s: SignIn): boolean {
    return !s.approved && this.opts.now() >= s.expiresAt;
  }

  secondsLeft(s: SignIn): number {
    return Math.max(0, Math.ceil((s.expiresAt - this.opts.now()) / 1000));
  }

  /**
   * Runs `step` (an approval of `s`) after the ones sent before it have ended, so each sees
   * whether an earlier one approved the sign-in: a form sent twice issues one token.
   */
  oneAtATime<T>(s: SignIn, step: () => Promise<T>): Promise<T> {
    const run = (s.approvals ?? Promise.resolve()).then(step);
    s.approvals = run.catch(() => undefined);
    return run;
  }

  approve(s: SignIn, accountId: string, token: string): void {
    s.approved = { accountId, token, at: this.opts.now() };
  }

  /** A poll handed the token to the client: the sign-in needs the service no more. */
  markDelivered(s: SignIn): void {
    s.delivered = true;
  }

  /**
   * How much longer, in ms, the sign-ins under way need this process (0: none does). They live
   * in memory only: one waiting for approval needs it until it expires, an approved one until
   * its token has been polled or, at the latest, until it is forgotten.
   */
  heldForMs(): number {
    this.sweep();
    const now = this.opts.now();
    let until = now;
    for (const items of Object.values(this.items)) {
      for (const s of items.values()) {
        if (s.delivered) continue;
        until = Math.max(until, s.approved ? s.approved.at + this.keepMs() : s.expiresAt);
      }
    }
    return until - now;
  }

  /** Sign-ins that still wait for approval, oldest first. */
  pending(): SignIn[] {
    this.sweep();
    return [...this.items.qr.values(), ...this.items.google.values()]
      .filter((s) => !s.approved && !this.isExpired(s))
      .sort((a, b) => a.createdAt - b.createdAt);
  }

  private add(kind: SignInKind, id: string, lifetimeMs: number): SignIn {
    this.sweep();
    const now = this.opts.now();
    const item: SignIn = { kind, id, createdAt: now, expiresAt: now + lifetimeMs, opened: false };
    const items = this.items[kind];
    items.delete(id);
    items.set(id, item);
    const max = this.opts.maxPending ?? 500;
    while (items.size > max) items.delete(items.keys().next().value as string);
    return item;
  }

  private keepMs(): number {
    return this.opts.keepApprovedMs ?? 10 * 60_000;
  }

  /** Forgets sign-ins that nobody can use any more (kept a while so late polls still read "expired"). */
  private sweep(): void {
    const now = this.opts.now();
    const keep = this.keepMs();
    for (const items of Object.values(this.items)) {
      for (const [id, s] of items) {
        const end = s.approved ? s.approved.at + keep : s.expiresAt + keep;
        if (now >= end) items.delete(id);
      }
    }
  }
}
