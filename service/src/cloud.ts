import { promises as fs } from 'node:fs';
import type { IncomingMessage, ServerResponse } from 'node:http';
import path from 'node:path';
import QRCode from 'qrcode';
import { BuiltinBrain } from './brain.js';
import { CLOUD_DEFAULT_PORT } from './defaults.js';
import type { AccountRecord } from './cloud-store.js';
import { CloudStore } from './cloud-store.js';
import { Html, html, page, sendHtml } from './html.js';
import type { HttpService } from './http.js';
import { BodyTooLarge, readBody, startHttpService } from './http.js';
import type { Logger } from './log.js';
import { consoleLogger } from './log.js';
import type { Outcome, PetBackend } from './mcp.js';
import { McpHub, fail, ok, recordResult } from './mcp.js';
import type { Brain } from './pet.js';
import { LivePet, summaryOf } from './pet.js';
import type { SignIn, SignInKind } from './signin.js';
import { SignIns } from './signin.js';

export interface CloudOptions {
  dataDir: string;
  host?: string;
  /** 0 picks a free port. */
  port?: number;
  /** Lifetime of a QR code, in seconds (default 120). */
  qrExpirySeconds?: number;
  /** Lifetime of a Google sign-in, in seconds (default 300). */
  googleExpirySeconds?: number;
  /** How long the pet keeps talking before it goes back to idle, in ms (default 8000). */
  idleDelayMs?: number;
  logger?: Logger;
  /** Clock for sign-in expiry (tests drive it by hand). */
  now?: () => number;
  brain?: Brain;
  allowedHosts?: string[];
  allowedOrigins?: string[];
  maxBodyBytes?: number;
}

export interface CloudService {
  /** The MCP endpoint, e.g. http://127.0.0.1:18790/mcp */
  url: string;
  baseUrl: string;
  port: number;
  store: CloudStore;
  hub: McpHub;
  close(): Promise<void>;
}

const QR_OPTIONS = { errorCorrectionLevel: 'M', margin: 2, width: 240 } as const;

/** The QR image for an approval link, as a PNG data URL. */
export function qrDataUrl(link: string): Promise<string> {
  return QRCode.toDataURL(link, QR_OPTIONS);
}

const FORM_LIMIT = 16 * 1024;

async function readForm(req: IncomingMessage): Promise<URLSearchParams> {
  const raw = await readBody(req, FORM_LIMIT);
  return new URLSearchParams(raw.toString('utf8'));
}

/** Takes the data folder for this process (one `serve` per folder at a time). */
async function lockDataDir(dataDir: string): Promise<() => Promise<void>> {
  await fs.mkdir(dataDir, { recursive: true, mode: 0o700 });
  const file = path.join(dataDir, 'cloud.lock');
  for (let attempt = 0; attempt < 2; attempt++) {
    try {
      await fs.writeFile(file, String(process.pid), { flag: 'wx', mode: 0o600 });
      return async () => {
        await fs.rm(file, { force: true });
      };
    } catch (err) {
      if ((err as NodeJS.ErrnoException).code !== 'EEXIST') throw err;
      const pid = Number((await fs.readFile(file, 'utf8').catch(() => '')).trim());
      let alive = false;
      if (Number.isInteger(pid) && pid > 0) {
        try {
          process.kill(pid, 0);
          alive = true;
        } catch (e) {
          alive = (e as NodeJS.ErrnoException).code === 'EPERM';
        }
      }
      if (alive)
        throw new Error(
          `the data folder ${dataDir} is in use by another vantrel-pet serve (pid ${pid})`,
        );
      await fs.rm(file, { force: true });
    }
  }
  throw new Error(`could not lock the data folder ${dataDir}`);
}

/**
 * The cloud simulation: sign-in by QR code or a Google stand-in, demo accounts with pets,
 * adoption, and the pets themselves with the built-in brain.
 */
export async function startCloudService(opts: CloudOptions): Promise<CloudService> {
  const logger = opts.logger ?? consoleLogger('vantrel-pet serve');
  const now = opts.now ?? Date.now;
  const unlock = await lockDataDir(opts.dataDir);
  let store: CloudStore;
  try {
    store = await CloudStore.open(opts.dataDir);
  } catch (err) {
    await unlock();
    throw err;
  }
  const signIns = new SignIns({
    qrExpiryMs: (opts.qrExpirySeconds ?? 120) * 1000,
    googleExpiryMs: (opts.googleExpirySeconds ?? 300) * 1000,
    now,
  });
  const brain = opts.brain ?? new BuiltinBrain();
  const live = new Map<string, LivePet>();
  let baseUrl = '';

  const livePet = (petId: string): LivePet | undefined => {
    let pet = live.get(petId);
    if (pet) return pet;
    const record = store.pet(petId);
    if (!record) return undefined;
    pet = new LivePet(
      {
        id: record.id,
        name: record.name,
        appearance: record.appearance,
        personality: record.personality,
      },
      {
        brain,
        idleDelayMs: opts.idleDelayMs ?? 8000,
        onChange: () => hub.petChanged(petId),
        onBrainError: (err) => logger.warn(`pet ${petId}: ${String(err)}`),
      },
    );
    live.set(petId, pet);
    return pet;
  };

  const accountOf = (token: string): AccountRecord | undefined => store.accountForToken(token);
  const BAD_TOKEN = 'Invalid or expired token: sign in again to get a new one';

  const checkPet = (
    token: string,
    petId: string,
  ): { account: AccountRecord } | { error: string } => {
    const account = accountOf(token);
    if (!account) return { error: BAD_TOKEN };
    const pet = store.pet(petId);
    if (!pet) return { error: `Unknown pet "${petId}"` };
    if (pet.owner_id === null)
      return { error: `Pet "${petId}" is not yours yet: adopt it first with pet_adopt` };
    if (pet.owner_id !== account.id)
      return { error: `Pet "${petId}" does not belong to this account` };
    return { account };
  };

  const pollRecord = (kind: SignInKind, id: string): Record<string, unknown> => {
    const s = signIns.get(kind, id);
    if (!s) {
      return {
        status: 'expired',
        message: kind === 'qr' ? '二维码已失效，请重新获取。' : '这次 Google 登录已失效，请重试。',
      };
    }
    if (s.approved) {
      const pets = store.petsOf(s.approved.accountId);
      if (pets.length > 0) return { status: 'ok', token: s.approved.token, pets };
      return { status: 'empty', token: s.approved.token, adoptable_pets: store.adoptablePets() };
    }
    if (signIns.isExpired(s)) return { status: 'expired' };
    if (kind === 'google') return { status: 'pending' };
    return { status: s.opened ? 'scanned' : 'waiting' };
  };

  const approvalLink = (s: SignIn) => `${baseUrl}/signin/${s.kind}/${encodeURIComponent(s.id)}`;

  const backend: PetBackend = {
    async qrCreate() {
      const s = signIns.createQr();
      const link = approvalLink(s);
      logger.info(`QR sign-in waiting; approve it at ${link}`);
      return recordResult({
        qr_image_url: await qrDataUrl(link),
        scene_id: s.id,
        expires_in: signIns.secondsLeft(s),
      });
    },
    async qrPoll(sceneId) {
      return recordResult(pollRecord('qr', sceneId));
    },
    async googleStart(sessionId) {
      const s = signIns.startGoogle(sessionId);
      const link = approvalLink(s);
      logger.info(`Google sign-in waiting; approve it at ${link}`);
      return recordResult({ auth_url: link });
    },
    async googlePoll(sessionId) {
      return recordResult(pollRecord('google', sessionId));
    },
    async authorize(token, petId) {
      const check = checkPet(token, petId);
      if ('error' in check) return check;
      return { pet: livePet(petId)! };
    },
    async select(token, petId, deviceId): Promise<Outcome> {
      const check = checkPet(token, petId);
      if ('error' in check) return fail(check.error);
      await store.recordDevice(check.account.id, petId, deviceId);
      return ok({ ok: true, pet: summaryOf(store.pet(petId)!) });
    },
    async adopt(token, petId, deviceId): Promise<Outcome> {
      const account = accountOf(token);
      if (!account) return fail(BAD_TOKEN);
      const outcome = await store.adopt(account.id, petId, deviceId);
      if (outcome === 'unknown') return fail(`Unknown pet "${petId}"`);
      if (outcome === 'taken') return fail(`Pet "${petId}" already belongs to another account`);
      if (outcome === 'adopted') logger.info(`${account.name} adopted pet ${petId}`);
      return ok({ ok: true, adopted: outcome === 'adopted', pet: summaryOf(store.pet(petId)!) });
    },
    livePet,
  };

  const hub = new McpHub({
    backend,
    logger,
    instructions:
      'vantrel-pet cloud simulation. Sign in with auth_qr_create/auth_qr_poll or auth_google_start/auth_google_poll, ' +
      'then pet_select or pet_adopt, pet_subscribe, and read pet://current/state.',
  });

  const pages = (req: IncomingMessage, res: ServerResponse, url: URL) =>
    handlePage(req, res, url, { store, signIns, approvalLink, logger, baseUrl: () => baseUrl });

  let http: HttpService;
  try {
    http = await startHttpService({
      host: opts.host ?? '127.0.0.1',
      port: opts.port ?? CLOUD_DEFAULT_PORT,
      hub,
      logger,
      pages,
      allowedHosts: opts.allowedHosts,
      allowedOrigins: opts.allowedOrigins,
      maxBodyBytes: opts.maxBodyBytes,
    });
  } catch (err) {
    await unlock();
    throw err;
  }
  baseUrl = http.baseUrl;

  let closed = false;
  return {
    url: http.mcpUrl,
    baseUrl: http.baseUrl,
    port: http.port,
    store,
    hub,
    async close() {
      if (closed) return;
      closed = true;
      for (const pet of live.values()) pet.dispose();
      await http.close();
      await unlock();
    },
  };
}

// ---- web pages ---------------------------------------------------------------------------

interface PageContext {
  store: CloudStore;
  signIns: SignIns;
  approvalLink: (s: SignIn) => string;
  logger: Logger;
  baseUrl: () => string;
}

const GUEST = 'new-guest';

async function handlePage(
  req: IncomingMessage,
  res: ServerResponse,
  url: URL,
  ctx: PageContext,
): Promise<boolean> {
  const method = req.method ?? 'GET';
  try {
    if (url.pathname === '/' && method === 'GET') {
      sendHtml(res, 200, homePage(ctx));
      return true;
    }
    const m = /^\/signin\/(qr|google)\/([^/]+)$/.exec(url.pathname);
    if (m && (method === 'GET' || method === 'POST')) {
      let id: string;
      try {
        id = decodeURIComponent(m[2]!);
      } catch {
        sendHtml(res, 400, page('Bad link', html`<h1>Bad link</h1>`));
        return true;
      }
      await approvalPage(req, res, ctx, m[1] as SignInKind, id);
      return true;
    }
    if (url.pathname === '/adopt' && (method === 'GET' || method === 'POST')) {
      await adoptPage(req, res, ctx);
      return true;
    }
    if (url.pathname === '/healthz' && method === 'GET') {
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.end('ok\n');
      return true;
    }
  } catch (err) {
    if (err instanceof BodyTooLarge) {
      sendHtml(res, 413, page('Too large', html`<h1>Form too large</h1>`));
      return true;
    }
    throw err;
  }
  return false;
}

function accountChoices(store: CloudStore, kind: SignInKind): Html {
  const accounts = store.accounts();
  return html`${accounts.map((a, i) => {
      const pets = store.petsOf(a.id);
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
      ><input type="radio" name="account" value="${GUEST}" />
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

async function approvalPage(
  req: IncomingMessage,
  res: ServerResponse,
  ctx: PageContext,
  kind: SignInKind,
  id: string,
): Promise<void> {
  const { store, signIns } = ctx;
  const title =
    kind === 'qr' ? 'Sign in to vantrel-pet (WeChat scan)' : 'Sign in with Google (local stand-in)';
  const s = signIns.get(kind, id);
  if (!s || signIns.isExpired(s)) {
    if (req.method === 'POST') req.resume();
    sendHtml(
      res,
      410,
      page(
        title,
        html`<h1>${title}</h1>
          <p class="warn">This sign-in has expired. Start a new one on the desktop.</p>`,
      ),
    );
    return;
  }
  if (s.approved) {
    if (req.method === 'POST') req.resume();
    const name = store.account(s.approved.accountId)?.name ?? 'an account';
    sendHtml(
      res,
      200,
      page(
        title,
        html`<h1>${title}</h1>
          <p class="ok">Already signed in as ${name}. You can close this page.</p>`,
      ),
    );
    return;
  }
  if (req.method === 'GET') {
    s.opened = true;
    const intro =
      kind === 'qr'
        ? 'The desktop pet asks to sign in. Choose the account to sign in with:'
        : 'Choose an account to continue to vantrel-pet:';
    sendHtml(
      res,
      200,
      page(
        title,
        html`<h1>${title}</h1>
          <p>${intro}</p>
          <form method="post">${accountChoices(store, kind)}</form>
          <p class="muted">Expires in ${signIns.secondsLeft(s)} s.</p>`,
      ),
    );
    return;
  }
  const form = await readForm(req);
  const choice = form.get('account') ?? '';
  let account: AccountRecord | undefined;
  if (choice === GUEST) account = await store.createGuestAccount();
  else account = store.account(choice);
  if (!account) {
    sendHtml(
      res,
      400,
      page(
        title,
        html`<h1>${title}</h1>
          <p class="warn">Unknown account. Go back and choose one of the accounts.</p>`,
      ),
    );
    return;
  }
  const token = await store.issueToken(account.id, kind);
  signIns.approve(s, account.id, token);
  ctx.logger.info(`${kind === 'qr' ? 'QR' : 'Google'} sign-in approved for ${account.name}`);
  sendHtml(
    res,
    200,
    page(
      title,
      html`<h1>${title}</h1>
        <p class="ok">
          Signed in as ${account.name}. Go back to the desktop pet; you can close this page.
        </p>`,
    ),
  );
}

async function adoptPage(
  req: IncomingMessage,
  res: ServerResponse,
  ctx: PageContext,
): Promise<void> {
  const { store } = ctx;
  let notice: Html | string = '';
  if (req.method === 'POST') {
    const form = await readForm(req);
    const account = store.account(form.get('account') ?? '');
    const petId = form.get('pet') ?? '';
    if (!account) {
      notice = html`<p class="warn">Choose an account.</p>`;
    } else {
      const outcome = await store.adopt(account.id, petId, null);
      if (outcome === 'adopted') {
        ctx.logger.info(`${account.name} adopted pet ${petId} on the adoption page`);
        notice = html`<p class="ok">
          ${account.name} adopted ${store.pet(petId)?.name ?? petId}. Sign in on the desktop to see
          it.
        </p>`;
      } else if (outcome === 'already-yours') {
        notice = html`<p class="ok">That pet already belongs to ${account.name}.</p>`;
      } else {
        notice = html`<p class="warn">That pet cannot be adopted.</p>`;
      }
    }
  }
  const adoptable = store.adoptablePets();
  const body = html`<h1>Adopt a pet</h1>
    ${notice}
    <form method="post">
      <h2>Pets looking for a home</h2>
      ${adoptable.map(
        (p, i) =>
          html`<label class="choice"
            ><input type="radio" name="pet" value="${p.id}" ${i === 0 ? new Html('checked') : ''} />
            <span
              >${p.appearance.emoji} <strong>${p.name}</strong>
              <span class="muted">${p.appearance.pet_type}</span></span
            ></label
          >`,
      )}
      <h2>Adopting account</h2>
      ${store.accounts().map(
        (a, i) =>
          html`<label class="choice"
            ><input
              type="radio"
              name="account"
              value="${a.id}"
              ${i === 0 ? new Html('checked') : ''}
            />
            <span><strong>${a.name}</strong> <span class="muted">${a.email}</span></span></label
          >`,
      )}
      <button type="submit">Adopt</button>
    </form>
    <p><a href="/">Back to the service home page</a></p>`;
  sendHtml(res, 200, page('Adopt a pet - vantrel-pet', body));
}

function homePage(ctx: PageContext): string {
  const { store, signIns } = ctx;
  const pending = signIns.pending();
  const body = html`<h1>🐾 vantrel-pet service</h1>
    <p class="muted">MCP endpoint: <code>${ctx.baseUrl()}/mcp</code></p>
    <h2>Sign-ins waiting for approval</h2>
    ${
      pending.length
        ? pending.map(
            (s) =>
              html`<div class="card">
                ${s.kind === 'qr' ? 'WeChat QR code' : 'Google sign-in'} (expires in
                ${signIns.secondsLeft(s)} s):
                <a href="${ctx.approvalLink(s)}">approve this sign-in</a>
              </div>`,
          )
        : html`<p class="muted">
            None. Start a sign-in on the desktop pet; this page refreshes itself.
          </p>`
    }
    <h2>Demo accounts</h2>
    <table>
      <tr>
        <th>Account</th>
        <th>Pets</th>
      </tr>
      ${store.accounts().map(
        (a) =>
          html`<tr>
            <td>${a.name}<br /><span class="muted">${a.note}</span></td>
            <td>
              ${store.petsOf(a.id).map((p) => html`${p.appearance.emoji} ${p.name} <code>${p.id}</code><br />`)}
            </td>
          </tr>`,
      )}
    </table>
    <p><a href="/adopt">Adopt a pet</a></p>`;
  return page('vantrel-pet service', body, { refreshSeconds: 5 });
}
