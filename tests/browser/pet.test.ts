import type { Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { useBrowser } from './browser';

const browser = useBrowser();
const baseUrl = inject('baseUrl');

/** A page of the pet window's size. */
async function petWindowPage(): Promise<Page> {
  return browser().newPage({ viewport: { width: 160, height: 200 } });
}

describe('pet window page', () => {
  it('shows the default jellyfish in a 160 x 200 root without a bubble', async () => {
    const page = await petWindowPage();
    const errors: string[] = [];
    const logs: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('console', (message) => logs.push(`${message.type()} ${message.text()}`));
    await page.goto(`${baseUrl}/`);

    const view = page.getByRole('button', { name: '打开宠物面板' });
    await view.waitFor();
    expect(await view.getAttribute('tabindex')).toBe('0');
    const root = (await page.locator('#app > div').boundingBox())!;
    expect(root).toEqual({ x: 0, y: 0, width: 160, height: 200 });
    const figure = (await page.locator('canvas').boundingBox())!;
    expect(figure).toEqual({ x: 5, y: 12, width: 150, height: 184 });
    expect(await page.locator('.bubble').count()).toBe(0);

    // Outside the desktop host the window operations fail: a press is logged and dropped.
    await page.mouse.click(80, 100, { button: 'right' });
    await page.mouse.click(80, 100);
    await expect.poll(() => logs.length).toBe(2);
    expect(logs).toEqual(['log [pet] mousedown button=2', 'log [pet] mousedown button=0']);
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('pet view', () => {
  async function mountView(state: object | null) {
    const page = await petWindowPage();
    await page.goto(`${baseUrl}/__harness/index.html`);
    await page.waitForFunction(
      () => (window as unknown as { harnessReady?: boolean }).harnessReady,
    );
    await page.evaluate((s) => {
      const root = document.createElement('div');
      root.id = 'pet-root';
      document.body.append(root);
      const w = window as unknown as {
        harness: { mountPetView(t: Element, s: unknown): { activations: { count: number } } };
        view: { activations: { count: number } };
      };
      w.view = w.harness.mountPetView(root, s);
    }, state);
    return page;
  }

  const inside = (box: { x: number; y: number; width: number; height: number }) =>
    box.x >= 0 && box.y >= 0 && box.x + box.width <= 160 && box.y + box.height + 7 <= 200;

  it.each([
    ['a short message', '你好'],
    ['a long message', '今天的水母心情很好，想和你聊聊天，顺便看看窗外的海。'.repeat(2)],
  ])('keeps %s and its tail inside the window', async (_name, message) => {
    const page = await mountView({ message });
    const bubble = page.locator('.bubble');
    await page.waitForFunction(() => {
      const box = document.querySelector('.bubble')!.getBoundingClientRect();
      return box.width > 0 && box.top >= 0;
    });
    const box = (await bubble.boundingBox())!;
    expect(inside(box), JSON.stringify(box)).toBe(true);
    expect(box.x + box.width / 2).toBeCloseTo(80, 0);
    expect(await bubble.getAttribute('title')).toBe(message);
    await page.close();
  });

  it('shows the message as text, never as markup', async () => {
    const page = await mountView({ message: '<b id="bold">hi</b>' });
    expect(await page.locator('.bubble').innerText()).toBe('<b id="bold">hi</b>');
    expect(await page.locator('#bold').count()).toBe(0);
    await page.close();
  });

  it('shows no bubble for an empty message', async () => {
    const page = await mountView({ message: '', activity: 'walk' });
    expect(await page.locator('.bubble').count()).toBe(0);
    await page.close();
  });

  it('activates on a click, Enter and Space', async () => {
    const page = await mountView(null);
    const view = page.getByRole('button', { name: '打开宠物面板' });
    await view.click();
    await view.press('Enter');
    await view.press(' ');
    await view.press('a');
    const count = await page.evaluate(
      () =>
        (window as unknown as { view: { activations: { count: number } } }).view.activations.count,
    );
    expect(count).toBe(3);
    await page.close();
  });
});
