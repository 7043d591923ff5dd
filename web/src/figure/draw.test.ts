import { describe, expect, it } from 'vitest';
import { drawFrame, type FrameParams } from './draw';
import { FrameCache } from './frame-cache';

type Call = [string, ...unknown[]];

/** A 2D context that records every call and property write. */
function recorder(): { ctx: CanvasRenderingContext2D; calls: Call[] } {
  const calls: Call[] = [];
  const gradient = { addColorStop: (...args: unknown[]) => calls.push(['addColorStop', ...args]) };
  const ctx = new Proxy(
    {},
    {
      get:
        (_target, name: string) =>
        (...args: unknown[]) => {
          calls.push([name, ...args]);
          if (name === 'getImageData') {
            const [, , width, height] = args as number[];
            return { data: new Uint8ClampedArray(width! * height! * 4) };
          }
          return gradient;
        },
      set: (_target, name: string, value: unknown) => {
        calls.push([`=${name}`, value]);
        return true;
      },
    },
  );
  return { ctx: ctx as CanvasRenderingContext2D, calls };
}

/** Surfaces for a cache that record as well: the halo and the particles' glows become sprites. */
const recordingSurface = (width: number, height: number) => ({
  canvas: { width, height } as HTMLCanvasElement,
  ctx: recorder().ctx,
});

const frame = (over: Partial<FrameParams> = {}): FrameParams => ({
  activity: 'idle',
  mood: 'neutral',
  accentColor: '#92ecff',
  ambientParticles: true,
  t: 12.5,
  pixelRatio: 2,
  tilt: 0.1,
  swayBoost: 0,
  ...over,
});

/** Names the painting operations in order: what was filled or stroked. */
function paintOrder(calls: Call[]): string[] {
  const order: string[] = [];
  let last = '';
  let beziers = 0;
  let curves = 0;
  for (const [name, ...args] of calls) {
    if (name === 'beginPath') beziers = curves = 0;
    if (name === 'arc') last = 'particle';
    if (name === 'ellipse') last = `ellipse ${args.slice(0, 4).join(',')}`;
    if (name === 'quadraticCurveTo') last = ++curves > 1 ? `${curves} curves` : 'curve';
    if (name === 'bezierCurveTo') last = `path${++beziers}`;
    if (name === 'fill' || name === 'stroke') order.push(`${name} ${last}`);
  }
  return order;
}

/** The calls with gradients as a marker. */
const plain = (calls: Call[]) =>
  calls.map((call) => call.map((arg) => (typeof arg === 'object' ? 'gradient' : arg)));

describe('drawFrame', () => {
  it('paints particles, halo, oral arms, tentacles, then the bell', () => {
    const { ctx, calls } = recorder();
    drawFrame(ctx, frame());
    expect(calls[0]).toEqual(['setTransform', 2, 0, 0, 2, 0, 0]);
    expect(calls[1]).toEqual(['clearRect', 0, 0, 150, 184]);

    const limb = ['stroke path6', 'stroke path6'];
    expect(paintOrder(calls)).toEqual([
      ...Array(10).fill('fill particle'),
      'fill ellipse 0,10,54,70',
      ...Array(4 + 7)
        .fill(limb)
        .flat(),
      'fill path3',
      'stroke path3',
      'stroke path3',
      ...Array(9).fill('stroke curve'),
      'fill ellipse 0,12,20,11',
      'fill ellipse 0,11,34,10',
      'stroke ellipse 0,6,36,8.5',
      'fill ellipse -11,-25,17,7',
      'stroke 9 curves',
    ]);
  });

  it('moves the body to its float position and rotates it by the tilt', () => {
    const { ctx, calls } = recorder();
    drawFrame(ctx, frame({ ambientParticles: false, t: 0, tilt: -0.2 }));
    const dx = Math.sin(1.2) * 2.4;
    const dy = Math.cos(0.8) * 5.8;
    const body = calls.filter(([name]) => name === 'setTransform')[1].slice(1) as number[];
    // Scaled by the pixel ratio, moved to the body's place, turned by the tilt.
    const [cos, sin] = [Math.cos(-0.2) * 2, Math.sin(-0.2) * 2];
    const expected = [cos, sin, -sin, cos, (75 + dx) * 2, (68 + dy) * 2];
    expected.forEach((value, i) => expect(body[i]).toBeCloseTo(value, 12));
  });

  it('leaves only the particles out when they are off', () => {
    const on = recorder();
    const off = recorder();
    drawFrame(on.ctx, frame());
    drawFrame(off.ctx, frame({ ambientParticles: false }));
    expect(off.calls.some(([name]) => name === 'arc')).toBe(false);
    const firstBodyCall = (calls: Call[]) => calls.findIndex(([name]) => name === 'save');
    expect(firstBodyCall(off.calls)).toBe(2);
    const afterParticles = on.calls.slice(on.calls.findIndex(([n]) => n === 'restore') + 1);
    expect(plain(afterParticles)).toEqual(plain(off.calls.slice(2)));
  });

  it('restores every drawing state it saves and sets the shadows as written', () => {
    const { ctx, calls } = recorder();
    drawFrame(ctx, frame());
    const count = (name: string) => calls.filter(([n]) => n === name).length;
    expect(count('save')).toBe(count('restore'));
    const blurs = calls.filter(([n]) => n === '=shadowBlur').map(([, v]) => v);
    expect(blurs).toEqual([5, ...Array(4).fill(4), ...Array(7).fill(3), 10]);
  });

  it('with a cache, makes its gradients once per palette, not every frame', () => {
    const cache = new FrameCache(recordingSurface, { glowPass: false });
    const made = (over: Partial<FrameParams>) => {
      const { ctx, calls } = recorder();
      drawFrame(ctx, frame(over), cache);
      return calls.filter(([name]) => /^create\w*Gradient$/.test(name)).length;
    };
    expect(made({})).toBeGreaterThan(0);
    expect(made({ t: 13, tilt: -0.3 })).toBe(0);
    expect(made({ accentColor: '#ff8a65' })).toBeGreaterThan(0);
    expect(made({ accentColor: '#ff8a65', t: 14 })).toBe(0);
  });

  it('with a cache and an upright body, puts every image at a whole pixel and the details from one', () => {
    const cache = new FrameCache(recordingSurface, { glowPass: true });
    const drawn = (over: Partial<FrameParams>) => {
      const { ctx, calls } = recorder();
      drawFrame(ctx, frame({ pixelRatio: 1.5, t: 3.21, ...over }), cache);
      const images = calls.filter(([name]) => name === 'drawImage');
      return {
        // Where each image lands: its position, or with a source rectangle, its target's.
        places: images.map((call) => (call.length === 10 ? call.slice(6, 8) : call.slice(2, 4))),
        order: paintOrder(calls),
      };
    };
    const upright = drawn({ tilt: 0 });
    expect(upright.places.flat().every((at) => Number.isInteger(at))).toBe(true);
    // The fringe is the only curve left; the veins, bands, rim and spot are in an image.
    expect(upright.order.filter((op) => /curve|ellipse/.test(op))).toEqual(['stroke 9 curves']);
    // Turned further than a sixteenth of a pixel moves the details: they are drawn again.
    const tilted = drawn({ tilt: 0.01 });
    expect(tilted.order.filter((op) => op === 'stroke curve')).toHaveLength(9);
    expect(tilted.order).toContain('fill ellipse -11,-25,17,7');
  });

  it('times its ways of making limb glows at the first frame only, and keeps the choice', () => {
    const cache = new FrameCache(recordingSurface);
    // Each timed drawing is read back from the figure's own canvas, so that it is done.
    const readBacks = (over: Partial<FrameParams>) => {
      const { ctx, calls } = recorder();
      drawFrame(ctx, frame(over), cache);
      return calls.filter(([name]) => name === 'getImageData').length;
    };
    expect(cache.glowPassChosen).toBeUndefined();
    expect(readBacks({})).toBe(8);
    expect(typeof cache.glowPassChosen).toBe('boolean');
    expect(readBacks({ t: 13 })).toBe(0);
    expect(readBacks({ t: 14, accentColor: '#ff8a65' })).toBe(0);
  });
});
