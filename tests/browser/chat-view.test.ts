import type { Page } from 'playwright-core';
import { beforeEach, describe, expect, inject, it } from 'vitest';
import { useBrowser } from './browser';

const browser = useBrowser();
const baseUrl = inject('baseUrl');

const binding = {
  token: 'tok-abcdef123456',
  active_pet_id: 'pet-7',
  active_pet: { id: 'pet-7', name: '小水母', appearance: { emoji: '🪼', pet_type: 'jelly' } },
};

interface Call {
  operation: string;
  args: unknown[];
}
type ViewWindow = Window & {
  harnessReady?: boolean;
  harness: { mountChatView(target: Element, props: unknown): unknown };
  view: Record<string, (argument?: unknown) => unknown> & { calls: Call[] };
};

let page: Page;
let pageErrors: string[];

beforeEach(async () => {
  page = await browser().newPage({ viewport: { width: 380, height: 475 } });
  pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(`${baseUrl}/__harness/index.html`);
  await page.waitForFunction(() => (window as unknown as ViewWindow).harnessReady);
  return () => page.close();
});

/** Mounts the chat view in a body of the panel's size (380 x 475). */
async function mountChat(petState: object | null = null): Promise<void> {
  await page.evaluate(
    (props) => {
      const w = window as unknown as ViewWindow;
      const body = document.createElement('div');
      body.id = 'panel-body';
      body.style.cssText = 'width:380px;height:475px;display:flex;flex-direction:column';
      document.body.replaceChildren(body);
      w.view = w.harness.mountChatView(body, props) as ViewWindow['view'];
    },
    { binding, petState },
  );
}

function viewCall(name: string, argument?: unknown): Promise<unknown> {
  return page.evaluate(([n, a]) => (window as unknown as ViewWindow).view[n as string](a), [
    name,
    argument,
  ] as const);
}

const calls = () => page.evaluate(() => (window as unknown as ViewWindow).view.calls);
const textBox = () => page.getByPlaceholder('说点什么…');
const sendButton = () => page.getByRole('button', { name: '发送' });
const pokeButton = () => page.getByRole('button', { name: '戳一下' });
const bubbles = () => page.locator('.bubble').allInnerTexts();

describe('chat view', () => {
  it('shows the Binding’s name and 🐾 until a state arrives, then the state’s', async () => {
    await mountChat();
    const header = page.locator('.header');
    expect(await header.innerText()).toBe('🐾\n小水母\n👆');
    expect(await page.locator('.empty').innerText()).toBe('和你的宠物打个招呼吧～');
    await viewCall('setPetState', { id: 'pet-7', name: '阿布', appearance: { emoji: '🐙' } });
    expect(await header.innerText()).toBe('🐙\n阿布\n👆');
    expect(pageErrors).toEqual([]);
  });

  it('sends on Enter, awaits the reply with the cursor and joins its pieces', async () => {
    await mountChat({ id: 'pet-7', name: '阿布', appearance: { emoji: '🐙' } });
    await textBox().fill('  你好呀  ');
    await textBox().press('Enter');

    expect(await bubbles()).toEqual(['你好呀', '▋']);
    expect(await page.locator('.message.pet .message-avatar').innerText()).toBe('🐙');
    expect(await textBox().inputValue()).toBe('');
    expect(await textBox().isDisabled()).toBe(true);
    expect(await sendButton().isDisabled()).toBe(true);
    // A poke does not wait for the reply.
    await pokeButton().click();

    await viewCall('reply', ['今天', '', '天气很好', '！']);
    expect(await bubbles()).toEqual(['你好呀', '今天天气很好！']);
    expect(await textBox().isDisabled()).toBe(false);

    await textBox().fill('再见');
    await sendButton().click();
    await viewCall('reply', ['拜拜']);
    expect(await bubbles()).toEqual(['你好呀', '今天天气很好！', '再见', '拜拜']);

    const [first, poke, second] = await calls();
    expect(first).toEqual({
      operation: 'pet_chat',
      args: ['tok-abcdef123456', 'pet-7', expect.stringMatching(/^[0-9a-f-]{36}$/), '你好呀'],
    });
    expect(poke).toEqual({
      operation: 'pet_interact',
      args: ['tok-abcdef123456', 'pet-7', 'poke'],
    });
    expect(second.args).toEqual([...first.args.slice(0, 3), '再见']);
    expect(pageErrors).toEqual([]);
  });

  it('inserts a line break on Shift+Enter and shows messages as plain folded text', async () => {
    await mountChat();
    await textBox().click();
    await page.keyboard.type('<b id="bold">hi</b>');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('there');
    expect(await textBox().inputValue()).toBe('<b id="bold">hi</b>\nthere');
    expect(await calls()).toEqual([]);

    await page.keyboard.press('Enter');
    await viewCall('reply', ['<i id="italic">', 'x</i>']);
    expect(await bubbles()).toEqual(['<b id="bold">hi</b> there', '<i id="italic">x</i>']);
    expect(await page.locator('#bold, #italic').count()).toBe(0);
    expect((await calls())[0].args[3]).toBe('<b id="bold">hi</b>\nthere');
  });

  it.each([['   '], ['\n \n'], ['']])('keeps %j from being sent', async (input) => {
    await mountChat();
    await textBox().fill(input);
    expect(await sendButton().isDisabled()).toBe(true);
    await textBox().press('Enter');
    expect(await calls()).toEqual([]);
    expect(await page.locator('.empty').count()).toBe(1);
  });

  it('shows the failure text when the chat fails, and the user can send again', async () => {
    await mountChat();
    await textBox().fill('在吗');
    await textBox().press('Enter');
    await viewCall('fail', 'MCP error -32000: Connection closed');
    expect(await bubbles()).toEqual(['在吗', '（宠物暂时无法回复）']);

    await textBox().fill('在吗？');
    expect(await sendButton().isDisabled()).toBe(false);
    await sendButton().click();
    expect((await calls()).length).toBe(2);
  });

  it('leaves an empty bubble without the cursor for a reply without pieces', async () => {
    await mountChat();
    await textBox().fill('嗨');
    await textBox().press('Enter');
    expect(await page.locator('.cursor').count()).toBe(1);
    await viewCall('reply', []);
    expect(await bubbles()).toEqual(['嗨', '']);
    expect(await page.locator('.cursor').count()).toBe(0);
    // A later reply that is awaited shows the cursor in its own bubble only.
    await textBox().fill('嗨？');
    await textBox().press('Enter');
    expect(await page.locator('.message.pet .bubble .cursor').count()).toBe(1);
    expect(await page.locator('.message.pet').last().locator('.cursor').count()).toBe(1);
  });

  it('scrolls the message area to its end after each message', async () => {
    await mountChat();
    for (let n = 0; n < 4; n++) {
      await textBox().fill(`第 ${n} 条`);
      await textBox().press('Enter');
      await viewCall('reply', ['很长的回答。'.repeat(20)]);
    }
    const distanceToEnd = () =>
      page
        .locator('.messages')
        .evaluate((area) => area.scrollHeight - area.clientHeight - area.scrollTop);
    expect(await page.locator('.messages').evaluate((a) => a.scrollHeight > a.clientHeight)).toBe(
      true,
    );
    await expect.poll(distanceToEnd).toBeLessThan(1);
  });

  it('starts each view with an empty conversation and a new conversation id', async () => {
    await mountChat();
    await textBox().fill('一');
    await textBox().press('Enter');
    const [first] = await calls();
    // The reply comes after the view is gone: dropped without an error.
    await page.evaluate(() => {
      const w = window as unknown as ViewWindow;
      w.view.destroy();
      w.view.reply(['晚了']);
    });
    await mountChat();
    expect(await page.locator('.empty').count()).toBe(1);
    await textBox().fill('二');
    await textBox().press('Enter');
    const [second] = await calls();
    expect(second.args[2]).not.toBe(first.args[2]);
    expect(pageErrors).toEqual([]);
  });

  it('draws the bubbles, cursor and input row as the panel’s look', async () => {
    await mountChat();
    await textBox().fill('看看');
    await textBox().press('Enter');
    const look = await page.evaluate(() => {
      const style = (selector: string) => getComputedStyle(document.querySelector(selector)!);
      const user = style('.message.user .bubble');
      const pet = style('.message.pet .bubble');
      const cursor = style('.cursor');
      const send = style('.send');
      const box = document.querySelector('textarea')!;
      const area = document.querySelector('.messages')!;
      return {
        user: [user.backgroundColor, user.color, user.borderBottomRightRadius, user.maxWidth],
        pet: [pet.backgroundColor, pet.color, pet.borderBottomLeftRadius, pet.borderTopLeftRadius],
        cursor: [cursor.animationDuration, cursor.animationIterationCount],
        send: [send.backgroundColor, send.borderRadius],
        textBox: [getComputedStyle(box).resize, box.rows],
        fillsBody: area.getBoundingClientRect().bottom < 475,
      };
    });
    expect(look).toEqual({
      user: ['rgb(7, 193, 96)', 'rgb(255, 255, 255)', '4px', '72%'],
      pet: ['rgb(242, 242, 242)', 'rgb(26, 26, 26)', '4px', '14px'],
      cursor: ['1s', 'infinite'],
      send: ['rgb(204, 204, 204)', '10px'],
      textBox: ['none', 2],
      fillsBody: true,
    });
    const inputRow = (await page.locator('.input-row').boundingBox())!;
    expect(inputRow.y + inputRow.height).toBeCloseTo(475, 0);
  });

  describe('a long conversation', () => {
    const log = () => page.getByRole('log', { name: '聊天记录' });
    const earlierButton = () => page.getByRole('button', { name: '显示更早的消息' });

    /** Sends messages "问 n" for n from `first` to `last`, each answered with "答 n". */
    async function converse(first: number, last: number): Promise<void> {
      for (let n = first; n <= last; n++) {
        await textBox().fill(`问 ${n}`);
        await textBox().press('Enter');
        await viewCall('reply', [`答 ${n}`]);
        await expect.poll(() => textBox().isDisabled()).toBe(false);
      }
    }

    /** Where the bubble of `text` is, from the top of the message area, in pixels. */
    const placeOf = (text: string) =>
      page.evaluate((t) => {
        const area = document.querySelector('.messages')!;
        const bubble = [...area.querySelectorAll('.bubble')].find((b) => b.textContent === t);
        return bubble && bubble.getBoundingClientRect().top - area.getBoundingClientRect().top;
      }, text);

    it('renders the latest messages, in the log, and the rest when the user scrolls up', async () => {
      await mountChat();
      await converse(1, 40);
      // The latest 30 messages: questions and answers 26 to 40.
      const latest = Array.from({ length: 15 }, (_, i) => [`问 ${i + 26}`, `答 ${i + 26}`]).flat();
      expect(await bubbles()).toEqual(latest);
      expect(await log().locator('.bubble').allInnerTexts()).toEqual(latest);

      // Scrolled to the top: earlier messages come above, and what was in view stays in place.
      await page.locator('.messages').evaluate((area) => area.scrollTo({ top: 100 }));
      const before = await placeOf('问 27');
      await page.locator('.messages').evaluate((area) => area.scrollTo({ top: 0 }));
      await expect.poll(async () => (await bubbles()).length).toBe(50);
      expect((await bubbles()).slice(0, 2)).toEqual(['问 16', '答 16']);
      expect(await placeOf('问 27')).toBeCloseTo(before! + 100, 0);
      // They are not in the log, where they would be announced as new.
      expect(await log().locator('.bubble').allInnerTexts()).toEqual(latest);

      // Text selected from an earlier message into the log reads in the conversation's order.
      const selected = await page.evaluate(() => {
        const all = [...document.querySelectorAll('.bubble')];
        const from = all.find((b) => b.textContent === '答 25')!;
        const to = all.find((b) => b.textContent === '问 26')!;
        const range = document.createRange();
        range.setStart(from.firstChild!, 0);
        range.setEnd(to.firstChild!, to.textContent!.length);
        getSelection()!.removeAllRanges();
        getSelection()!.addRange(range);
        return getSelection()!.toString();
      });
      expect(selected.replace(/\s+/g, ' ')).toBe('答 25 问 26');
      expect(pageErrors).toEqual([]);
    });

    it('brings back earlier messages by keyboard, and follows the end again on the next send', async () => {
      await mountChat();
      await converse(1, 45);
      // Focusing the button scrolls the list to its top, which brings back messages too.
      for (let round = 0; (await earlierButton().count()) > 0; round++) {
        expect(round).toBeLessThan(3);
        const shown = (await bubbles()).length;
        await earlierButton().focus();
        await page.keyboard.press('Enter');
        await expect.poll(async () => (await bubbles()).length).toBeGreaterThan(shown);
      }
      expect((await bubbles()).length).toBe(90);
      // Everything is back: the first message leads and the button is gone.
      expect((await bubbles()).slice(0, 2)).toEqual(['问 1', '答 1']);
      expect(await earlierButton().count()).toBe(0);

      await converse(46, 46);
      const latest = Array.from({ length: 15 }, (_, i) => [`问 ${i + 32}`, `答 ${i + 32}`]).flat();
      expect(await bubbles()).toEqual(latest);
      expect(await earlierButton().count()).toBe(1);
      const distanceToEnd = () =>
        page
          .locator('.messages')
          .evaluate((area) => area.scrollHeight - area.clientHeight - area.scrollTop);
      await expect.poll(distanceToEnd).toBeLessThan(1);
    });
  });
});
