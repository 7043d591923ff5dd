import { afterEach, describe, expect, it } from 'vitest';
import type { TestClient, TestCloud } from './helpers.js';
import { Cleanup, connect, eventually, qrSignIn, startTestCloud, textOf } from './helpers.js';

const cleanup = new Cleanup();
afterEach(() => cleanup.run());

const UPDATED = {
  method: 'notifications/resources/updated',
  params: { uri: 'pet://current/state' },
};

async function signedIn(opts: Parameters<typeof startTestCloud>[1] = {}) {
  const cloud = await startTestCloud(cleanup, opts);
  const client = await connect(cleanup, cloud.service.url);
  const lin = (await qrSignIn(cloud, client, 'acct-lin')).token as string;
  const bo = (await qrSignIn(cloud, client, 'acct-bo')).token as string;
  return { cloud, client, lin, bo };
}

async function subscribed(cloud: TestCloud, token: string, petId: string): Promise<TestClient> {
  const c = await connect(cleanup, cloud.service.url);
  const res = await c.call('pet_subscribe', { token, pet_id: petId });
  expect(res.isError).toBeFalsy();
  return c;
}

describe('pet tools', () => {
  it('lists the nine tools and the state resource', async () => {
    const { client } = await signedIn();
    const tools = (await client.client.listTools()).tools.map((t) => t.name).sort();
    expect(tools).toEqual(
      [
        'auth_google_poll',
        'auth_google_start',
        'auth_qr_create',
        'auth_qr_poll',
        'pet_adopt',
        'pet_chat',
        'pet_interact',
        'pet_select',
        'pet_subscribe',
      ].sort(),
    );
    const resources = (await client.client.listResources()).resources;
    expect(resources.map((r) => r.uri)).toEqual(['pet://current/state']);
  });

  it('select records the device; subscribe makes the resource hold the pet state', async () => {
    const { cloud, client, lin } = await signedIn();
    const sel = await client.record('pet_select', {
      token: lin,
      pet_id: 'pet-mochi',
      device_id: 'dev-1',
    });
    expect(sel).toMatchObject({ ok: true, pet: { id: 'pet-mochi' } });
    expect(cloud.service.store.devices()).toEqual([
      expect.objectContaining({ device_id: 'dev-1', account_id: 'acct-lin', pet_id: 'pet-mochi' }),
    ]);

    await client.call('pet_subscribe', { token: lin, pet_id: 'pet-mochi' });
    expect(await client.readState()).toEqual({
      id: 'pet-mochi',
      name: 'Mochi',
      appearance: { emoji: '🐱', color: '#ffb3c7', pet_type: 'cat' },
      activity: 'idle',
      mood: 'neutral',
      message: null,
      viewer_role: 'owner',
      training_mode: false,
    });
  });

  it('reading the state before any subscribe is an error', async () => {
    const { client } = await signedIn();
    await expect(client.readState()).rejects.toThrow(/call pet_subscribe first/);
  });

  it('chat: thinks, then talks with the reply as its message, then goes back to idle', async () => {
    const { cloud, lin } = await signedIn({ idleDelayMs: 50 });
    const c = await subscribed(cloud, lin, 'pet-aurora');
    const res = await c.call('pet_chat', {
      token: lin,
      pet_id: 'pet-aurora',
      session_id: 'conv-1',
      message: '你好',
    });
    expect(res.isError).toBeFalsy();
    expect(res.content).toEqual([
      { type: 'text', text: '你好呀！我是Aurora，今天也要开开心心的～' },
    ]);
    // "think" and "talk" were both announced inside the chat's own reply.
    expect(c.updates).toEqual([UPDATED, UPDATED]);

    // The same message gets the same answer (the built-in brain is deterministic).
    const again = await c.call('pet_chat', {
      token: lin,
      pet_id: 'pet-aurora',
      session_id: 'conv-2',
      message: 'what is this',
    });
    const again2 = await c.call('pet_chat', {
      token: lin,
      pet_id: 'pet-aurora',
      session_id: 'conv-3',
      message: 'what is this',
    });
    expect(textOf(again)).toBe(textOf(again2));

    const idle = await eventually(async () => {
      const s = await c.readState();
      return s.activity === 'idle' ? s : undefined;
    });
    expect(idle).toMatchObject({ activity: 'idle', mood: 'neutral', message: null });
  });

  it('chat state while talking carries the reply', async () => {
    const { cloud, lin } = await signedIn();
    const c = await subscribed(cloud, lin, 'pet-pip');
    const res = await c.call('pet_chat', {
      token: lin,
      pet_id: 'pet-pip',
      session_id: 's',
      message: 'hello',
    });
    expect(await c.readState()).toMatchObject({
      activity: 'talk',
      mood: 'happy',
      message: textOf(res),
    });
  });

  it('poke: a visible reaction, announced inside the poke reply, growing with repeated pokes', async () => {
    const { cloud, lin } = await signedIn();
    const c = await subscribed(cloud, lin, 'pet-aurora');
    const first = await c.record('pet_interact', {
      token: lin,
      pet_id: 'pet-aurora',
      type: 'poke',
    });
    expect(first).toEqual({
      ok: true,
      reaction: { mood: 'happy', activity: 'talk', message: expect.any(String) },
    });
    expect(c.updates).toEqual([UPDATED]);
    expect(await c.readState()).toMatchObject({
      mood: 'happy',
      activity: 'talk',
      message: first.reaction.message,
    });

    const second = await c.record('pet_interact', {
      token: lin,
      pet_id: 'pet-aurora',
      type: 'poke',
    });
    const third = await c.record('pet_interact', {
      token: lin,
      pet_id: 'pet-aurora',
      type: 'poke',
    });
    expect([second.reaction.mood, third.reaction.mood]).toEqual(['excited', 'grumpy']);
  });

  it('adopting after an "empty" sign-in moves the pet to the account', async () => {
    const cloud = await startTestCloud(cleanup);
    const client = await connect(cleanup, cloud.service.url);
    const empty = await qrSignIn(cloud, client, 'acct-yu');
    expect(empty.status).toBe('empty');
    const chosen = empty.adoptable_pets[1];

    const res = await client.record('pet_adopt', {
      token: empty.token,
      pet_id: chosen.id,
      device_id: 'dev-9',
    });
    expect(res).toMatchObject({ ok: true, adopted: true, pet: { id: chosen.id } });
    expect(cloud.service.store.adoptions()).toEqual([
      expect.objectContaining({ pet_id: chosen.id, account_id: 'acct-yu', device_id: 'dev-9' }),
    ]);
    // Adopting again is a harmless retry; the pet now works with the pet tools.
    expect(
      (
        await client.record('pet_adopt', {
          token: empty.token,
          pet_id: chosen.id,
          device_id: 'dev-9',
        })
      ).adopted,
    ).toBe(false);
    expect(
      (await client.call('pet_subscribe', { token: empty.token, pet_id: chosen.id })).isError,
    ).toBeFalsy();

    const next = await qrSignIn(cloud, client, 'acct-yu');
    expect(next.status).toBe('ok');
    expect(next.pets.map((p: any) => p.id)).toEqual([chosen.id]);
    // The pool of adoptable pets is refilled so the "empty" branch can be tried again.
    const guest = await qrSignIn(cloud, client, 'new-guest');
    expect(guest.adoptable_pets).toHaveLength(3);
    expect(guest.adoptable_pets.map((p: any) => p.id)).not.toContain(chosen.id);
  });
});

describe('pet tool errors', () => {
  const cases: [string, (t: { lin: string; bo: string }) => Record<string, unknown>, RegExp][] = [
    [
      'pet_subscribe',
      () => ({ token: 'vpt_forged', pet_id: 'pet-aurora' }),
      /Invalid or expired token/,
    ],
    [
      'pet_subscribe',
      ({ bo }) => ({ token: bo, pet_id: 'pet-aurora' }),
      /does not belong to this account/,
    ],
    [
      'pet_subscribe',
      ({ lin }) => ({ token: lin, pet_id: 'pet-nobody' }),
      /Unknown pet "pet-nobody"/,
    ],
    ['pet_subscribe', ({ lin }) => ({ token: lin, pet_id: 'pet-luma' }), /adopt it first/],
    ['pet_subscribe', ({ lin }) => ({ token: lin }), /missing argument "pet_id"/],
    ['pet_subscribe', () => ({ pet_id: 'pet-aurora' }), /missing argument "token"/],
    [
      'pet_subscribe',
      ({ lin }) => ({ token: lin, pet_id: { id: 1 } }),
      /"pet_id" must be a non-empty text/,
    ],
    [
      'pet_select',
      ({ lin }) => ({ token: lin, pet_id: 'pet-aurora' }),
      /missing argument "device_id"/,
    ],
    [
      'pet_select',
      ({ bo }) => ({ token: bo, pet_id: 'pet-pip', device_id: 'd' }),
      /does not belong/,
    ],
    [
      'pet_select',
      () => ({ token: '', pet_id: 'pet-pip', device_id: 'd' }),
      /"token" must not be empty/,
    ],
    [
      'pet_adopt',
      ({ lin }) => ({ token: lin, pet_id: 'pet-nori', device_id: 'd' }),
      /already belongs to another account/,
    ],
    [
      'pet_adopt',
      ({ lin }) => ({ token: lin, pet_id: 'pet-nobody', device_id: 'd' }),
      /Unknown pet/,
    ],
    [
      'pet_adopt',
      () => ({ token: 'nope', pet_id: 'pet-luma', device_id: 'd' }),
      /Invalid or expired token/,
    ],
    [
      'pet_chat',
      ({ lin }) => ({ token: lin, pet_id: 'pet-aurora', session_id: 's' }),
      /missing argument "message"/,
    ],
    [
      'pet_chat',
      ({ lin }) => ({ token: lin, pet_id: 'pet-aurora', message: 'hi' }),
      /missing argument "session_id"/,
    ],
    [
      'pet_chat',
      ({ lin }) => ({ token: lin, pet_id: 'pet-aurora', session_id: 's', message: '   ' }),
      /must not be blank/,
    ],
    [
      'pet_chat',
      ({ lin }) => ({
        token: lin,
        pet_id: 'pet-aurora',
        session_id: 's',
        message: 'x'.repeat(4001),
      }),
      /longer than 4000/,
    ],
    [
      'pet_chat',
      ({ bo }) => ({ token: bo, pet_id: 'pet-aurora', session_id: 's', message: 'hi' }),
      /does not belong/,
    ],
    [
      'pet_interact',
      ({ lin }) => ({ token: lin, pet_id: 'pet-aurora', type: 'hug' }),
      /only "poke" is supported/,
    ],
    [
      'pet_interact',
      ({ lin }) => ({ token: lin, pet_id: 'pet-aurora' }),
      /missing argument "type"/,
    ],
    [
      'pet_interact',
      () => ({ token: 'x', pet_id: 'pet-aurora', type: 'poke' }),
      /Invalid or expired token/,
    ],
  ];

  it.each(cases)(
    '%s with bad arguments (%#) gives a clear tool error',
    async (tool, args, message) => {
      const { client, lin, bo } = await signedIn();
      const res = await client.call(tool, args({ lin, bo }));
      expect(res.isError).toBe(true);
      expect(textOf(res)).toMatch(message);
      // The service is still fine afterwards.
      expect(
        (await client.call('pet_subscribe', { token: lin, pet_id: 'pet-aurora' })).isError,
      ).toBeFalsy();
    },
  );

  it('a failed subscribe keeps the earlier subscription', async () => {
    const { client, lin, bo } = await signedIn();
    await client.call('pet_subscribe', { token: lin, pet_id: 'pet-aurora' });
    await client.call('pet_subscribe', { token: bo, pet_id: 'pet-mochi' });
    expect((await client.readState()).id).toBe('pet-aurora');
  });
});

describe('state announcements', () => {
  it("a change made elsewhere reaches the subscribed session inside its next request's reply", async () => {
    const { cloud, client, lin } = await signedIn();
    const watcher = await subscribed(cloud, lin, 'pet-aurora');
    expect(watcher.updates).toEqual([]);

    await client.call('pet_interact', { token: lin, pet_id: 'pet-aurora', type: 'poke' });
    // Nothing can reach the watcher until it asks something...
    expect(watcher.updates).toEqual([]);
    // ...and then the announcement comes in the reply, ahead of the answer.
    await watcher.client.ping();
    expect(watcher.updates).toEqual([UPDATED]);
    expect((await watcher.readState()).activity).toBe('talk');
    // Announced once: the next request carries nothing new.
    await watcher.client.ping();
    expect(watcher.updates).toHaveLength(1);
  });

  it('several changes while away collapse into one announcement', async () => {
    const { cloud, client, lin } = await signedIn();
    const watcher = await subscribed(cloud, lin, 'pet-aurora');
    for (let i = 0; i < 3; i++)
      await client.call('pet_interact', { token: lin, pet_id: 'pet-aurora', type: 'poke' });
    await watcher.client.listTools();
    expect(watcher.updates).toEqual([UPDATED]);
  });

  it('the return to idle is announced at the next request', async () => {
    const { cloud, lin } = await signedIn({ idleDelayMs: 30 });
    const c = await subscribed(cloud, lin, 'pet-aurora');
    await c.call('pet_interact', { token: lin, pet_id: 'pet-aurora', type: 'poke' });
    expect(c.updates).toHaveLength(1);
    await eventually(async () => ((await c.readState()).activity === 'idle' ? true : undefined));
    expect(c.updates.length).toBeGreaterThanOrEqual(2);
  });

  it('two sessions subscribed to different pets each see only their own pet', async () => {
    const { cloud, lin } = await signedIn();
    const a = await subscribed(cloud, lin, 'pet-aurora');
    const b = await subscribed(cloud, lin, 'pet-mochi');

    await a.call('pet_interact', { token: lin, pet_id: 'pet-aurora', type: 'poke' });
    expect(a.updates).toEqual([UPDATED]);
    await b.client.ping();
    expect(b.updates).toEqual([]);
    expect(await a.readState()).toMatchObject({ id: 'pet-aurora', activity: 'talk' });
    expect(await b.readState()).toMatchObject({ id: 'pet-mochi', activity: 'idle' });

    await b.call('pet_chat', { token: lin, pet_id: 'pet-mochi', session_id: 's', message: 'hi' });
    await a.client.ping();
    expect(a.updates).toHaveLength(1);
    expect(b.updates).toHaveLength(2);
  });

  it("re-subscribing to another pet moves the session's announcements with it", async () => {
    const { cloud, client, lin } = await signedIn();
    const c = await subscribed(cloud, lin, 'pet-aurora');
    await c.call('pet_subscribe', { token: lin, pet_id: 'pet-pip' });
    await client.call('pet_interact', { token: lin, pet_id: 'pet-aurora', type: 'poke' });
    await c.client.ping();
    expect(c.updates).toEqual([]);
    await client.call('pet_interact', { token: lin, pet_id: 'pet-pip', type: 'poke' });
    await c.client.ping();
    expect(c.updates).toEqual([UPDATED]);
    expect((await c.readState()).id).toBe('pet-pip');
  });
});
