import { describe, expect, it, vi } from 'vitest';
import { handlePress, placeWindow, requestTransparency, type PetWindowDeps } from './pet-window';

interface Setup {
  saved?: string;
  monitor?: { width: number; height: number } | null;
  ratio?: number;
  positions?: { x: number; y: number }[];
  dragFails?: boolean;
  toggleFails?: boolean;
  moveFails?: boolean;
  storageFails?: boolean;
  logFails?: boolean;
}

/** Fake host operations that record what the page asked for. */
function fakeDeps(setup: Setup = {}) {
  const stored = new Map<string, string>();
  if (setup.saved !== undefined) stored.set('vantrel_pet_pos', setup.saved);
  const positions = [...(setup.positions ?? [])];
  const calls: string[] = [];
  const logs: string[] = [];
  const deps: PetWindowDeps = {
    setBackgroundColor: vi.fn(() => Promise.reject(new Error('not allowed'))),
    currentMonitor: async () =>
      setup.monitor === null ? null : { size: setup.monitor ?? { width: 1920, height: 1080 } },
    outerPosition: async () => {
      const next = positions.shift();
      if (!next) throw new Error('no position');
      return next;
    },
    startDragging: async (x, y) => {
      calls.push(`drag ${x},${y}`);
      if (setup.dragFails) throw new Error('no drag');
    },
    invoke: async (command, args) => {
      calls.push(args ? `${command} ${JSON.stringify(args)}` : command);
      if (command === 'toggle_panel' && setup.toggleFails) throw new Error('refused');
      if (command === 'move_pet_window' && setup.moveFails) throw new Error('refused');
    },
    storage: {
      getItem: (key) => stored.get(key) ?? null,
      setItem: (key, value) => {
        if (setup.storageFails) throw new DOMException('quota exceeded', 'QuotaExceededError');
        stored.set(key, value);
      },
    },
    sfx: { prime: () => calls.push('prime'), play: () => calls.push('play') },
    pixelRatio: () => setup.ratio ?? 1,
    log: {
      log: (...args: unknown[]) => {
        if (setup.logFails) throw new Error('console gone');
        logs.push(args.join(' '));
      },
      error: (...args: unknown[]) => void logs.push(`ERROR ${args.map(String).join(' ')}`),
    },
  };
  return { deps, calls, logs, stored };
}

const press = (button = 0) => ({ button, screenX: 900, screenY: 850 });

describe('placeWindow', () => {
  it.each<[string, Setup, string[]]>([
    [
      'first start at ratio 1.5',
      { monitor: { width: 2880, height: 1620 }, ratio: 1.5 },
      ['move_pet_window {"x":880,"y":800}'],
    ],
    [
      'a saved position',
      { saved: '{"x":1500,"y":1200}', ratio: 1.5 },
      ['move_pet_window {"x":1000,"y":800}'],
    ],
    [
      'a saved position off every monitor',
      { saved: '{"x":-5000,"y":9000}' },
      ['move_pet_window {"x":-5000,"y":9000}'],
    ],
    [
      'a broken saved position',
      { saved: '{"x":', monitor: { width: 1920, height: 1080 } },
      ['move_pet_window {"x":880,"y":800}'],
    ],
    ['no monitor', { monitor: null }, []],
    [
      'no pixel ratio',
      { ratio: 0, monitor: { width: 1920, height: 1080 } },
      ['move_pet_window {"x":880,"y":800}'],
    ],
  ])('%s', async (_name, setup, expected) => {
    const { deps, calls } = fakeDeps(setup);
    await placeWindow(deps);
    expect(calls).toEqual(expected);
  });

  it('ignores a refused move and a refused background colour', async () => {
    const { deps } = fakeDeps({ moveFails: true });
    await expect(requestTransparency(deps)).resolves.toBeUndefined();
    expect(deps.setBackgroundColor).toHaveBeenCalledWith([0, 0, 0, 0]);
    await expect(placeWindow(deps)).resolves.toBeUndefined();
  });
});

describe('handlePress', () => {
  it('treats a move of 2 pixels as a click: sound, then toggle_panel', async () => {
    const { deps, calls, logs, stored } = fakeDeps({
      positions: [
        { x: 10, y: 20 },
        { x: 12, y: 22 },
      ],
    });
    await handlePress(deps, press());
    expect(calls).toEqual(['prime', 'drag 900,850', 'play', 'toggle_panel']);
    expect(logs).toEqual([
      '[pet] mousedown button=0',
      '[pet] before pos=10,20',
      '[pet] after drag: moved=false pos=12,22',
      '[pet] click detected, invoking toggle_panel',
      '[pet] toggle_panel ok',
    ]);
    expect(stored.has('vantrel_pet_pos')).toBe(false);
  });

  it('treats a move of 3 pixels as a drag: only saves the position', async () => {
    const { deps, calls, logs, stored } = fakeDeps({
      positions: [
        { x: 10, y: 20 },
        { x: 13, y: 20 },
      ],
    });
    await handlePress(deps, press());
    expect(calls).toEqual(['prime', 'drag 900,850']);
    expect(logs.at(-1)).toBe('[pet] after drag: moved=true pos=13,20');
    expect(stored.get('vantrel_pet_pos')).toBe('{"x":13,"y":20}');
  });

  it('only logs a press of another button', async () => {
    const { deps, calls, logs } = fakeDeps();
    await handlePress(deps, press(2));
    expect(calls).toEqual([]);
    expect(logs).toEqual(['[pet] mousedown button=2']);
  });

  it.each<[string, Setup]>([
    ['the position cannot be read', { positions: [] }],
    [
      'the drag fails',
      {
        positions: [
          { x: 1, y: 1 },
          { x: 1, y: 1 },
        ],
        dragFails: true,
      },
    ],
    ['the position after the drag cannot be read', { positions: [{ x: 1, y: 1 }] }],
  ])('drops the press silently when %s', async (_name, setup) => {
    const { deps, calls, stored } = fakeDeps(setup);
    await handlePress(deps, press());
    expect(calls.filter((c) => c !== 'prime' && !c.startsWith('drag'))).toEqual([]);
    expect(stored.size).toBe(0);
  });

  it('logs a failed toggle_panel at error level', async () => {
    const { deps, logs } = fakeDeps({
      positions: [
        { x: 0, y: 0 },
        { x: 0, y: 0 },
      ],
      toggleFails: true,
    });
    await handlePress(deps, press());
    expect(logs.at(-1)).toBe('ERROR [pet] toggle_panel error: Error: refused');
  });

  it('logs a position that cannot be saved instead of failing the press', async () => {
    const { deps, logs, stored } = fakeDeps({
      positions: [
        { x: 0, y: 0 },
        { x: 40, y: 0 },
      ],
      storageFails: true,
    });
    await expect(handlePress(deps, press())).resolves.toBeUndefined();
    expect(stored.size).toBe(0);
    expect(logs.at(-1)).toBe(
      'ERROR [pet] saving the position failed: QuotaExceededError: quota exceeded',
    );
  });

  it('never rejects, whatever fails on the way', async () => {
    const { deps, logs } = fakeDeps({ logFails: true });
    await expect(handlePress(deps, press())).resolves.toBeUndefined();
    expect(logs).toEqual(['ERROR [pet] press failed: Error: console gone']);
  });
});
