/** The sign-in approval page: the account a QR or Google sign-in signs in with, and its answers. */

import type { AccountRecord } from '../cloud-store.js';
import { Html, html, page } from '../html.js';
import type { PetSummary } from '../pet.js';
import type { SignInKind } from '../signin.js';
import { formTokenField } from './form.js';

/** The account choice that makes a new guest account. */
export const GUEST_ACCOUNT = 'new-guest';

/** An account offered on the page, with the pets it has. */
export interface AccountChoice {
  account: AccountRecord;
  pets: PetSummary[];
}

export function approvalTitle(kind: SignInKind): string {
  return kind === 'qr'
    ? 'Sign in to vantrel-pet (WeChat scan)'
    : 'Sign in with Google (local stand-in)';
}

function accountChoices(kind: SignInKind, choices: AccountChoice[]): Html {
  return html`${choices.map(({ account: a, pets }, i) => {
      return html`<label class="choice"
        ><input type="radio" name="account" value="${a.id}" ${i === 0 ? new Html('checked') : ''} />
        <span
          ><strong>${a.name}</strong> <span class="muted">${a.email}</span><br />
          <span class="muted"
            >${pets.length ? pets.map((p) => `${p.appearance.emoji} ${p.name}`).join(', ') : 'no pets yet (adopt one)'}</span
          ></span
        ></label
      >`;
    })}
    <label class="choice"
      ><input type="radio" name="account" value="${GUEST_ACCOUNT}" />
      <span
        ><strong>A new guest account</strong><br /><span class="muted"
          >no pets yet (adopt one)</span
        ></span
      ></label
    >
    <button class="${kind === 'google' ? 'google' : ''}" type="submit">
      ${kind === 'google' ? 'Continue' : 'Confirm sign-in'}
    </button>`;
}

/** The form that approves a sign-in waiting on the desktop. */
export function approvalFormPage(
  kind: SignInKind,
  formToken: string,
  choices: AccountChoice[],
  secondsLeft: number,
): string {
  const title = approvalTitle(kind);
  const intro =
    kind === 'qr'
      ? 'The desktop pet asks to sign in. Choose the account to sign in with:'
      : 'Choose an account to continue to vantrel-pet:';
  return page(
    title,
    html`<h1>${title}</h1>
      <p>${intro}</p>
      <form method="post">${formTokenField(formToken)} ${accountChoices(kind, choices)}</form>
      <p class="muted">Expires in ${secondsLeft} s.</p>`,
  );
}

function notice(kind: SignInKind, tone: 'ok' | 'warn', text: Html | string): string {
  const title = approvalTitle(kind);
  return page(
    title,
    html`<h1>${title}</h1>
      <p class="${tone}">${text}</p>`,
  );
}

export function signInExpiredPage(kind: SignInKind): string {
  return notice(kind, 'warn', 'This sign-in has expired. Start a new one on the desktop.');
}

export function alreadySignedInPage(kind: SignInKind, accountName: string): string {
  return notice(kind, 'ok', `Already signed in as ${accountName}. You can close this page.`);
}

export function noRoomPage(kind: SignInKind, maxAccounts: number): string {
  return notice(
    kind,
    'warn',
    `The service is full: it keeps at most ${maxAccounts} accounts, so no new guest account can be made. Go back and choose one of the accounts.`,
  );
}

export function unknownAccountPage(kind: SignInKind): string {
  return notice(kind, 'warn', 'Unknown account. Go back and choose one of the accounts.');
}

export function signedInPage(kind: SignInKind, accountName: string): string {
  return notice(
    kind,
    'ok',
    `Signed in as ${accountName}. Go back to the desktop pet; you can close this page.`,
  );
}
