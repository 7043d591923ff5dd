// The panel by keyboard and for a screen reader: where the focus goes, the sign-in tabs, what the
// live regions hold, the names of the controls, Escape, and the focus ring of every control.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { useBrowser } from './browser';
import { answer, mountView, scriptedCalls, viewCall } from './mounted-view';
import { openPanelWindow } from './panel-window';

const browser = useBrowser();
const baseUrl = inject('baseUrl');

const binding = {
  token: 'tok-abcdef123456',
  active_pet_id: 'pet-7',
  active_pet: { id: 'pet-7', name: '小水母', appearance: { emoji: '🪼', pet_type: 'jelly' } },
};
const qrImage = `data:image/svg+xml,${encodeURIComponent(
  '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>',
)}`;

const isFocused = (locator: Locator) => locator.evaluate((e) => e === document.activeElement);

/** What has the focus: its role attribute or tag, and its accessible text. */
function focused(page: Page): Promise<string> {
  return page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return 'the page';
    const role = e.getAttribute('role') ?? e.tagName.toLowerCase();
    const name = e.getAttribute('aria-label') ?? e.textContent?.trim() ?? '';
    return `${role} ${name}`.trim();
  });
}

async function withPage(open: Promise<Page>, body: (page: Page) => Promise<void>): Promise<void> {
  const page = await open;
  try {
    await body(page);
  } finally {
    await page.close();
  }
}

describe('chat view', () => {
  const mountChat = () =>
    mountView(browser(), baseUrl, 'mountChatView', { binding, petState: null });
  const box = (page: Page) => page.getByRole('textbox', { name: '发给宠物的消息' });

  it.each([
    ['a reply', 'reply', ['好呀'], '好呀'],
    ['the failure text', 'fail', 'offline', '（宠物暂时无法回复）'],
  ])('is back in the box after %s: two messages typed in a row', (_case, how, given, shown) =>
    withPage(mountChat(), async (page) => {
      await page.keyboard.press('Tab'); // the poke button
      await page.keyboard.press('Tab');
      expect(await isFocused(box(page))).toBe(true);
      for (const text of ['第一条', '第二条']) {
        await page.keyboard.type(text);
        await page.keyboard.press('Enter');
        expect(await box(page).isDisabled()).toBe(true);
        await viewCall(page, how, given);
        await page.waitForFunction(() => !document.querySelector('textarea')!.disabled);
        expect(await isFocused(box(page))).toBe(true);
      }
      const log = page.getByRole('log', { name: '聊天记录' });
      expect(await log.locator('.bubble').allInnerTexts()).toEqual([
        '第一条',
        shown,
        '第二条',
        shown,
      ]);
    }),
  );

  it('leaves the focus where the user took it while the reply was awaited', () =>
    withPage(mountChat(), async (page) => {
      await box(page).focus();
      await page.keyboard.type('在吗');
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: '戳一下' }).focus();
      await viewCall(page, 'reply', ['在的']);
      await page.waitForFunction(() => !document.querySelector('textarea')!.disabled);
      expect(await focused(page)).toBe('button 戳一下');
    }));

  it('keeps the messages in a log, without the cursor while the reply is awaited', () =>
    withPage(mountChat(), async (page) => {
      await box(page).fill('你好呀');
      await box(page).press('Enter');
      const log = page.getByRole('log', { name: '聊天记录' });
      expect(await log.ariaSnapshot()).not.toContain('▋');
      expect(await log.innerText()).toContain('▋');
      await viewCall(page, 'reply', ['今天', '天气很好']);
      expect(await log.ariaSnapshot()).toContain('今天天气很好');
    }));
});

describe('sign-in view', () => {
  const mountSignIn = async () => {
    const page = await mountView(browser(), baseUrl, 'mountSignInView');
    await answer(page, 'auth_qr_create', { value: { qr_image_url: qrImage, scene_id: 's1' } });
    await page.getByAltText('微信扫码').waitFor();
    return page;
  };

  /** The tabs as a screen reader is told about them. */
  const tabs = (page: Page) =>
    page.evaluate(() => {
      const list = document.querySelector('[role=tablist]')!;
      const panel = document.querySelector('[role=tabpanel]')!;
      const selected = list.querySelector('[aria-selected=true]')!;
      return {
        list: list.getAttribute('aria-label'),
        selected: selected.textContent!.trim(),
        focused: document.activeElement === selected,
        tabIndex: [...list.querySelectorAll('[role=tab]')].map((t) => (t as HTMLElement).tabIndex),
        controls: [...list.querySelectorAll('[role=tab]')].map(
          (t) => t.getAttribute('aria-controls') === panel.id,
        ),
        labelledBy: panel.getAttribute('aria-labelledby') === selected.id,
      };
    });

  it('moves between the tabs by arrow keys, Home and End, choosing each at once', () =>
    withPage(mountSignIn(), async (page) => {
      await page.keyboard.press('Tab');
      const shown = (selected: string, first: boolean) => ({
        list: '登录方式',
        selected,
        focused: true,
        tabIndex: first ? [0, -1] : [-1, 0],
        controls: first ? [true, false] : [false, true],
        labelledBy: true,
      });
      expect(await tabs(page)).toEqual(shown('微信登录', true));
      for (const [key, selected] of [
        ['ArrowRight', 'Google 登录'],
        ['ArrowRight', '微信登录'],
        ['End', 'Google 登录'],
        ['Home', '微信登录'],
        ['ArrowLeft', 'Google 登录'],
      ] as const) {
        await page.keyboard.press(key);
        expect(await tabs(page), key).toEqual(shown(selected, selected === '微信登录'));
      }
      // Each return to WeChat asked for a new code; the Google tab shows its button.
      expect((await scriptedCalls(page)).filter((op) => op === 'auth_qr_create')).toHaveLength(3);
      await page.keyboard.press('Tab');
      expect(await focused(page)).toBe('button Sign in with Google');
    }));

  it('keeps the focus in the panel while the Google sign-in comes and goes, and announces it', () =>
    withPage(mountSignIn(), async (page) => {
      await page.keyboard.press('Tab');
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Enter');
      await answer(page, 'auth_google_start', { value: { auth_url: 'https://accounts.example/' } });
      await answer(page, 'openUrl', { value: undefined });
      await page.getByRole('status').waitFor();
      expect((await page.getByRole('status').innerText()).split(/\n+/)).toEqual([
        '已在浏览器打开 Google 登录',
        '登录成功后自动返回',
      ]);
      expect(await focused(page)).toBe('button 取消');

      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Sign in with Google' }).waitFor();
      expect(await focused(page)).toBe('button Sign in with Google');

      await page.keyboard.press('Enter');
      await answer(page, 'auth_google_start', { error: 'offline' });
      await page.getByRole('alert').waitFor();
      expect(await page.getByRole('alert').innerText()).toBe('Google 登录失败：offline');
      expect(await focused(page)).toBe('button 重试');
    }));

  it('announces a QR code failure, and the panel holds the focus while a new code loads', () =>
    withPage(mountView(browser(), baseUrl, 'mountSignInView'), async (page) => {
      await answer(page, 'auth_qr_create', { error: 'Failed to connect' });
      await page.getByRole('alert').waitFor();
      expect(await page.getByRole('alert').innerText()).toBe('获取二维码失败：Failed to connect');
      await page.getByRole('button', { name: '重试' }).focus();
      await page.keyboard.press('Enter');
      await page.getByText('生成二维码中…').waitFor();
      expect(await focused(page)).toBe('tabpanel 生成二维码中…');
    }));
});

describe('local-mode view', () => {
  it('names the copy button for what it copies, announces the error and keeps the focus on Connect', () =>
    withPage(
      mountView(browser(), baseUrl, 'mountLocalModeView', {
        binding,
        script: { tools: ['ollama'] },
      }),
      async (page) => {
        await page.getByRole('button', { name: '复制启动命令' }).waitFor();
        const connect = page.getByRole('button', { name: '检测并切换到领养模式' });
        await connect.focus();
        await page.keyboard.press('Enter');
        await viewCall(page, 'openCheck');
        await page.getByRole('alert').waitFor();
        expect(await page.getByRole('alert').innerText()).toBe(
          '无法连接到 127.0.0.1:18789，请先在终端运行上方命令',
        );
        await page.waitForFunction(() => !document.querySelector('button.connect')!.disabled);
        expect(await isFocused(connect)).toBe(true);
      },
    ));
});

/** WCAG's contrast ratio of two CSS colours given as rgb()/rgba() (alpha over white). */
function contrast(a: string, b: string): number {
  const luminance = (colour: string) => {
    const [r, g, b, alpha = 1] = colour.match(/[\d.]+/g)!.map(Number);
    const channel = (c: number) => {
      const s = (c * alpha + 255 * (1 - alpha)) / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * channel(r!) + 0.7152 * channel(g!) + 0.0722 * channel(b!);
  };
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light! + 0.05) / (dark! + 0.05);
}

interface Ring {
  control: string;
  style: string;
  width: number;
  colour: string;
  /** What the ring is drawn on: the control's own background when inside it, else around it. */
  background: string;
}

/** Tabs through the page from its start and reads the focus ring of every control reached. */
async function ringsByTab(page: Page): Promise<Ring[]> {
  // Out of the page backwards, so that Tab comes in again at its start.
  for (let step = 0; step < 20; step++) {
    if (await page.evaluate(() => document.activeElement === document.body)) break;
    await page.keyboard.press('Shift+Tab');
  }
  const rings: Ring[] = [];
  for (let step = 0; step < 20; step++) {
    await page.keyboard.press('Tab');
    const ring = await page.evaluate(() => {
      const e = document.activeElement as HTMLElement | null;
      if (!e || e === document.body) return null;
      const style = getComputedStyle(e);
      const inside = parseFloat(style.outlineOffset) < 0;
      let from: Element | null = inside ? e : e.parentElement;
      let background = 'rgb(255, 255, 255)'; // the panel window's own
      for (; from; from = from.parentElement) {
        const colour = getComputedStyle(from).backgroundColor;
        if (colour !== 'rgba(0, 0, 0, 0)') {
          background = colour;
          break;
        }
      }
      return {
        control:
          `${e.getAttribute('role') ?? e.tagName.toLowerCase()} ${e.getAttribute('aria-label') ?? e.textContent?.trim()}`.trim(),
        style: style.outlineStyle,
        width: parseFloat(style.outlineWidth),
        colour: style.outlineColor,
        background,
      };
    });
    if (!ring || rings.some((r) => r.control === ring.control)) break;
    rings.push(ring);
  }
  return rings;
}

describe('panel window', () => {
  it('moves the focus into each new view, back into the box after replies, and closes on Escape', async () => {
    const panel = await openPanelWindow(browser(), baseUrl);
    const { page, host } = panel;
    try {
      await page.getByAltText('微信扫码').waitFor();
      expect(await focused(page)).toBe('tab 微信登录');

      await panel.approve('acct-lin');
      await page
        .getByRole('heading', { name: '选择要一起生活的宠物' })
        .waitFor({ timeout: 10_000 });
      expect(await focused(page)).toBe('h2 选择要一起生活的宠物');
      await page.keyboard.press('Tab');
      expect(await isFocused(page.locator('button.row').first())).toBe(true);
      await page.keyboard.press('Enter');

      const box = page.getByRole('textbox', { name: '发给宠物的消息' });
      await box.waitFor({ timeout: 10_000 });
      await page.waitForFunction(() => document.activeElement?.tagName === 'TEXTAREA');
      for (const text of ['你好呀', '今天过得怎么样']) {
        await page.keyboard.type(text);
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => !document.querySelector('textarea')!.disabled, undefined, {
          timeout: 15_000,
        });
        expect(await isFocused(box)).toBe(true);
      }
      const replies = await page.getByRole('log').locator('.message.pet .bubble').allInnerTexts();
      expect(replies).toHaveLength(2);
      expect(replies.every((reply) => reply.trim() !== '')).toBe(true);

      // Escape closes as "✕" does.
      expect(host.callsOf('hide_panel')).toHaveLength(0);
      await page.keyboard.press('Escape');
      await expect.poll(() => host.callsOf('hide_panel').length).toBe(1);
      await page.getByRole('button', { name: '关闭' }).click();
      await expect.poll(() => host.callsOf('hide_panel').length).toBe(2);

      // Shown again: the focus is in the text box, wherever it was left.
      await page.getByRole('button', { name: '戳一下' }).focus();
      await host.emit('panel-show', '');
      await expect.poll(() => host.callsOf('window.set_focus').length).toBe(1);
      await page.waitForFunction(() => document.activeElement?.tagName === 'TEXTAREA');

      // A locked keyring: its reason is announced and "重试" has the focus.
      host.secretFailure = 'secret storage unavailable: the keyring is locked';
      await page.reload();
      await page.getByRole('alert').waitFor();
      expect(await page.getByRole('alert').innerText()).toBe(
        'secret storage unavailable: the keyring is locked',
      );
      expect(await focused(page)).toBe('button 重试');
    } finally {
      await panel.close();
    }
  });

  it('draws a focus ring of at least 3:1 around every control', async () => {
    const panel = await openPanelWindow(browser(), baseUrl, ['claude']);
    const { page } = panel;
    const check = async (view: string, expected: RegExp[]) => {
      const rings = await ringsByTab(page);
      expect(
        rings.map((r) => r.control),
        view,
      ).toEqual(expected.map((e) => expect.stringMatching(e)));
      for (const ring of rings) {
        expect(ring.style, ring.control).toBe('solid');
        expect(ring.width, ring.control).toBeGreaterThanOrEqual(2);
        expect(contrast(ring.colour, ring.background), ring.control).toBeGreaterThanOrEqual(3);
      }
    };
    try {
      await page.getByAltText('微信扫码').waitFor();
      await check('sign-in', [/^button 关闭$/, /^tab 微信登录$/, /^tabpanel /]);

      await panel.approve('acct-bo');
      await page.getByText('🏠 检测到本地 LLM，点击升级为领养模式 →').waitFor({ timeout: 10_000 });
      await check('chat', [
        /^button 退出$/,
        /^button 关闭$/,
        /^button 🏠 检测到本地 LLM/,
        /^button 戳一下$/,
        /^textarea$/,
      ]);

      await page.getByText('🏠 检测到本地 LLM，点击升级为领养模式 →').click();
      await page.getByRole('button', { name: '复制启动命令' }).waitFor();
      await check('local mode', [
        /^button 退出$/,
        /^button 关闭$/,
        /^button 返回$/,
        /^button 复制启动命令$/,
        /^button 检测并切换到领养模式$/,
      ]);
    } finally {
      await panel.close();
    }
  });
});
