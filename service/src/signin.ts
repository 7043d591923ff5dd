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
}

export interface SignInOptions {
  qrExpiryMs: number;
  googleExpiryMs: number;
  now: () => number;
  /** How long a finished sign-in can still be polled. */
  keepApprovedMs?: number;
  maxPending?: number;
}

/**
 * Sign-ins under way, held in memory: a service restart forgets them, and their polls then
 * answer "expired" so the desktop offers a new one.
 */
export class SignIns {
  private readonly items = new Map<string, SignIn>();

  constructor(private readonly opts: SignInOptions) {}

  private key(kind: SignInKind, id: string): string {
    return `${kind}:${id}`;
  }

  createQr(): SignIn {
    return this.add('qr', newId(16), this.opts.qrExpiryMs);
  }

  /** Starts (or restarts) the Google sign-in with the client's session id. */
  startGoogle(sessionId: string): SignIn {
    return this.add('google', sessionId, this.opts.googleExpiryMs);
  }

  get(kind: SignInKind, id: string): SignIn | undefined {
    this.sweep();
    return this.items.get(this.key(kind, id));
  }

  isExpired(s: SignIn): boolean {
    return !s.approved && this.opts.now() >= s.expiresAt;
  }

  secondsLeft(s: SignIn): number {
    return Math.max(0, Math.ceil((s.expiresAt - this.opts.now()) / 1000));
  }

  approve(s: SignIn, accountId: string, token: string): void {
    s.approved = { accountId, token, at: this.opts.now() };
  }

  /** Sign-ins that still wait for approval, oldest first. */
  pending(): SignIn[] {
    this.sweep();
    return [...this.items.values()].filter((s) => !s.approved && !this.isExpired(s));
  }

  private add(kind: SignInKind, id: string, lifetimeMs: number): SignIn {
    this.sweep();
    const now = this.opts.now();
    const item: SignIn = { kind, id, createdAt: now, expiresAt: now + lifetimeMs, opened: false };
    const key = this.key(kind, id);
    this.items.delete(key);
    this.items.set(key, item);
    const max = this.opts.maxPending ?? 500;
    while (this.items.size > max) this.items.delete(this.items.keys().next().value as string);
    return item;
  }

  /** Forgets sign-ins that nobody can use any more (kept a while so late polls still read "expired"). */
  private sweep(): void {
    const now = this.opts.now();
    const keep = this.opts.keepApprovedMs ?? 10 * 60_000;
    for (const [key, s] of this.items) {
      const end = s.approved ? s.approved.at + keep : s.expiresAt + keep;
      if (now >= end) this.items.delete(key);
    }
  }
}
