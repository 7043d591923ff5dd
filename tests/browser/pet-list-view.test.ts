import { describe, expect, inject, it } from 'vitest';
import { useBrowser } from './browser';
import type { PetListOptions } from './harness/pet-list-view';
import { useViewPage, type ViewPage } from './panel-view-page';

const browser = useBrowser();
const baseUrl = inject('baseUrl');
const mountList = useViewPage(browser, baseUrl, 'mountPetListView') as (
  options: PetListOptions,
) => Promise<ViewPage>;

const jellyfish = {
  id: 'p1',
  name: '九珠',
  appearance: { emoji: '🪼', pet_type: '水母', color: '#92ecff' },
  level: 3,
};
const crab = { id: 2, name: '小蟹', appearance: { emoji: '🦀', pet_type: '螃蟹' } };

const SELECT = { title: '选择要一起生活的宠物', footerLabel: '+ 去官网再领养一个' };
const ADOPT = {
  title: '选择要领养的宠物',
  emptyText: '暂无可领养宠物',
  footerLabel: '重新扫码',
  withFooterAction: true,
};

function screen(v: ViewPage) {
  return v.page.evaluate(() => {
    const text = (selector: string) => document.querySelector(selector)?.textContent ?? null;
    return {
      heading: text('h2'),
      rows: [...document.querySelectorAll('button.row')].map((row) =>
        [...row.children].map((part) => part.textContent),
      ),
      empty: text('.empty'),
      footer: text('button.footer'),
    };
  });
}

async function click(v: ViewPage, name: string): Promise<void> {
  await v.page.getByRole('button', { name }).click();
  await v.settled();
}

describe('pet list view', () => {
  it('lists the pets in order and opens the adoption page from the select footer', async () => {
    const v = await mountList({ ...SELECT, pets: [jellyfish, crab] });
    expect(await screen(v)).toEqual({
      heading: '选择要一起生活的宠物',
      rows: [
        ['🪼', '九珠', '水母'],
        ['🦀', '小蟹', '螃蟹'],
      ],
      empty: null,
      footer: '+ 去官网再领养一个',
    });

    await click(v, '+ 去官网再领养一个');
    const adoptionPageUrl = await v.page.evaluate(
      () => (window as unknown as { view: { adoptionPageUrl: string } }).view.adoptionPageUrl,
    );
    expect(new URL(adoptionPageUrl).pathname).toBe('/adopt');
    const open = await v.waiting('openUrl');
    expect(open.args).toEqual([adoptionPageUrl]);
    // A browser that cannot be opened leaves the list as it is.
    await v.answer(open.index, { error: 'no browser' });
    expect((await screen(v)).rows).toHaveLength(2);
    expect((await v.calls()).map((call) => call.op)).toEqual(['openUrl']);
  });

  it.each<[string, Partial<PetListOptions>, object, string | null]>([
    [
      'the select variant',
      SELECT,
      { heading: '选择要一起生活的宠物', empty: '暂无可选宠物', footer: '+ 去官网再领养一个' },
      'openUrl',
    ],
    [
      'the adopt variant',
      ADOPT,
      { heading: '选择要领养的宠物', empty: '暂无可领养宠物', footer: '重新扫码' },
      'onFooter',
    ],
    [
      'the adopt variant after Google',
      { ...ADOPT, footerLabel: '重新登录' },
      { heading: '选择要领养的宠物', empty: '暂无可领养宠物', footer: '重新登录' },
      'onFooter',
    ],
    [
      'no footer label',
      { title: 't' },
      { heading: 't', empty: '暂无可选宠物', footer: null },
      null,
    ],
    [
      'an empty footer label',
      { title: 't', footerLabel: '' },
      { heading: 't', empty: '暂无可选宠物', footer: null },
      null,
    ],
  ])('shows an empty list in %s', async (_name, options, shown, footerCall) => {
    const v = await mountList({ title: '', ...options, pets: [] });
    expect(await screen(v)).toEqual({ rows: [], ...shown });
    if (footerCall) {
      await click(v, (shown as { footer: string }).footer);
      expect((await v.calls()).map((call) => call.op)).toEqual([footerCall]);
    }
  });

  it('ignores clicks while a choice is carried out and takes them again after it failed', async () => {
    const v = await mountList({ ...ADOPT, pets: [jellyfish, crab] });
    await click(v, '九珠');
    await click(v, '小蟹');
    await click(v, '九珠');
    const choice = await v.waiting('onSelect');
    expect(choice.args).toEqual([jellyfish]);
    expect(await v.calls()).toHaveLength(1);

    await v.answer(choice.index, { error: 'pet_adopt failed' });
    expect((await screen(v)).rows).toHaveLength(2);
    await click(v, '小蟹');
    expect((await v.calls()).map((call) => call.args)).toEqual([[jellyfish], [crab]]);
  });

  it('shows an empty type for a pet without pet_type or appearance and still hands over the record', async () => {
    const odd = [
      { id: 'a', name: '无类型', appearance: { emoji: '🐙' } },
      { id: 'b', name: '无外观' },
    ];
    const v = await mountList({ ...SELECT, pets: odd as never });
    expect((await screen(v)).rows).toEqual([
      ['🐙', '无类型', ''],
      ['', '无外观', ''],
    ]);
    await click(v, '无外观');
    expect((await v.waiting('onSelect')).args).toEqual([odd[1]]);
  });

  it('draws the heading, the rows, the empty box and the footer as specified', async () => {
    const style = (v: ViewPage, selector: string, properties: string[]) =>
      v.page.evaluate(
        ([s, p]) => {
          const element = document.querySelector(s)!;
          const computed = getComputedStyle(element);
          const box = element.getBoundingClientRect();
          return {
            ...Object.fromEntries(p.map((name) => [name, computed.getPropertyValue(name)])),
            x: box.x,
            y: box.y,
            width: box.width,
          };
        },
        [selector, properties] as const,
      );
    const v = await mountList({ ...SELECT, pets: [jellyfish, crab] });
    expect(await style(v, 'h2', ['font-size', 'color', 'margin'])).toMatchObject({
      'font-size': '16px',
      color: 'rgb(26, 26, 26)',
      margin: '0px',
      y: 24,
    });
    const row = {
      'border-top': '1px solid rgb(238, 238, 238)',
      'border-radius': '12px',
      'background-color': 'rgb(250, 250, 250)',
      padding: '12px 16px',
      'column-gap': '12px',
      'text-align': 'left',
      x: 24,
      width: 380 - 48,
    };
    expect(
      await style(
        v,
        'button.row',
        Object.keys(row).filter((k) => k.includes('-') || k === 'padding'),
      ),
    ).toMatchObject(row);
    expect(await style(v, '.emoji', ['font-size'])).toMatchObject({ 'font-size': '28px' });
    expect(await style(v, '.name', ['font-size', 'font-weight', 'color'])).toMatchObject({
      'font-size': '15px',
      'font-weight': '500',
      color: 'rgb(26, 26, 26)',
    });
    expect(await style(v, '.type', ['font-size', 'color'])).toMatchObject({
      'font-size': '11px',
      color: 'rgb(153, 153, 153)',
    });
    expect(
      await style(v, 'button.footer', [
        'border-top',
        'border-radius',
        'color',
        'font-size',
        'padding',
      ]),
    ).toMatchObject({
      'border-top': '1px dashed rgb(7, 193, 96)',
      'border-radius': '8px',
      color: 'rgb(7, 193, 96)',
      'font-size': '13px',
      padding: '8px 20px',
      width: 380 - 48,
    });
    const [first, second] = await v.page
      .locator('button.row')
      .evaluateAll((rows) => rows.map((r) => r.getBoundingClientRect()));
    expect(second.y - (first.y + first.height)).toBe(8);

    await v.page.locator('button.row').first().hover();
    await expect
      .poll(() => style(v, 'button.row', ['background-color', 'border-top-color']))
      .toMatchObject({
        'background-color': 'rgb(240, 249, 255)',
        'border-top-color': 'rgb(135, 206, 235)',
      });

    const empty = await mountList({ ...SELECT, pets: [] });
    expect(
      await style(empty, '.empty', [
        'border-top',
        'border-radius',
        'background-color',
        'font-size',
        'color',
        'text-align',
        'padding',
      ]),
    ).toMatchObject({
      'border-top': '1px dashed rgb(229, 231, 235)',
      'border-radius': '12px',
      'background-color': 'rgb(250, 250, 250)',
      'font-size': '13px',
      color: 'rgb(153, 153, 153)',
      'text-align': 'center',
      padding: '18px 16px',
    });
  });
});
