// The panel of the real program by keyboard alone, and what a screen reader is told about it:
// WebKitGTK's accessibility tree read over AT-SPI (read-accessibility.py) on the session's own
// accessibility bus, which D-Bus starts on the program's first request.
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { launchChromium } from '../browser/support.mjs';
import { approveSignIn, PetService } from '../pet-service';
import {
  Pet,
  bothWindows,
  geometry,
  isViewable,
  makeHome,
  root,
  sleep,
  waitUntil,
  x,
} from './harness';

/** The cloud endpoint the program was built with (the default build's unless told otherwise). */
const CLOUD_PORT = Number(process.env.VANTREL_TEST_CLOUD_PORT ?? 18790);
const artifacts = join(root, 'build/test-artifacts/desktop');
const reader = join(import.meta.dirname, 'read-accessibility.py');
const home = makeHome();
const opened = join(home.path, 'opened.txt');
let service: PetService;
let browser: Browser;
let running: Pet | undefined;

/** A stand-in default browser that records the pages it is asked to open. */
function installRecordingBrowser(): void {
  const script = join(home.path, 'recording-browser');
  writeFileSync(script, `#!/bin/sh\necho "$1" >> '${opened}'\n`, { mode: 0o755 });
  mkdirSync(join(home.path, 'data/applications'), { recursive: true });
  writeFileSync(
    join(home.path, 'data/applications/recording-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recording browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  mkdirSync(join(home.path, 'config'), { recursive: true });
  writeFileSync(
    join(home.path, 'config/mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=recording-browser.desktop\nx-scheme-handler/http=recording-browser.desktop\n',
  );
}

beforeAll(async () => {
  mkdirSync(artifacts, { recursive: true });
  installRecordingBrowser();
  service = await PetService.start('serve', CLOUD_PORT, [], join(home.path, 'service'));
  browser = await launchChromium();
});

afterAll(async () => {
  await running?.stop();
  await browser?.close();
  await service?.stop();
  home.remove();
});

interface Accessible {
  depth: number;
  role: string;
  name: string;
  text?: string;
  states?: string[];
}

/** The panel window's accessible objects as the reader prints them; null while it is not shown. */
async function panelTree(pid: number): Promise<Accessible[] | null> {
  const { stdout } = await promisify(execFile)(
    '/usr/bin/python3',
    [reader, String(pid), 'vantrel'],
    {
      timeout: 20_000,
    },
  ).catch((error: { stdout?: string }) => ({ stdout: error.stdout ?? 'null' }));
  return JSON.parse(stdout) as Accessible[] | null;
}

/** The objects inside the first one of `role` (and `name`), without it. */
function inside(tree: Accessible[], role: string, name?: string): Accessible[] {
  const at = tree.findIndex((a) => a.role === role && (name === undefined || a.name === name));
  if (at < 0) return [];
  const end = tree.findIndex((a, i) => i > at && a.depth <= tree[at]!.depth);
  return tree.slice(at + 1, end < 0 ? undefined : end);
}

/** The first object of `role` and `name`, with the states it has. */
function find(tree: Accessible[], role: string, name: string): Accessible & { states: string[] } {
  const found = tree.find((a) => a.role === role && a.name === name);
  expect(found, `${role} "${name}" in\n${outline(tree)}`).toBeDefined();
  return { states: [], ...found! };
}

/** The tree as an indented outline, kept beside the other artifacts for whoever looks. */
function outline(tree: Accessible[]): string {
  return tree
    .map((a) => {
      const text = a.text ? ` [${a.text}]` : '';
      const states = a.states ? ` {${a.states.join(', ')}}` : '';
      return `${'  '.repeat(a.depth)}${a.role} "${a.name}"${text}${states}`;
    })
    .join('\n');
}

function keep(name: string, tree: Accessible[]): void {
  writeFileSync(join(artifacts, `keyboard-${name}.txt`), `${outline(tree)}\n`);
}

/** The chat's messages as the log holds them, once there are `count` of them, none empty. */
async function logMessages(pid: number, count: number): Promise<string[]> {
  return waitUntil(
    `${count} messages in the log`,
    async () => {
      const messages = inside((await panelTree(pid)) ?? [], 'log', '聊天记录')
        .filter((a) => a.role === 'section')
        .map((a) => a.text ?? '');
      return messages.length === count && messages.every((m) => m !== '') && messages;
    },
    30_000,
  );
}

/** Presses keys one by one, as a person would. */
const press = (...keys: string[]) => x('xdotool', 'key', '--delay', '150', ...keys);

describe('the panel by keyboard', () => {
  test('signs in with Google, picks a pet, chats twice and closes with Escape', async () => {
    // The accessibility bridge on: the harness turns it off for every other test.
    const pet = Pet.start(home.path, { NO_AT_BRIDGE: undefined });
    running = pet;
    await pet.waitForLine(/\[panel\] listener registered/);
    const ids = await bothWindows(pet.pid);
    const place = await waitUntil('first placement', async () => {
      const at = await geometry(ids.pet);
      return at.y === 800 && at;
    });

    // No window manager's keys reach the pet window (it stays out of the window cycle): a click
    // on it opens the panel, the one use of the mouse.
    await x('xdotool', 'mousemove', String(place.x + 80), String(place.y + 100));
    await sleep(150);
    await x('xdotool', 'click', '1');
    await waitUntil('panel shown', () => isViewable(ids.panel));
    await waitUntil(
      'panel focused',
      async () => (await x('xdotool', 'getactivewindow')) === ids.panel,
    );
    await pet.waitForLine(/\[panel\] view: qr/);

    // Sign-in: the focus on the chosen tab of a named tab list; the panel named by its tab.
    const signIn = await waitUntil(
      'the QR code on the accessibility bus',
      async () => {
        const tree = await panelTree(pet.pid);
        return tree?.some((a) => a.role === 'image' && a.name === '微信扫码') && tree;
      },
      30_000,
    );
    keep('sign-in', signIn);
    expect(find(signIn, 'page tab list', '登录方式')).toBeDefined();
    expect(find(signIn, 'page tab', '微信登录').states).toEqual(['focused', 'selected']);
    expect(find(signIn, 'page tab', 'Google 登录').states).toEqual([]);
    expect(inside(signIn, 'scroll pane', '微信登录').map((a) => a.role)).toContain('image');
    expect(find(signIn, 'push button', '关闭')).toBeDefined();

    // → chooses the Google tab, Tab reaches its button, Enter hands the page to the browser.
    await press('Right', 'Tab', 'Return');
    const consent = await waitUntil('the browser asked to open a page', () =>
      existsSync(opened) ? readFileSync(opened, 'utf8').trim() : undefined,
    );
    expect(consent).toMatch(new RegExp(`^http://127\\.0\\.0\\.1:${CLOUD_PORT}/signin/google/`));
    const waiting = await waitUntil('the waiting text', async () => {
      const tree = await panelTree(pet.pid);
      return tree?.some((a) => a.role === 'status bar') && tree;
    });
    keep('google', waiting);
    expect(find(waiting, 'page tab', 'Google 登录').states).toEqual(['selected']);
    expect(find(waiting, 'page tab', '微信登录').states).toEqual([]);
    expect(inside(waiting, 'status bar').map((a) => a.text)).toEqual([
      '已在浏览器打开 Google 登录',
      '登录成功后自动返回',
    ]);
    expect(find(waiting, 'push button', '取消').states).toEqual(['focused']);

    // Approved in the browser: Lin's pets, the focus on the list's heading.
    await approveSignIn(browser, consent, 'acct-lin');
    await pet.waitForLine(/\[panel\] view: select/, 20_000);
    const list = await waitUntil('the list focused', async () => {
      const tree = await panelTree(pet.pid);
      return tree?.some((a) => a.role === 'heading' && a.states?.includes('focused')) && tree;
    });
    keep('list', list);
    expect(find(list, 'heading', '选择要一起生活的宠物').states).toEqual(['focused']);

    // Tab to the second pet, space picks it: the chat, its text box focused.
    await press('Tab', 'Tab');
    const picked = await waitUntil('the second pet focused', async () => {
      const tree = await panelTree(pet.pid);
      return tree?.some((a) => a.role === 'push button' && a.states?.includes('focused')) && tree;
    });
    expect(picked.filter((a) => a.role === 'push button').map((a) => a.states ?? [])).toEqual([
      [],
      [],
      ['focused'],
      [],
      [],
    ]);
    await press('space');
    await pet.waitForLine(/\[panel\] view: chat/, 20_000);
    await waitUntil('the text box focused', async () => {
      const tree = await panelTree(pet.pid);
      return tree && find(tree, 'entry', '发给宠物的消息').states.includes('focused');
    });

    // Two messages in a row: the second is typed as soon as the first reply is in.
    await x('xdotool', 'type', '--delay', '60', 'hello jellyfish');
    await press('Return');
    const first = await logMessages(pet.pid, 2);
    await x('xdotool', 'type', '--delay', '60', 'how are you');
    await press('Return');
    const both = await logMessages(pet.pid, 4);
    expect(both).toEqual(['hello jellyfish', first[1], 'how are you', expect.any(String)]);
    const chat = (await panelTree(pet.pid))!;
    keep('chat', chat);
    await x('import', '-window', ids.panel, join(artifacts, 'keyboard-chat.png'));
    expect(find(chat, 'entry', '发给宠物的消息').states).toEqual(['focused']);
    for (const name of ['退出', '关闭', '戳一下', '发送']) find(chat, 'push button', name);

    // Escape closes the panel as "✕" does.
    await press('Escape');
    await waitUntil('panel hidden', async () => !(await isViewable(ids.panel)));
  });
});
