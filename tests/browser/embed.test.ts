import { readFile } from 'node:fs/promises';
import type { Frame, Page } from 'playwright-core';
import { beforeEach, describe, expect, inject, it } from 'vitest';
import { useBrowser } from './browser';
import { webBuild } from './support.mjs';

const CHANNEL = '9orb.pet-canvas/v1';
const DEFAULTS = {
  activity: 'idle',
  mood: 'neutral',
  accentColor: '#a7f4cf',
  scale: 1,
  soundEnabled: true,
  ambientParticles: true,
  label: '',
};

interface Received {
  data: { channel: string; type: string; state: typeof DEFAULTS; manifest?: unknown };
  button: [number, number];
}

const browser = useBrowser();
let page: Page;
const baseUrl = inject('baseUrl');

beforeEach(async () => {
  page = await browser().newPage();
  await page.goto(`${baseUrl}/__harness/index.html`);
  await page.waitForFunction(() => (window as unknown as { harnessReady?: boolean }).harnessReady);
  return () => page.close();
});

async function openEmbed(query = ''): Promise<Frame> {
  await page.evaluate(
    (q) => (window as unknown as { openEmbed(q: string): Promise<void> }).openEmbed(q),
    query,
  );
  await waitForMessages(1);
  return page.frames()[1]!;
}

function send(message: unknown): Promise<void> {
  return page.evaluate((m) => (window as unknown as { send(m: unknown): void }).send(m), message);
}

async function waitForMessages(count: number): Promise<Received[]> {
  await page.waitForFunction(
    (n) => (window as unknown as { received: unknown[] }).received.length >= n,
    count,
  );
  return page.evaluate(() => (window as unknown as { received: Received[] }).received);
}

/** Sends `message`, then "pet:identify", and returns what arrived in between and the ready. */
async function answersTo(message: unknown): Promise<Received[]> {
  const before = (await waitForMessages(0)).length;
  await send(message);
  await send({ channel: CHANNEL, type: 'pet:identify' });
  await page.waitForFunction(
    (n) =>
      (window as unknown as { received: Received[] }).received
        .slice(n)
        .some((r) => r.data.type === 'pet:ready'),
    before,
  );
  return (await waitForMessages(0)).slice(before);
}

describe('embed page', () => {
  it('announces itself with a manifest copy and the state from its query', async () => {
    const frame = await openEmbed('?color=%23ff8a65&scale=1.5&sound=off&label=Hi');
    const [ready] = await waitForMessages(1);
    const manifest = JSON.parse(
      await readFile(`${webBuild}/pet-packages/9orb/manifest.json`, 'utf8'),
    );
    expect(Object.keys(ready!.data)).toEqual(['channel', 'type', 'manifest', 'state']);
    expect(ready!.data.channel).toBe(CHANNEL);
    expect(ready!.data.type).toBe('pet:ready');
    expect(ready!.data.manifest).toEqual(manifest);
    expect(ready!.data.state).toEqual({
      ...DEFAULTS,
      accentColor: '#ff8a65',
      scale: 1.5,
      soundEnabled: false,
      label: 'Hi',
    });
    expect(Object.keys(ready!.data.state)).toEqual(Object.keys(DEFAULTS));
    expect(await frame.title()).toBe('九珠 9orb Canvas');

    const button = frame.getByRole('button', { name: '与九珠互动' });
    const box = (await button.boundingBox())!;
    expect([box.width, box.height]).toEqual([225, 276]);
    const chip = frame.getByText('Hi', { exact: true });
    const chipBox = (await chip.boundingBox())!;
    expect(chipBox.y).toBeCloseTo(box.y + box.height + 8, 0);
    expect(chipBox.x + chipBox.width / 2).toBeCloseTo(box.x + box.width / 2, 0);
    const canvas = (await frame.locator('canvas').boundingBox())!;
    expect([canvas.width, canvas.height]).toEqual([225, 276]);
  });

  it('is transparent from the first paint, before any script runs', async () => {
    await page.route('**/_app/**', (route) => route.abort());
    await page.goto(`${baseUrl}/embed/9orb/`);
    const backgrounds = () =>
      page.evaluate(() =>
        [document.documentElement, document.body].map((e) => getComputedStyle(e).backgroundColor),
      );
    expect(await page.locator('button').count()).toBe(0);
    expect(await backgrounds()).toEqual(['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
    await page.unroute('**/_app/**');
    await page.reload();
    await page.locator('button').waitFor();
    expect(await backgrounds()).toEqual(['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
    expect(await page.locator('button').evaluate((b) => getComputedStyle(b).backgroundColor)).toBe(
      'rgba(0, 0, 0, 0)',
    );
  });

  it('answers every message type, re-rendering before it answers', async () => {
    await openEmbed('?mood=sleepy&scale=2');
    const cases: [unknown, string, typeof DEFAULTS, [number, number]][] = [
      [
        { channel: CHANNEL, type: 'pet:identify' },
        'pet:ready',
        { ...DEFAULTS, mood: 'sleepy', scale: 2 },
        [300, 368],
      ],
      [
        { channel: CHANNEL, type: 'pet:patch-state', patch: { mood: 'happy', label: ' Hello ' } },
        'pet:state',
        { ...DEFAULTS, mood: 'happy', scale: 2, label: 'Hello' },
        [300, 368],
      ],
      [
        { channel: CHANNEL, type: 'pet:patch-state', patch: { activity: 'run' } },
        'pet:state',
        { ...DEFAULTS, mood: 'happy', scale: 2, label: 'Hello' },
        [300, 368],
      ],
      [
        { channel: CHANNEL, type: 'pet:set-state', state: { scale: 0.6, activity: 'talk' } },
        'pet:state',
        { ...DEFAULTS, scale: 0.6, activity: 'talk' },
        [90, 110],
      ],
      [
        { channel: CHANNEL, type: 'pet:patch-state', patch: 'nope' },
        'pet:state',
        { ...DEFAULTS, scale: 0.6, activity: 'talk' },
        [90, 110],
      ],
      [{ channel: CHANNEL, type: 'pet:reset' }, 'pet:state', DEFAULTS, [150, 184]],
    ];
    let seen = 1;
    for (const [message, type, state, size] of cases) {
      await send(message);
      const received = await waitForMessages(++seen);
      const answer = received.at(-1)!;
      expect(answer.data.type, JSON.stringify(message)).toBe(type);
      expect(answer.data.state).toEqual(state);
      expect(answer.button).toEqual(size);
    }
  });

  it('ignores other channels, messages without a type and unknown types', async () => {
    await openEmbed();
    for (const message of [
      { channel: '9orb.pet-canvas/v2', type: 'pet:reset' },
      { channel: CHANNEL },
      { channel: CHANNEL, type: 'pet:dance' },
      'pet:identify',
    ]) {
      const answers = await answersTo(message);
      expect(
        answers.map((a) => a.data.type),
        JSON.stringify(message),
      ).toEqual(['pet:ready']);
    }
  });

  it('answers nothing to play-sfx', async () => {
    await openEmbed('?sound=off');
    expect(
      (await answersTo({ channel: CHANNEL, type: 'pet:play-sfx' })).map((a) => a.data.type),
    ).toEqual(['pet:ready']);
    await send({ channel: CHANNEL, type: 'pet:patch-state', patch: { soundEnabled: true } });
    const received = await waitForMessages(3);
    expect(received.at(-1)!.data.state.soundEnabled).toBe(true);
    expect(
      (await answersTo({ channel: CHANNEL, type: 'pet:play-sfx' })).map((a) => a.data.type),
    ).toEqual(['pet:ready']);
  });

  it.each(['?sound=off', '?sound=on'])(
    'posts pet:clicked on a click and on Enter (%s)',
    async (query) => {
      const frame = await openEmbed(`${query}&label=tap`);
      const button = frame.getByRole('button', { name: '与九珠互动' });
      await button.click();
      await button.press('Enter');
      const received = await waitForMessages(3);
      expect(received.slice(1).map((r) => r.data.type)).toEqual(['pet:clicked', 'pet:clicked']);
      expect(received[1]!.data.state).toEqual({
        ...DEFAULTS,
        soundEnabled: query === '?sound=on',
        label: 'tap',
      });
    },
  );
});

describe('embed figure canvas', () => {
  it.each([1, 1.5, 2])('draws at a device pixel ratio of %d', async (ratio) => {
    const context = await browser().newContext({ deviceScaleFactor: ratio });
    const embed = await context.newPage();
    await embed.goto(`${baseUrl}/embed/9orb/?particles=0`);
    const canvas = embed.locator('canvas');
    await embed.waitForFunction(() => {
      const c = document.querySelector('canvas')!;
      const data = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
      return data.some((value, i) => i % 4 === 3 && value > 0);
    });
    expect(await canvas.evaluate((c: HTMLCanvasElement) => [c.width, c.height])).toEqual([
      Math.round(150 * ratio),
      Math.round(184 * ratio),
    ]);
    const box = (await canvas.boundingBox())!;
    expect([box.width, box.height]).toEqual([150, 184]);
    expect(await canvas.getAttribute('aria-hidden')).toBe('true');
    await context.close();
  });

  it('sizes its backing store again when the pixel ratio changes', async () => {
    const embed = await browser().newPage();
    await embed.goto(`${baseUrl}/embed/9orb/`);
    const size = () =>
      embed.locator('canvas').evaluate((c: HTMLCanvasElement) => [c.width, c.height]);
    expect(await size()).toEqual([150, 184]);
    const cdp = await embed.context().newCDPSession(embed);
    await cdp.send('Emulation.setDeviceMetricsOverride', {
      width: 800,
      height: 600,
      deviceScaleFactor: 2,
      mobile: false,
    });
    await embed.waitForFunction(() => document.querySelector('canvas')!.width === 300);
    expect(await size()).toEqual([300, 368]);
    await embed.close();
  });
});
