import { describe, expect, it } from 'vitest';
import { BASE_COLOR, derivePalette, parseAccent, rgba, tint, vivid } from './palette';

const rgb = (r: number, g: number, b: number) => ({ r, g, b });

describe('parseAccent', () => {
  it.each([
    ['#92ecff', rgb(146, 236, 255)],
    ['92ECFF', rgb(146, 236, 255)],
    ['  #ff8a65 ', rgb(255, 138, 101)],
    ['abc', rgb(170, 187, 204)],
    ['#ABC', rgb(170, 187, 204)],
  ])('reads %j', (text, color) => {
    expect(parseAccent(text)).toEqual(color);
  });

  it.each(['red', '#12345', '', '#abcd', '##abc', '#ggg', '#abc def'])(
    'falls back to the base colour for %j',
    (text) => {
      expect(parseAccent(text)).toEqual(BASE_COLOR);
    },
  );
});

describe('derivePalette', () => {
  it('matches the worked example for #92ecff, neutral', () => {
    expect(vivid(tint(parseAccent('#92ecff'), 'neutral'))).toEqual(rgb(141, 255, 255));
    expect(derivePalette('#92ecff', 'neutral')).toEqual({
      core: rgb(191, 255, 255),
      shell: rgb(153, 254, 255),
      deep: rgb(107, 213, 221),
      rim: rgb(219, 255, 255),
      outline: rgb(96, 187, 193),
      vein: rgb(182, 255, 255),
      tentacle: rgb(150, 254, 255),
      oral: rgb(164, 255, 255),
      glow: rgb(135, 253, 250),
      spark: rgb(225, 255, 255),
    });
  });

  it('matches the worked example for #ff8a65, grumpy', () => {
    const tinted = tint(parseAccent('#ff8a65'), 'grumpy');
    expect(tinted).toEqual(rgb(239, 128, 95));
    expect(vivid(tinted)).toEqual(rgb(255, 154, 116));
    const palette = derivePalette('#ff8a65', 'grumpy');
    expect(palette.core).toEqual(rgb(255, 198, 177));
    expect(palette.deep).toEqual(rgb(191, 138, 118));
    expect(palette.outline).toEqual(rgb(172, 120, 102));
    expect(palette.glow).toEqual(rgb(229, 170, 136));
  });

  it('colours an unknown mood like neutral', () => {
    expect(derivePalette('#ff8a65', 'angry')).toEqual(derivePalette('#ff8a65', 'neutral'));
    expect(derivePalette('#ff8a65', 'toString')).toEqual(derivePalette('#ff8a65', 'neutral'));
  });

  it('derives unparsable colours from the base colour', () => {
    const base = derivePalette('#92ecff', 'happy');
    for (const text of ['red', '#12345', '']) expect(derivePalette(text, 'happy')).toEqual(base);
  });

  it('clamps tinted channels before vividness', () => {
    expect(tint(rgb(250, 5, 250), 'excited')).toEqual(rgb(255, 25, 255));
    expect(tint(rgb(10, 5, 0), 'sleepy')).toEqual(rgb(0, 0, 4));
  });
});

describe('rgba', () => {
  it('clamps the alpha to 0..1', () => {
    expect(rgba(rgb(1, 2, 3), 0.48 * 1.45 * 2)).toBe('rgba(1, 2, 3, 1)');
    expect(rgba(rgb(1, 2, 3), -0.1)).toBe('rgba(1, 2, 3, 0)');
    expect(rgba(rgb(1, 2, 3), 0.25)).toBe('rgba(1, 2, 3, 0.25)');
  });
});
