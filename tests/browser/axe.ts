// axe-core in a page under test: the WCAG 2.0, 2.1 and 2.2 A and AA rules, in each of the
// colour modes a user can ask for.
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';

const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const WCAG_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];

/** Each broken rule's id with the elements that break it (axe's selectors). */
export type Violations = Record<string, string[]>;

interface AxeWindow {
  axe?: {
    run(
      context: Document,
      options: object,
    ): Promise<{ violations: { id: string; nodes: { target: unknown[] }[] }[] }>;
  };
}

/** Runs axe over the whole page as it is now. */
export async function axeViolations(page: Page): Promise<Violations> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: axeScript });
  const found = await page.evaluate(async (tags) => {
    const result = await (window as unknown as AxeWindow).axe!.run(document, {
      runOnly: { type: 'tag', values: tags },
      resultTypes: ['violations'],
    });
    return result.violations.map((v) => [v.id, v.nodes.map((n) => n.target.join(' '))] as const);
  }, WCAG_TAGS);
  return Object.fromEntries(found);
}

/** The colour modes: the default look, more contrast asked for, and forced (system) colours. */
export const COLOUR_MODES = {
  default: { contrast: 'no-preference', forcedColors: 'none' },
  more: { contrast: 'more', forcedColors: 'none' },
  forced: { contrast: 'no-preference', forcedColors: 'active' },
} as const;

/** axe's findings over the page in each colour mode; the page is left in the default mode. */
export async function violationsByMode(
  page: Page,
): Promise<Record<keyof typeof COLOUR_MODES, Violations>> {
  const found = {} as Record<keyof typeof COLOUR_MODES, Violations>;
  for (const [mode, media] of Object.entries(COLOUR_MODES)) {
    await page.emulateMedia(media);
    // Colours that change with the mode may fade over a moment: measure where they end.
    await page.evaluate(() =>
      Promise.all(
        document
          .getAnimations()
          .filter((animation) => animation instanceof CSSTransition)
          .map((animation) => animation.finished.catch(() => undefined)),
      ),
    );
    found[mode as keyof typeof COLOUR_MODES] = await axeViolations(page);
  }
  await page.emulateMedia(COLOUR_MODES.default);
  return found;
}
