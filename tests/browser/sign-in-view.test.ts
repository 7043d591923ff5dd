import { describe, expect, inject, it } from 'vitest';
import { useBrowser } from './browser';
import { useViewPage, type ViewPage } from './panel-view-page';

const browser = useBrowser();
const baseUrl = inject('baseUrl');

const pet = { id: 'p1', name: '九珠', appearance: { emoji: '🪼', pet_type: '水母' } };

function qrImage(label: string): string {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><title>${label}</title></svg>`;
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

const openSignIn = useViewPage(browser, baseUrl, 'mountSignInView');

/** What the view shows, element by element (null: not shown). */
function screen(v: ViewPage) {
  return v.page.evaluate(() => {
    const text = (selector: string) =>
      document.querySelector(selector)?.textContent?.trim() ?? null;
    return {
      tab: text('[role=tab][aria-selected=true]'),
      error: text('.error'),
      retry: text('.retry'),
      qr: document.querySelector('img')?.getAttribute('src') ?? null,
      tip: text('.tip'),
      loading: text('.loading'),
      google: text('button.google'),
      waiting: [...document.querySelectorAll('.waiting p, .waiting button')].map(
        (e) => e.textContent,
      ),
    };
  });
}

const nothingShown = {
  error: null,
  retry: null,
  qr: null,
  tip: null,
  loading: null,
  google: null,
  waiting: [],
};

async function tick(v: ViewPage, ms: number): Promise<void> {
  await v.page.clock.runFor(ms);
  await v.settled();
}

async function click(v: ViewPage, name: string): Promise<void> {
  await v.page
    .getByRole('tab', { name, exact: true })
    .or(v.page.getByRole('button', { name, exact: true }))
    .click();
  await v.settled();
}

/** Answers the pending `auth_qr_create`; returns nothing until the code shows. */
async function showQr(v: ViewPage, answer: Record<string, unknown>): Promise<void> {
  const create = await v.waiting('auth_qr_create');
  await v.answer(create.index, { value: answer });
}

/** Clicks the Google tab and button, answers the start and the browser; returns the session id. */
async function startGoogle(
  v: ViewPage,
  authUrl = 'https://accounts.example/o?s=1',
): Promise<string> {
  await click(v, 'Google 登录');
  await click(v, 'Sign in with Google');
  const start = await v.waiting('auth_google_start');
  await v.answer(start.index, { value: { auth_url: authUrl } });
  const open = await v.waiting('openUrl');
  expect(open.args).toEqual([authUrl]);
  await v.answer(open.index, { value: undefined });
  return start.args[0] as string;
}

async function callsOf(v: ViewPage, op: string) {
  return (await v.calls()).filter((call) => call.op === op);
}

describe('sign-in view, WeChat', () => {
  it('counts down from 120 s without expires_in, polls the scene every 2 s and hands over "ok"', async () => {
    const v = await openSignIn();
    expect(await screen(v)).toEqual({ ...nothingShown, tab: '微信登录', loading: '生成二维码中…' });

    await showQr(v, { qr_image_url: qrImage('a'), scene_id: 's1' });
    const showing = { ...nothingShown, tab: '微信登录', qr: qrImage('a') };
    expect(await screen(v)).toEqual({ ...showing, tip: '扫码后自动跳转 · 剩余 120s' });
    await tick(v, 1000);
    expect(await screen(v)).toEqual({ ...showing, tip: '扫码后自动跳转 · 剩余 119s' });
    expect(await callsOf(v, 'auth_qr_poll')).toEqual([]);

    await tick(v, 1000);
    const first = await v.waiting('auth_qr_poll');
    expect(first.args).toEqual(['s1']);
    // A status other than "ok", "empty" and "expired" changes nothing.
    await v.answer(first.index, { value: { status: 'scanned' } });
    expect(await screen(v)).toEqual({ ...showing, tip: '扫码后自动跳转 · 剩余 118s' });
    // A failing poll is silent too, and the next tick polls again.
    await tick(v, 2000);
    await v.answer((await v.waiting('auth_qr_poll')).index, {
      error: 'Streamable HTTP error: down',
    });
    expect(await screen(v)).toEqual({ ...showing, tip: '扫码后自动跳转 · 剩余 116s' });

    await tick(v, 2000);
    const last = await v.waiting('auth_qr_poll');
    expect(last.args).toEqual(['s1']);
    await v.answer(last.index, { value: { status: 'ok', token: 'tk', pets: [pet] } });
    const handover = await v.waiting('onPetsReady');
    expect(handover.args).toEqual(['tk', [pet]]);

    // The shell's follow-up fails: the code and a frozen tip stay, no message, no more calls.
    await v.answer(handover.index, { error: 'pet_select failed' });
    const count = (await v.calls()).length;
    await tick(v, 10_000);
    expect(await screen(v)).toEqual({ ...showing, tip: '扫码后自动跳转 · 剩余 114s' });
    expect((await v.calls()).length).toBe(count);
  });

  it('renews the code when the countdown ends and never hands over an old scene', async () => {
    const v = await openSignIn();
    await showQr(v, { qr_image_url: qrImage('a'), scene_id: 's1', expires_in: 3 });
    expect((await screen(v)).tip).toBe('扫码后自动跳转 · 剩余 3s');
    await tick(v, 2000);
    const oldPoll = await v.waiting('auth_qr_poll');

    await tick(v, 1000);
    expect(await screen(v)).toEqual({ ...nothingShown, tab: '微信登录', loading: '生成二维码中…' });
    expect(await callsOf(v, 'auth_qr_create')).toHaveLength(2);
    await v.answer(oldPoll.index, { value: { status: 'ok', token: 'old', pets: [pet] } });
    await showQr(v, { qr_image_url: qrImage('b'), scene_id: 's2', expires_in: 60 });
    expect(await screen(v)).toMatchObject({ qr: qrImage('b'), tip: '扫码后自动跳转 · 剩余 60s' });

    await tick(v, 4000);
    const polls = await callsOf(v, 'auth_qr_poll');
    expect(polls.map((poll) => poll.args[0])).toEqual(['s1', 's2', 's2']);
    expect(await callsOf(v, 'onPetsReady')).toEqual([]);
  });

  it('hands over "empty" with the adoptable pets and the WeChat method', async () => {
    const v = await openSignIn();
    await showQr(v, { qr_image_url: qrImage('a'), scene_id: 's1', expires_in: null });
    expect((await screen(v)).tip).toBe('扫码后自动跳转 · 剩余 120s');
    await tick(v, 2000);
    const poll = await v.waiting('auth_qr_poll');
    await v.answer(poll.index, { value: { status: 'empty', token: 'tk', adoptable_pets: [pet] } });
    expect((await v.waiting('onAdoptRequired')).args).toEqual(['tk', [pet], 'wechat']);
  });

  it('throws the code away and requests a new one when the selected WeChat tab is clicked', async () => {
    const v = await openSignIn();
    await showQr(v, { qr_image_url: qrImage('a'), scene_id: 's1' });
    await tick(v, 2000);
    const oldPoll = await v.waiting('auth_qr_poll');

    await click(v, '微信登录');
    expect(await screen(v)).toEqual({ ...nothingShown, tab: '微信登录', loading: '生成二维码中…' });
    await v.answer(oldPoll.index, { value: { status: 'expired' } });
    expect((await screen(v)).error).toBeNull();
    await showQr(v, { qr_image_url: qrImage('b'), scene_id: 's2' });
    expect(await screen(v)).toMatchObject({ qr: qrImage('b'), tip: '扫码后自动跳转 · 剩余 120s' });
  });

  it.each<[string, object, string]>([
    ['an MCP error', { error: 'MCP error -32603: boom' }, '获取二维码失败：MCP error -32603: boom'],
    ['a thrown text', { thrown: 'host refused' }, '获取二维码失败：host refused'],
    [
      'an answer without an image',
      { value: { scene_id: 's1' } },
      '获取二维码失败：the QR sign-in answer has no qr_image_url',
    ],
    [
      'an answer that is no record',
      { value: 'qr' },
      '获取二维码失败：the QR sign-in answer is not a JSON object',
    ],
  ])(
    'shows the failure of %s with a retry that requests a new code',
    async (_name, outcome, text) => {
      const v = await openSignIn();
      const create = await v.waiting('auth_qr_create');
      await v.answer(create.index, outcome as never);
      expect(await screen(v)).toEqual({
        ...nothingShown,
        tab: '微信登录',
        error: text,
        retry: '重试',
      });
      await tick(v, 5000);
      expect(await v.calls()).toHaveLength(1);

      await click(v, '重试');
      expect((await screen(v)).loading).toBe('生成二维码中…');
      await showQr(v, { qr_image_url: qrImage('b'), scene_id: 's2' });
      expect((await screen(v)).qr).toBe(qrImage('b'));
    },
  );

  it('stops its timers and ignores late answers once removed', async () => {
    const v = await openSignIn();
    await showQr(v, { qr_image_url: qrImage('a'), scene_id: 's1' });
    await tick(v, 2000);
    const poll = await v.waiting('auth_qr_poll');
    await v.destroy();
    await v.answer(poll.index, { value: { status: 'ok', token: 'tk', pets: [] } });
    await tick(v, 130_000);
    expect((await v.calls()).map((call) => call.op)).toEqual(['auth_qr_create', 'auth_qr_poll']);
  });
});

describe('sign-in view, expiry', () => {
  it.each<['wechat' | 'google', string | undefined, string]>([
    ['wechat', undefined, '二维码已过期，请重试。'],
    ['wechat', '', '二维码已过期，请重试。'],
    ['wechat', '二维码已失效，请重新获取', '二维码已失效，请重新获取'],
    ['google', undefined, 'Google 登录已过期，请重试。'],
    ['google', '登录会话已失效', '登录会话已失效'],
  ])('on the %s tab with message %j shows %s until retried', async (tab, message, text) => {
    const v = await openSignIn();
    let sessionId = '';
    if (tab === 'wechat') {
      await showQr(v, { qr_image_url: qrImage('a'), scene_id: 's1', expires_in: 10 });
    } else {
      sessionId = await startGoogle(v);
    }
    await tick(v, 2000);
    const poll = await v.waiting(tab === 'wechat' ? 'auth_qr_poll' : 'auth_google_poll');
    await v.answer(poll.index, { value: { status: 'expired', message } });
    const tabLabel = tab === 'wechat' ? '微信登录' : 'Google 登录';
    expect(await screen(v)).toEqual({ ...nothingShown, tab: tabLabel, error: text, retry: '重试' });

    // No timer runs: the error stays, also past the code's lifetime.
    const count = (await v.calls()).length;
    await tick(v, 20_000);
    expect((await v.calls()).length).toBe(count);
    expect((await screen(v)).error).toBe(text);

    await click(v, '重试');
    if (tab === 'wechat') {
      expect((await screen(v)).loading).toBe('生成二维码中…');
      await v.waiting('auth_qr_create');
    } else {
      const again = await v.waiting('auth_google_start');
      expect(again.args[0]).not.toBe(sessionId);
      await v.answer(again.index, { value: { auth_url: 'https://accounts.example/o?s=2' } });
      expect((await v.waiting('openUrl')).args).toEqual(['https://accounts.example/o?s=2']);
    }
  });
});

describe('sign-in view, Google', () => {
  it('opens the browser, waits and hands over "empty" without adoptable pets as an empty list', async () => {
    const v = await openSignIn();
    await showQr(v, { qr_image_url: qrImage('a'), scene_id: 's1' });
    await click(v, 'Google 登录');
    expect(await screen(v)).toEqual({
      ...nothingShown,
      tab: 'Google 登录',
      google: 'Sign in with Google',
    });
    await tick(v, 4000);
    expect((await v.calls()).map((call) => call.op)).toEqual(['auth_qr_create']);

    const sessionId = await startGoogle(v);
    expect(sessionId).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    expect(await screen(v)).toEqual({
      ...nothingShown,
      tab: 'Google 登录',
      waiting: ['已在浏览器打开 Google 登录', '登录成功后自动返回', '取消'],
    });
    await tick(v, 2000);
    const pending = await v.waiting('auth_google_poll');
    expect(pending.args).toEqual([sessionId]);
    await v.answer(pending.index, { value: { status: 'pending' } });
    expect((await screen(v)).waiting).toHaveLength(3);

    await tick(v, 2000);
    const done = await v.waiting('auth_google_poll');
    await v.answer(done.index, { value: { status: 'empty', token: 'tk', adoptable_pets: null } });
    expect((await v.waiting('onAdoptRequired')).args).toEqual(['tk', [], 'google']);
    expect(await screen(v)).toEqual({
      ...nothingShown,
      tab: 'Google 登录',
      google: 'Sign in with Google',
    });
  });

  it.each<[string, string]>([
    ['取消', 'Sign in with Google'],
    ['Google 登录', 'Sign in with Google'],
    ['微信登录', ''],
  ])('ends the wait on "%s" and ignores the poll under way', async (button, google) => {
    const v = await openSignIn();
    await showQr(v, { qr_image_url: qrImage('a'), scene_id: 's1' });
    await startGoogle(v);
    await tick(v, 2000);
    const poll = await v.waiting('auth_google_poll');
    await click(v, button);
    await v.answer(poll.index, { value: { status: 'ok', token: 'tk', pets: [pet] } });
    await tick(v, 6000);
    const shown = await screen(v);
    expect(shown.waiting).toEqual([]);
    expect(shown.google ?? '').toBe(google);
    expect(await callsOf(v, 'auth_google_poll')).toHaveLength(1);
    expect(await callsOf(v, 'onPetsReady')).toEqual([]);
  });

  it.each<[string, 'auth_google_start' | 'openUrl', object, string]>([
    [
      'the start fails',
      'auth_google_start',
      { error: 'MCP error -32000: no' },
      'Google 登录失败：MCP error -32000: no',
    ],
    [
      'the answer has no address',
      'auth_google_start',
      { value: { auth_url: 5 } },
      'Google 登录失败：the Google sign-in answer has no auth_url',
    ],
    [
      'the browser cannot be opened',
      'openUrl',
      { error: 'no browser' },
      'Google 登录失败：no browser',
    ],
  ])(
    'shows an error when %s, and retry starts over with a new session id',
    async (_name, op, outcome, text) => {
      const v = await openSignIn();
      await click(v, 'Google 登录');
      await click(v, 'Sign in with Google');
      const start = await v.waiting('auth_google_start');
      if (op === 'openUrl') {
        await v.answer(start.index, { value: { auth_url: 'https://accounts.example/o' } });
        await v.answer((await v.waiting('openUrl')).index, outcome as never);
      } else {
        await v.answer(start.index, outcome as never);
      }
      expect(await screen(v)).toEqual({
        ...nothingShown,
        tab: 'Google 登录',
        error: text,
        retry: '重试',
      });
      await tick(v, 4000);
      expect(await callsOf(v, 'auth_google_poll')).toEqual([]);

      await click(v, '重试');
      expect((await screen(v)).error).toBeNull();
      const again = await v.waiting('auth_google_start');
      expect(again.args[0]).not.toBe(start.args[0]);
    },
  );
});

describe('sign-in view, late answers after a tab switch', () => {
  it('keeps a QR code that arrives on the Google tab off the screen and starts no timer', async () => {
    const v = await openSignIn();
    const create = await v.waiting('auth_qr_create');
    await click(v, 'Google 登录');
    await v.answer(create.index, { value: { qr_image_url: qrImage('a'), scene_id: 's1' } });
    await tick(v, 6000);
    expect(await screen(v)).toEqual({
      ...nothingShown,
      tab: 'Google 登录',
      google: 'Sign in with Google',
    });
    expect((await v.calls()).map((call) => call.op)).toEqual(['auth_qr_create']);
  });

  it('ignores a late QR failure and a late poll answer after switching away and back', async () => {
    const v = await openSignIn();
    const firstCreate = await v.waiting('auth_qr_create');
    await click(v, 'Google 登录');
    await click(v, '微信登录');
    await v.answer(firstCreate.index, { error: 'late' });
    expect(await screen(v)).toEqual({ ...nothingShown, tab: '微信登录', loading: '生成二维码中…' });
    await showQr(v, { qr_image_url: qrImage('b'), scene_id: 's2' });
    expect((await screen(v)).qr).toBe(qrImage('b'));
  });

  it('opens no browser for a Google start that answers after the switch to WeChat', async () => {
    const v = await openSignIn();
    await showQr(v, { qr_image_url: qrImage('a'), scene_id: 's1' });
    await click(v, 'Google 登录');
    await click(v, 'Sign in with Google');
    const start = await v.waiting('auth_google_start');
    await click(v, '微信登录');
    await v.answer(start.index, { value: { auth_url: 'https://accounts.example/o' } });
    await showQr(v, { qr_image_url: qrImage('b'), scene_id: 's2' });
    await tick(v, 2000);
    expect((await v.calls()).map((call) => call.op)).toEqual([
      'auth_qr_create',
      'auth_google_start',
      'auth_qr_create',
      'auth_qr_poll',
    ]);
    expect(await screen(v)).toMatchObject({ tab: '微信登录', qr: qrImage('b'), waiting: [] });
  });
});

describe('sign-in view, look', () => {
  it('draws the tab bar, the code, the tip and the Google views as specified', async () => {
    const v = await openSignIn();
    await showQr(v, { qr_image_url: qrImage('a'), scene_id: 's1' });
    const style = (selector: string, properties: string[]) =>
      v.page.evaluate(
        ([s, p]) => {
          const element = document.querySelector(s)!;
          const computed = getComputedStyle(element);
          const box = element.getBoundingClientRect();
          return {
            ...Object.fromEntries(p.map((name) => [name, computed.getPropertyValue(name)])),
            width: box.width,
            height: box.height,
          };
        },
        [selector, properties] as const,
      );
    expect(await style('[role=tablist]', ['border-top', 'border-radius'])).toMatchObject({
      'border-top': '1px solid rgb(229, 231, 235)',
      'border-radius': '8px',
      width: 380 - 48,
    });
    expect(
      await style('[role=tab][aria-selected=true]', [
        'color',
        'background-color',
        'font-weight',
        'font-size',
      ]),
    ).toMatchObject({
      color: 'rgb(26, 26, 26)',
      'background-color': 'rgb(255, 255, 255)',
      'font-weight': '600',
      'font-size': '13px',
    });
    expect(
      await style('[role=tab][aria-selected=false]', ['color', 'background-color']),
    ).toMatchObject({
      color: 'rgb(136, 136, 136)',
      'background-color': 'rgb(250, 250, 250)',
    });
    expect(await style('img', ['border-radius', 'border-top'])).toMatchObject({
      'border-radius': '12px',
      'border-top': '1px solid rgb(238, 238, 238)',
      width: 200,
      height: 200,
    });
    expect(await style('.tip', ['font-size', 'color'])).toMatchObject({
      'font-size': '12px',
      color: 'rgb(136, 136, 136)',
    });
    const tabs = (await v.page.locator('[role=tablist]').boundingBox())!;
    const qr = (await v.page.locator('img').boundingBox())!;
    expect(tabs.y).toBe(20);
    expect(qr.y - (tabs.y + tabs.height)).toBe(14);
    expect(qr.x + qr.width / 2).toBe(190);

    await click(v, 'Google 登录');
    expect(
      await style('button.google', [
        'border-top',
        'border-radius',
        'color',
        'font-size',
        'font-weight',
        'padding',
        'margin-top',
      ]),
    ).toMatchObject({
      'border-top': '1px solid rgb(218, 220, 224)',
      'border-radius': '8px',
      color: 'rgb(60, 64, 67)',
      'font-size': '14px',
      'font-weight': '500',
      padding: '11px 20px',
      'margin-top': '20px',
    });
    expect(await style('button.google svg', [])).toMatchObject({ width: 18, height: 18 });
  });
});
