// axe-core over every panel view the browser tests show, and the embed page, in each colour mode:
// the default look keeps its own colours (so only colour contrast may fail there), while asking
// for more contrast or forcing system colours must leave nothing at all.
import type { Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { violationsByMode, type Violations } from './axe';
import { useBrowser } from './browser';
import { answer, mountView, viewCall, type MountName } from './mounted-view';
import { openPanelWindow } from './panel-window';

const browser = useBrowser();
const baseUrl = inject('baseUrl');

const binding = {
  token: 'tok-abcdef123456',
  active_pet_id: 'pet-7',
  active_pet: { id: 'pet-7', name: '小水母', appearance: { emoji: '🪼', pet_type: 'jelly' } },
};
const pets = [
  { id: 'p1', name: '九珠', appearance: { emoji: '🪼', pet_type: '水母' } },
  { id: 2, name: '小蟹', appearance: { emoji: '🦀', pet_type: '螃蟹' } },
];
const qrImage = `data:image/svg+xml,${encodeURIComponent(
  '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>',
)}`;

const mount = (name: MountName, props?: unknown) => mountView(browser(), baseUrl, name, props);

async function showQr(page: Page): Promise<void> {
  await answer(page, 'auth_qr_create', { value: { qr_image_url: qrImage, scene_id: 's1' } });
  await page.getByAltText('微信扫码').waitFor();
}

/** Sends a message; `settle` brings the answer (the harness's scripted one, or the service's). */
async function chat(page: Page, settle: () => Promise<unknown> = async () => undefined) {
  const box = page.getByRole('textbox');
  await box.fill('你好呀');
  await box.press('Enter');
  await settle();
  await page.locator('.message.pet .bubble').filter({ hasText: /./ }).waitFor({ timeout: 15_000 });
}

/** Each view with what brings it on screen. */
const views: [string, () => Promise<Page>][] = [
  [
    'sign-in, QR code',
    async () => {
      const page = await mount('mountSignInView');
      await showQr(page);
      return page;
    },
  ],
  [
    'sign-in, QR code failed',
    async () => {
      const page = await mount('mountSignInView');
      await answer(page, 'auth_qr_create', { error: 'Failed to connect' });
      await page.locator('.error').waitFor();
      return page;
    },
  ],
  [
    'sign-in, Google tab',
    async () => {
      const page = await mount('mountSignInView');
      await showQr(page);
      await page.getByRole('tab', { name: 'Google 登录' }).click();
      await page.getByRole('button', { name: 'Sign in with Google' }).waitFor();
      return page;
    },
  ],
  [
    'sign-in, Google waiting',
    async () => {
      const page = await mount('mountSignInView');
      await page.getByRole('tab', { name: 'Google 登录' }).click();
      await page.getByRole('button', { name: 'Sign in with Google' }).click();
      await answer(page, 'auth_google_start', { value: { auth_url: 'https://accounts.example/' } });
      await answer(page, 'openUrl', { value: undefined });
      await page.locator('.waiting').waitFor();
      return page;
    },
  ],
  [
    'pet list',
    () =>
      mount('mountPetListView', {
        pets,
        title: '选择要一起生活的宠物',
        footerLabel: '+ 去官网再领养一个',
      }),
  ],
  [
    'adoption list, empty',
    () =>
      mount('mountPetListView', {
        pets: [],
        title: '选择要领养的宠物',
        emptyText: '暂无可领养宠物',
        footerLabel: '重新扫码',
        withFooterAction: true,
      }),
  ],
  [
    'chat with messages',
    async () => {
      const page = await mount('mountChatView', { binding, petState: null });
      await chat(page, () => viewCall(page, 'reply', ['今天天气很好！']));
      return page;
    },
  ],
  [
    'chat long enough to keep its earlier messages back',
    async () => {
      const page = await mount('mountChatView', { binding, petState: null });
      const box = page.getByRole('textbox');
      for (let n = 0; n < 16; n++) {
        await box.fill(`第 ${n} 条`);
        await box.press('Enter');
        await viewCall(page, 'reply', ['好呀']);
      }
      await page.getByRole('button', { name: '显示更早的消息' }).waitFor();
      return page;
    },
  ],
  [
    'chat with the failure reply',
    async () => {
      const page = await mount('mountChatView', { binding, petState: null });
      await chat(page, () => viewCall(page, 'fail', 'offline'));
      return page;
    },
  ],
  [
    'local mode, nothing found',
    async () => {
      const page = await mount('mountLocalModeView', { binding, script: { tools: [] } });
      await page.getByText('未检测到本地 LLM').waitFor();
      return page;
    },
  ],
  [
    'local mode, command',
    async () => {
      const page = await mount('mountLocalModeView', { binding, script: { tools: ['ollama'] } });
      await page.locator('.command').waitFor();
      return page;
    },
  ],
  [
    'local mode, error badge',
    async () => {
      const page = await mount('mountLocalModeView', { binding, script: { tools: ['ollama'] } });
      await page.locator('button.connect').click();
      await viewCall(page, 'openCheck');
      await page.locator('.badge.error').waitFor();
      return page;
    },
  ],
  [
    'embed page with a label',
    async () => {
      const page = await browser().newPage({ viewport: { width: 400, height: 500 } });
      await page.goto(`${baseUrl}/embed/9orb/?label=Hi`);
      await page.getByRole('button').waitFor();
      return page;
    },
  ],
];

const nothing = { default: {}, more: {}, forced: {} };

/** What axe finds in each mode, with colour contrast left out of the default look. */
async function findings(page: Page) {
  const found = await violationsByMode(page);
  const { 'color-contrast': _ownLook, ...rest } = found.default;
  return { ...found, default: rest as Violations };
}

describe('axe', () => {
  it.each(views)('%s', async (_name, open) => {
    const page = await open();
    try {
      expect(await findings(page)).toEqual(nothing);
    } finally {
      await page.close();
    }
  });

  it('panel window: sign-in, the chat with the upgrade offer, a locked keyring', async () => {
    const panel = await openPanelWindow(browser(), baseUrl, ['claude']);
    const { page, host } = panel;
    try {
      await page.getByAltText('微信扫码').waitFor();
      expect(await findings(page), 'sign-in').toEqual(nothing);

      await panel.approve('acct-bo');
      await page.getByText('🏠 检测到本地 LLM，点击升级为领养模式 →').waitFor({ timeout: 10_000 });
      await chat(page);
      expect(await findings(page), 'chat').toEqual(nothing);

      host.secretFailure = 'secret storage unavailable: the keyring is locked';
      await page.reload();
      await page.getByText('无法读取系统钥匙串').waitFor();
      expect(await findings(page), 'keyring').toEqual(nothing);
    } finally {
      await panel.close();
    }
  });
});
