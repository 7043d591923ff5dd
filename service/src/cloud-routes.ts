/** The cloud service's web requests: home, sign-in approval, adoption, state reports, health. */

import type { IncomingMessage, ServerResponse } from 'node:http';
import type { CloudBackend } from './cloud-backend.js';
import type { AccountRecord } from './cloud-store.js';
import { MAX_ACCOUNTS } from './cloud-store.js';
import type { FormTokens } from './form-token.js';
import { html, page, sendHtml } from './html.js';
import type { PageHandler } from './http.js';
import { BodyTooLarge, readBody } from './http.js';
import type { Logger } from './log.js';
import { ACTIVITIES, MOODS } from './pet.js';
import type { SignIn, SignInKind } from './signin.js';
import type { ReportedState } from './state-report.js';
import type { AdoptionResult } from './pages/adopt.js';
import { adoptPage } from './pages/adopt.js';
import type { AccountChoice } from './pages/approval.js';
import {
  GUEST_ACCOUNT,
  alreadySignedInPage,
  approvalFormPage,
  approvalTitle,
  noRoomPage,
  signInExpiredPage,
  signedInPage,
  unknownAccountPage,
} from './pages/approval.js';
import { FORM_TOKEN, formRefusedPage } from './pages/form.js';
import { homePage } from './pages/home.js';

export interface CloudWebContext {
  cloud: CloudBackend;
  forms: FormTokens;
  logger: Logger;
}

/** The cloud service's pages besides /mcp. */
export function cloudPages(ctx: CloudWebContext): PageHandler {
  return (req, res, url) => route(req, res, url, ctx);
}

async function route(
  req: IncomingMessage,
  res: ServerResponse,
  url: URL,
  ctx: CloudWebContext,
): Promise<boolean> {
  const method = req.method ?? 'GET';
  try {
    if (url.pathname === '/' && method === 'GET') {
      sendHtml(res, 200, home(ctx.cloud));
      return true;
    }
    const m = /^\/signin\/(qr|google)\/([^/]+)$/.exec(url.pathname);
    if (m && (method === 'GET' || method === 'POST')) {
      const id = decoded(m[2]!);
      if (id === undefined) sendHtml(res, 400, page('Bad link', html`<h1>Bad link</h1>`));
      else await serveApproval(req, res, ctx, m[1] as SignInKind, id);
      return true;
    }
    if (url.pathname === '/adopt' && (method === 'GET' || method === 'POST')) {
      await serveAdoption(req, res, ctx);
      return true;
    }
    const report = /^\/pets\/([^/]+)\/state$/.exec(url.pathname);
    if (report && method === 'PUT') {
      const petId = decoded(report[1]!);
      if (petId !== undefined) {
        await serveStateReport(req, res, petId, ctx.cloud);
      } else {
        req.resume();
        sendJson(res, 400, { error: 'bad pet id' });
      }
      return true;
    }
    if (url.pathname === '/healthz' && method === 'GET') {
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.end('ok\n');
      return true;
    }
  } catch (err) {
    if (err instanceof BodyTooLarge) {
      if (!res.headersSent) sendHtml(res, 413, page('Too large', html`<h1>Form too large</h1>`));
      return true;
    }
    throw err;
  }
  return false;
}

function decoded(part: string): string | undefined {
  try {
    return decodeURIComponent(part);
  } catch {
    return undefined;
  }
}

// ---- forms -------------------------------------------------------------------------------

const FORM_LIMIT = 16 * 1024;

async function readForm(req: IncomingMessage): Promise<URLSearchParams> {
  const raw = await readBody(req, FORM_LIMIT);
  return new URLSearchParams(raw.toString('utf8'));
}

/**
 * A state-changing form must come from a page this service rendered: its form token, and
 * (when the browser names one) this service's own origin. Answers the refusal itself.
 */
function formAccepted(
  req: IncomingMessage,
  res: ServerResponse,
  form: URLSearchParams,
  ctx: CloudWebContext,
  purpose: string,
  title: string,
): boolean {
  const origin = req.headers.origin;
  const sameOrigin = origin === undefined || origin === `http://${req.headers.host}`;
  if (sameOrigin && ctx.forms.check(purpose, form.get(FORM_TOKEN))) return true;
  ctx.logger.warn(`refused a form sent to ${purpose.split(':')[0]} without this page's form token`);
  sendHtml(res, 403, formRefusedPage(title));
  return false;
}

// ---- pages -------------------------------------------------------------------------------

function home(cloud: CloudBackend): string {
  const { store, signIns } = cloud;
  return homePage({
    mcpUrl: `${cloud.baseUrl}/mcp`,
    pending: signIns.pending().map((s) => ({
      kind: s.kind,
      secondsLeft: signIns.secondsLeft(s),
      approvalLink: cloud.approvalLink(s),
    })),
    accounts: store.accounts().map((account) => ({ account, pets: store.petsOf(account.id) })),
  });
}

/** GET shows the accounts to sign in with; POST approves the sign-in for the chosen one. */
async function serveApproval(
  req: IncomingMessage,
  res: ServerResponse,
  ctx: CloudWebContext,
  kind: SignInKind,
  id: string,
): Promise<void> {
  const { store, signIns } = ctx.cloud;
  const s = signIns.get(kind, id);
  if (!stillOpen(res, ctx, kind, s)) {
    if (req.method === 'POST') req.resume();
    return;
  }
  const purpose = `signin:${kind}:${id}`;
  if (req.method === 'GET') {
    s.opened = true;
    const choices: AccountChoice[] = store
      .accounts()
      .map((account) => ({ account, pets: store.petsOf(account.id) }));
    const token = ctx.forms.issue(purpose);
    sendHtml(res, 200, approvalFormPage(kind, token, choices, signIns.secondsLeft(s)));
    return;
  }
  const form = await readForm(req);
  if (!formAccepted(req, res, form, ctx, purpose, approvalTitle(kind))) return;
  // Checked again once the approvals sent before this one have ended: the page's form sent
  // twice (a double click) signs in once, and the second is told it is done.
  await signIns.oneAtATime(s, async () => {
    if (stillOpen(res, ctx, kind, s)) await approveWith(res, ctx, s, form.get('account') ?? '');
  });
}

/** True when `s` waits for approval; otherwise answers that it expired or is approved already. */
function stillOpen(
  res: ServerResponse,
  ctx: CloudWebContext,
  kind: SignInKind,
  s: SignIn | undefined,
): s is SignIn {
  const { store, signIns } = ctx.cloud;
  if (!s || signIns.isExpired(s)) {
    sendHtml(res, 410, signInExpiredPage(kind));
    return false;
  }
  if (s.approved) {
    const name = store.account(s.approved.accountId)?.name ?? 'an account';
    sendHtml(res, 200, alreadySignedInPage(kind, name));
    return false;
  }
  return true;
}

/** Signs `s` in with the chosen account (or a new guest account) and answers the page. */
async function approveWith(
  res: ServerResponse,
  ctx: CloudWebContext,
  s: SignIn,
  choice: string,
): Promise<void> {
  const { store, signIns } = ctx.cloud;
  let account: AccountRecord | undefined;
  if (choice === GUEST_ACCOUNT) {
    account = await store.createGuestAccount();
    if (!account) {
      sendHtml(res, 503, noRoomPage(s.kind, MAX_ACCOUNTS));
      return;
    }
  } else account = store.account(choice);
  if (!account) {
    sendHtml(res, 400, unknownAccountPage(s.kind));
    return;
  }
  const token = await store.issueToken(account.id, s.kind);
  signIns.approve(s, account.id, token);
  ctx.logger.info(`${s.kind === 'qr' ? 'QR' : 'Google'} sign-in approved for ${account.name}`);
  sendHtml(res, 200, signedInPage(s.kind, account.name));
}

/** GET shows the pets looking for a home; POST adopts one for the chosen account. */
async function serveAdoption(
  req: IncomingMessage,
  res: ServerResponse,
  ctx: CloudWebContext,
): Promise<void> {
  const { cloud } = ctx;
  let result: AdoptionResult | undefined;
  if (req.method === 'POST') {
    const form = await readForm(req);
    if (!formAccepted(req, res, form, ctx, 'adopt', 'Adopt a pet')) return;
    result = await adoptFromForm(form, ctx);
  }
  const formToken = ctx.forms.issue('adopt');
  const { store } = cloud;
  sendHtml(
    res,
    200,
    adoptPage({ result, formToken, adoptable: store.adoptablePets(), accounts: store.accounts() }),
  );
}

async function adoptFromForm(form: URLSearchParams, ctx: CloudWebContext): Promise<AdoptionResult> {
  const { cloud } = ctx;
  const account = cloud.store.account(form.get('account') ?? '');
  if (!account) return { outcome: 'no-account' };
  const petId = form.get('pet') ?? '';
  const outcome = await cloud.adoptForAccount(account.id, petId, null);
  if (outcome === 'adopted')
    ctx.logger.info(`${account.name} adopted pet ${petId} on the adoption page`);
  const petName = cloud.store.pet(petId)?.name ?? petId;
  return { outcome, accountName: account.name, petName };
}

// ---- state reports -----------------------------------------------------------------------

function sendJson(res: ServerResponse, status: number, value: unknown): void {
  res.writeHead(status, { 'content-type': 'application/json', 'cache-control': 'no-store' });
  res.end(JSON.stringify(value));
}

/** Reads a reported state; undefined when it is not one. */
function reportedState(value: unknown): ReportedState | undefined {
  const v = value as Partial<ReportedState> | null;
  if (!v || typeof v !== 'object') return undefined;
  if (!ACTIVITIES.includes(v.activity as never) || !MOODS.includes(v.mood as never))
    return undefined;
  if (v.message !== null && (typeof v.message !== 'string' || v.message.length > 8000))
    return undefined;
  return { activity: v.activity!, mood: v.mood!, message: v.message };
}

/** PUT /pets/ID/state from a local adopter service, with the owner's token as a bearer token. */
async function serveStateReport(
  req: IncomingMessage,
  res: ServerResponse,
  petId: string,
  cloud: CloudBackend,
): Promise<void> {
  const auth = /^Bearer (\S+)$/.exec(req.headers.authorization ?? '');
  if (!auth) {
    req.resume();
    sendJson(res, 401, { error: "an Authorization header with the owner's token is required" });
    return;
  }
  if (!/^application\/json\b/.test(req.headers['content-type'] ?? '')) {
    req.resume();
    sendJson(res, 415, { error: 'the state must be sent as application/json' });
    return;
  }
  let state: ReportedState | undefined;
  try {
    state = reportedState(JSON.parse((await readBody(req, FORM_LIMIT)).toString('utf8')));
  } catch (err) {
    if (err instanceof BodyTooLarge) throw err;
  }
  if (!state) {
    sendJson(res, 400, { error: 'the body must be {activity, mood, message} with known values' });
    return;
  }
  const refusal = cloud.mirrorState(auth[1]!, petId, state);
  if (refusal) {
    sendJson(res, refusal.status, { error: refusal.error });
    return;
  }
  sendJson(res, 200, { ok: true });
}
