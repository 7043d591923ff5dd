import type { Browser, Page } from 'playwright-core';
import { afterAll, expect } from 'vitest';
import type { CallRecord, Outcome } from './harness/scripted-calls';

// One page per test file that holds one panel view at a time, in a panel body of the panel
// window's size, mounted through the harness with scripted collaborators (see
// harness/scripted-calls.ts). Time in the page is Playwright's fake clock, paused: only
// `page.clock.runFor` moves it.

type MountName = 'mountSignInView' | 'mountPetListView';

interface HarnessWindow {
  harness: Record<MountName, (target: Element, options?: unknown) => unknown>;
  view?: {
    calls: { list(): CallRecord[]; answer(index: number, outcome: Outcome): void };
    destroy(): void;
  };
}

export interface ViewPage {
  page: Page;
  calls(): Promise<CallRecord[]>;
  /** The oldest unanswered call of `op`, once there is one. */
  waiting(op: string): Promise<CallRecord>;
  answer(index: number, outcome: Outcome): Promise<void>;
  /** Returns once the page has run every reaction to what came before. */
  settled(): Promise<void>;
  /** Removes the view. */
  destroy(): Promise<void>;
}

const PANEL_PAGE_STYLE = `
  *, *::before, *::after { box-sizing: border-box; }
  body { font-family: -apple-system, 'PingFang SC', 'Microsoft YaHei', sans-serif; }
  #panel-body { width: 380px; height: 475px; display: flex; flex-direction: column; overflow: hidden; }`;

/** Mounts a new view with `options` for every call, in place of the previous one. */
export function useViewPage(
  browser: () => Browser,
  baseUrl: string,
  mountName: MountName,
): (options?: unknown) => Promise<ViewPage> {
  let page: Page | undefined;
  const errors: string[] = [];

  async function openPage(): Promise<Page> {
    const opened = await browser().newPage({ viewport: { width: 380, height: 520 } });
    opened.on('pageerror', (error) => errors.push(error.message));
    await opened.clock.install({ time: new Date('2026-12-15T12:00:00Z') });
    await opened.goto(`${baseUrl}/__harness/index.html`);
    await opened.clock.pauseAt(new Date('2026-12-15T12:00:10Z'));
    // The panel window's page: border-box sizing, the panel's fonts.
    await opened.addStyleTag({ content: PANEL_PAGE_STYLE });
    return opened;
  }

  afterAll(async () => {
    await page?.close();
  });

  return async (options) => {
    page ??= await openPage();
    errors.length = 0;
    await page.evaluate(
      ([name, opts]) => {
        const w = window as unknown as HarnessWindow;
        w.view?.destroy();
        document.getElementById('panel-body')?.remove();
        const body = document.createElement('div');
        body.id = 'panel-body';
        document.body.append(body);
        w.view = w.harness[name as MountName](body, opts) as HarnessWindow['view'];
      },
      [mountName, options] as const,
    );
    return viewPage(page, errors);
  };
}

function viewPage(page: Page, errors: string[]): ViewPage {
  const calls = () => page.evaluate(() => (window as unknown as HarnessWindow).view!.calls.list());
  const settled = async () => {
    // A message round trip runs after every pending reaction; the fake clock leaves it alone.
    await page.evaluate(
      () =>
        new Promise<void>((done) => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => done();
          channel.port2.postMessage(null);
        }),
    );
    expect(errors).toEqual([]);
  };
  return {
    page,
    calls,
    settled,
    async waiting(op) {
      let found: CallRecord | undefined;
      await expect
        .poll(async () => {
          found = (await calls()).find((call) => call.op === op && !call.settled);
          return found !== undefined;
        })
        .toBe(true);
      return found!;
    },
    async answer(index, outcome) {
      await page.evaluate(
        ([i, o]) => (window as unknown as HarnessWindow).view!.calls.answer(i, o),
        [index, outcome] as const,
      );
      await settled();
    },
    async destroy() {
      await page.evaluate(() => (window as unknown as HarnessWindow).view!.destroy());
      await settled();
    },
  };
}
