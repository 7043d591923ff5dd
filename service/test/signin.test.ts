import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { qrDataUrl } from '../src/cloud-backend.js';
import { FormTokens } from '../src/form-token.js';
import { hashToken } from '../src/tokens.js';
import {
  Cleanup,
  approve,
  connect,
  formToken,
  manualClock,
  pendingLinks,
  qrSignIn,
  rawRequest,
  startTestCloud,
} from './helpers.js';

const cleanup = new Cleanup();
afterEach(() => cleanup.run());

describe('QR sign-in', () => {
  it('goes from waiting to scanned to "ok" through the approval page, with a real QR code of the link', async () => {
    const cloud = await startTestCloud(cleanup);
    const client = await connect(cleanup, cloud.service.url);

    const start = await client.record('auth_qr_create');
    expect(start).toMatchObject({ scene_id: expect.any(String), expires_in: 120 });
    expect(start.qr_image_url).toMatch(/^data:image\/png;base64,/);

    const links = await pendingLinks(cloud.service.baseUrl);
    const link = links.find((l) => l.includes(start.scene_id))!;
    expect(link).toBe(`${cloud.service.baseUrl}/signin/qr/${start.scene_id}`);
    expect(start.qr_image_url).toBe(await qrDataUrl(link));
    expect(cloud.log.some((l) => l.includes(link))).toBe(true);

    expect(await client.record('auth_qr_poll', { scene_id: start.scene_id })).toEqual({
      status: 'waiting',
    });
    const page = await rawRequest(link);
    expect(page.status).toBe(200);
    expect(page.body).toContain('Lin Xiaoman');
    expect(await client.record('auth_qr_poll', { scene_id: start.scene_id })).toEqual({
      status: 'scanned',
    });

    const confirmed = await rawRequest(link, {
      method: 'POST',
      headers: {
        'content-type': 'application/x-www-form-urlencoded',
        origin: cloud.service.baseUrl,
      },
      body: `form_token=${formToken(page.body)}&account=acct-lin`,
    });
    expect(confirmed.body).toContain('Signed in as Lin Xiaoman');

    const done = await client.record('auth_qr_poll', { scene_id: start.scene_id });
    expect(done.status).toBe('ok');
    expect(done.token).toMatch(/^vpt_[A-Za-z0-9_-]{43}$/);
    expect(done.pets.map((p: any) => p.id)).toEqual(['pet-aurora', 'pet-mochi', 'pet-pip']);
    expect(done.pets[0]).toEqual({
      id: 'pet-aurora',
      name: 'Aurora',
      appearance: { emoji: '🪼', color: '#92ecff', pet_type: 'jellyfish' },
    });
    // The sign-in is no longer pending, and the token never reaches the log.
    expect(await pendingLinks(cloud.service.baseUrl)).not.toContain(link);
    expect(cloud.log.join('\n')).not.toContain(done.token);
  });

  it.each([
    ['acct-lin', 'ok', 3],
    ['acct-bo', 'ok', 1],
    ['acct-yu', 'empty', 0],
  ])('account %s signs in with status %s and %i pets', async (account, status, petCount) => {
    const cloud = await startTestCloud(cleanup);
    const client = await connect(cleanup, cloud.service.url);
    const poll = await qrSignIn(cloud, client, account);
    expect(poll.status).toBe(status);
    if (status === 'ok') expect(poll.pets).toHaveLength(petCount);
    else
      expect(poll.adoptable_pets.map((p: any) => p.id)).toEqual([
        'pet-luma',
        'pet-biscuit',
        'pet-tako',
      ]);
  });

  it('a new guest account has no pets and gets adoptable ones', async () => {
    const cloud = await startTestCloud(cleanup);
    const client = await connect(cleanup, cloud.service.url);
    const poll = await qrSignIn(cloud, client, 'new-guest');
    expect(poll).toMatchObject({ status: 'empty', token: expect.any(String) });
    expect(cloud.service.store.accounts().some((a) => a.name === 'Guest 1')).toBe(true);
  });

  it('expires after expires_in: the poll says "expired" and the page refuses', async () => {
    const cloud = await startTestCloud(cleanup, { qrExpirySeconds: 30 });
    const client = await connect(cleanup, cloud.service.url);
    const start = await client.record('auth_qr_create');
    expect(start.expires_in).toBe(30);
    const [link] = await pendingLinks(cloud.service.baseUrl);

    cloud.clock.advance(29_000);
    expect((await client.record('auth_qr_poll', { scene_id: start.scene_id })).status).toBe(
      'waiting',
    );
    cloud.clock.advance(1_000);
    expect(await client.record('auth_qr_poll', { scene_id: start.scene_id })).toEqual({
      status: 'expired',
    });
    expect((await approve(link!, 'acct-lin')).status).toBe(410);
    expect(await pendingLinks(cloud.service.baseUrl)).toEqual([]);
  });

  it('an approved sign-in stays "ok" past its expiry; an unknown scene reads "expired" with a message', async () => {
    const cloud = await startTestCloud(cleanup);
    const client = await connect(cleanup, cloud.service.url);
    const start = await client.record('auth_qr_create');
    const [link] = await pendingLinks(cloud.service.baseUrl);
    await approve(link!, 'acct-bo');
    cloud.clock.advance(200_000);
    expect((await client.record('auth_qr_poll', { scene_id: start.scene_id })).status).toBe('ok');

    const unknown = await client.record('auth_qr_poll', { scene_id: 'no-such-scene' });
    expect(unknown).toEqual({ status: 'expired', message: expect.stringMatching(/\S/) });
  });

  it('refuses an unknown account on the approval page and keeps waiting', async () => {
    const cloud = await startTestCloud(cleanup);
    const client = await connect(cleanup, cloud.service.url);
    const start = await client.record('auth_qr_create');
    const [link] = await pendingLinks(cloud.service.baseUrl);
    const res = await approve(link!, 'acct-nobody');
    expect(res.status).toBe(400);
    expect((await client.record('auth_qr_poll', { scene_id: start.scene_id })).status).toBe(
      'scanned',
    );
  });
});

describe('approval forms', () => {
  const FORM = { 'content-type': 'application/x-www-form-urlencoded' };
  it.each([
    ['without a form token or an Origin', () => ({ headers: FORM, token: undefined })],
    [
      "with another page's form token",
      (t: { adopt: string }) => ({ headers: FORM, token: t.adopt }),
    ],
    [
      'with a forged form token',
      (t: { own: string }) => ({
        headers: FORM,
        // The signature's first character: the last one carries two bits that decoding ignores.
        token: t.own.replace(/\.(.)/, (_dot, c: string) => `.${c === 'A' ? 'B' : 'A'}`),
      }),
    ],
    [
      'from another loopback origin, even with the form token',
      (t: { own: string }) => ({
        headers: { ...FORM, origin: 'http://127.0.0.1:5173' },
        token: t.own,
      }),
    ],
  ])('a POST %s signs nothing in', async (_name, forge) => {
    const cloud = await startTestCloud(cleanup);
    const client = await connect(cleanup, cloud.service.url);
    const start = await client.record('auth_qr_create');
    const [link] = await pendingLinks(cloud.service.baseUrl);
    const own = formToken((await rawRequest(link!)).body);
    const adopt = formToken((await rawRequest(`${cloud.service.baseUrl}/adopt`)).body);
    const { headers, token } = forge({ own, adopt });
    const forged = await rawRequest(link!, {
      method: 'POST',
      headers,
      body: new URLSearchParams({
        ...(token ? { form_token: token } : {}),
        account: 'acct-lin',
      }).toString(),
    });
    expect(forged.status).toBe(403);
    expect(await client.record('auth_qr_poll', { scene_id: start.scene_id })).toEqual({
      status: 'scanned',
    });
    // The page's own form still works.
    expect((await approve(link!, 'acct-lin')).body).toContain('Signed in as Lin Xiaoman');
    expect((await client.record('auth_qr_poll', { scene_id: start.scene_id })).status).toBe('ok');
  });

  it.each([
    ['acct-lin', 'Lin Xiaoman', 3],
    ['new-guest', 'Guest 1', 4],
  ])(
    'POSTs of one page sent together (a double click) sign %s in once',
    async (account, name, accounts) => {
      const cloud = await startTestCloud(cleanup);
      const client = await connect(cleanup, cloud.service.url);
      const start = await client.record('auth_qr_create');
      const [link] = await pendingLinks(cloud.service.baseUrl);
      const body = `form_token=${formToken((await rawRequest(link!)).body)}&account=${account}`;
      const answers = await Promise.all(
        Array.from({ length: 8 }, () =>
          rawRequest(link!, {
            method: 'POST',
            headers: {
              'content-type': 'application/x-www-form-urlencoded',
              origin: cloud.service.baseUrl,
            },
            body,
          }),
        ),
      );
      const texts = answers.map((a) => /class="ok">([^<]*)</.exec(a.body)?.[1]).sort();
      expect(texts).toEqual([
        ...Array(7).fill(`Already signed in as ${name}. You can close this page.`),
        `Signed in as ${name}. Go back to the desktop pet; you can close this page.`,
      ]);
      // One token, the one the poll hands over, and no orphaned account.
      const done = await client.record('auth_qr_poll', { scene_id: start.scene_id });
      const stored = JSON.parse(
        await readFile(path.join(cloud.dataDir, 'cloud-store.json'), 'utf8'),
      );
      expect(stored.tokens.map((t: { token_sha256: string }) => t.token_sha256)).toEqual([
        hashToken(done.token),
      ]);
      expect(stored.accounts).toHaveLength(accounts);
    },
  );

  it('a form token runs out with its page', async () => {
    const cloud = await startTestCloud(cleanup, { qrExpirySeconds: 7200 });
    const client = await connect(cleanup, cloud.service.url);
    const start = await client.record('auth_qr_create');
    const [link] = await pendingLinks(cloud.service.baseUrl);
    const token = formToken((await rawRequest(link!)).body);
    cloud.clock.advance(31 * 60_000);
    const late = await rawRequest(link!, {
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: `form_token=${token}&account=acct-bo`,
    });
    expect(late.status).toBe(403);
    expect((await client.record('auth_qr_poll', { scene_id: start.scene_id })).status).toBe(
      'scanned',
    );
  });
});

describe('form tokens', () => {
  const clock = manualClock();
  const forms = new FormTokens(clock.now);

  it.each([
    [
      'its own token, within 30 minutes',
      'signin:google:victim',
      () => forms.issue('signin:google:victim'),
      true,
    ],
    [
      // "purpose\nuntil" was signed: the line break let the id's tail pass for a far expiry.
      "another sign-in's token, reframed around a line break in that sign-in's id",
      'signin:google:victim',
      () => {
        const [until, mac] = forms.issue('signin:google:victim\nzzzzzzzzz').split('.');
        return `zzzzzzzzz\n${until}.${mac}`;
      },
      false,
    ],
    ['a token without a signature', 'adopt', () => forms.issue('adopt').split('.')[0]!, false],
  ])('%s', (_name, purpose, token, accepted) => {
    expect(forms.check(purpose, token())).toBe(accepted);
  });

  it('runs out after 30 minutes', () => {
    const token = forms.issue('adopt');
    clock.advance(30 * 60_000 - 1);
    expect(forms.check('adopt', token)).toBe(true);
    clock.advance(1);
    expect(forms.check('adopt', token)).toBe(false);
  });
});

describe('Google sign-in', () => {
  it('returns an auth_url to the local consent page and mirrors the QR flow', async () => {
    const cloud = await startTestCloud(cleanup);
    const client = await connect(cleanup, cloud.service.url);
    const sessionId = '3f0c2a9e-8d7b-4c61-9a55-0e1f2b3c4d5e';

    const start = await client.record('auth_google_start', { session_id: sessionId });
    expect(start.auth_url).toBe(`${cloud.service.baseUrl}/signin/google/${sessionId}`);
    expect(await client.record('auth_google_poll', { session_id: sessionId })).toEqual({
      status: 'pending',
    });
    expect(await pendingLinks(cloud.service.baseUrl)).toContain(start.auth_url);

    const page = await rawRequest(start.auth_url);
    expect(page.body).toContain('Sign in with Google');
    await approve(start.auth_url, 'acct-yu');
    const done = await client.record('auth_google_poll', { session_id: sessionId });
    expect(done).toMatchObject({ status: 'empty', token: expect.any(String) });
    expect(done.adoptable_pets).toHaveLength(3);
  });

  it('expires, and a session id that was never started reads "expired"', async () => {
    const cloud = await startTestCloud(cleanup, { googleExpirySeconds: 60 });
    const client = await connect(cleanup, cloud.service.url);
    await client.record('auth_google_start', { session_id: 'g-1' });
    cloud.clock.advance(60_000);
    expect(await client.record('auth_google_poll', { session_id: 'g-1' })).toEqual({
      status: 'expired',
    });
    expect((await client.record('auth_google_poll', { session_id: 'g-never' })).status).toBe(
      'expired',
    );
  });

  it('escapes odd session ids in the link and on the page', async () => {
    const cloud = await startTestCloud(cleanup);
    const client = await connect(cleanup, cloud.service.url);
    const odd = 'a/b?c=<script>';
    const start = await client.record('auth_google_start', { session_id: odd });
    expect(start.auth_url).toBe(
      `${cloud.service.baseUrl}/signin/google/${encodeURIComponent(odd)}`,
    );
    const home = await rawRequest(`${cloud.service.baseUrl}/`);
    expect(home.body).not.toContain('<script>');
    await approve(start.auth_url, 'acct-bo');
    expect((await client.record('auth_google_poll', { session_id: odd })).status).toBe('ok');
  });
});

describe('sign-in argument errors', () => {
  it.each([
    ['auth_qr_poll', {}, 'missing argument "scene_id"'],
    ['auth_qr_poll', { scene_id: 5 }, 'argument "scene_id" must be a text'],
    ['auth_google_start', {}, 'missing argument "session_id"'],
    ['auth_google_start', { session_id: '' }, 'argument "session_id" must not be empty'],
    [
      'auth_google_poll',
      { session_id: 'x'.repeat(201) },
      'argument "session_id" is longer than 200 characters',
    ],
    [
      'auth_google_start',
      { session_id: 'victim\nzzzzzzzzz' },
      'argument "session_id" must not contain control characters',
    ],
    [
      'auth_google_poll',
      { session_id: 'a\u0000b' },
      'argument "session_id" must not contain control characters',
    ],
    [
      'auth_qr_poll',
      { scene_id: 'a\u009bb' },
      'argument "scene_id" must not contain control characters',
    ],
  ])('%s with %j is a tool error', async (tool, args, message) => {
    const cloud = await startTestCloud(cleanup);
    const client = await connect(cleanup, cloud.service.url);
    const res = await client.call(tool, args);
    expect(res.isError).toBe(true);
    expect((res.content[0] as { text: string }).text).toContain(message);
  });
});
