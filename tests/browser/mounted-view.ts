// One panel view mounted alone on a harness page, in a body of the panel's size, with the
// harness's scripted collaborators (see harness/); real time, unlike panel-view-page.ts.
import type { Browser, Page } from 'playwright-core';

interface CallRecord {
  index: number;
  op: string;
  settled: boolean;
}
type HarnessView = Record<string, (argument?: unknown) => unknown> & {
  calls: { list(): CallRecord[]; answer(index: number, outcome: unknown): void };
};
type HarnessWindow = Window & {
  harnessReady?: boolean;
  harness: Record<string, (target: Element, props?: unknown) => HarnessView>;
  view: HarnessView;
};

export type MountName =
  'mountSignInView' | 'mountPetListView' | 'mountChatView' | 'mountLocalModeView';

/** A new page holding the view that `mountName` mounts with `props`. */
export async function mountView(
  browser: Browser,
  baseUrl: string,
  mountName: MountName,
  props?: unknown,
): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 380, height: 520 } });
  await page.goto(`${baseUrl}/__harness/index.html`);
  await page.waitForFunction(() => (window as unknown as HarnessWindow).harnessReady);
  await page.evaluate(
    ([name, p]) => {
      const w = window as unknown as HarnessWindow;
      const body = document.createElement('div');
      body.style.cssText = 'width:380px;height:475px;display:flex;flex-direction:column';
      document.body.replaceChildren(body);
      w.view = w.harness[name]!(body, p);
    },
    [mountName, props] as const,
  );
  return page;
}

/** Calls one of the mounted view's test controls (`reply`, `fail`, `openCheck`, …). */
export function viewCall(page: Page, name: string, argument?: unknown): Promise<unknown> {
  return page.evaluate(([n, a]) => (window as unknown as HarnessWindow).view[n]!(a), [
    name,
    argument,
  ] as const);
}

/** Answers the oldest unanswered scripted call of `op` once there is one. */
export async function answer(page: Page, op: string, outcome: object): Promise<void> {
  await page.waitForFunction(
    (o) =>
      (window as unknown as HarnessWindow).view.calls.list().some((c) => c.op === o && !c.settled),
    op,
  );
  await page.evaluate(
    ([o, given]) => {
      const { calls } = (window as unknown as HarnessWindow).view;
      const call = calls.list().find((c) => c.op === o && !c.settled)!;
      calls.answer(call.index, given);
    },
    [op, outcome] as const,
  );
}

/** The scripted calls so far, by operation. */
export function scriptedCalls(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    (window as unknown as HarnessWindow).view.calls.list().map((c) => c.op),
  );
}
