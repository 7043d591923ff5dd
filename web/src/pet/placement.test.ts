import { describe, expect, it } from 'vitest';
import {
  bottomCentre,
  parseSavedPosition,
  savedPositionText,
  toLogical,
  wasDragged,
} from './placement';

describe('first placement', () => {
  it.each([
    [{ width: 2880, height: 1620 }, 1.5, { x: 880, y: 800 }],
    [{ width: 1920, height: 1080 }, 1, { x: 880, y: 800 }],
    [{ width: 3840, height: 2160 }, 2, { x: 880, y: 800 }],
    [{ width: 1366, height: 768 }, 1, { x: 603, y: 488 }],
    [{ width: 1365, height: 767 }, 1, { x: 603, y: 487 }],
  ])('puts the pet on a %o monitor at ratio %d at %o', (monitor, ratio, position) => {
    expect(bottomCentre(monitor, ratio)).toEqual(position);
  });
});

describe('saved position', () => {
  it.each([
    ['{"x":1500,"y":1200}', { x: 1500, y: 1200 }],
    ['{"x":-1920,"y":0}', { x: -1920, y: 0 }],
    [null, null],
    ['', null],
    ['not json', null],
    ['null', null],
    ['42', null],
    ['{"x":"1500","y":1200}', null],
    ['{"x":1500}', null],
  ])('reads %j as %o', (text, position) => {
    expect(parseSavedPosition(text)).toEqual(position);
  });

  it('converts to logical pixels by the pixel ratio', () => {
    expect(toLogical({ x: 1500, y: 1200 }, 1.5)).toEqual({ x: 1000, y: 800 });
    expect(toLogical({ x: 1001, y: -3 }, 2)).toEqual({ x: 501, y: -1 });
  });

  it('round-trips through its text', () => {
    const text = savedPositionText({ x: 12, y: 34 });
    expect(text).toBe('{"x":12,"y":34}');
    expect(parseSavedPosition(text)).toEqual({ x: 12, y: 34 });
  });
});

describe('click or drag', () => {
  const before = { x: 100, y: 100 };
  it.each([
    [{ x: 100, y: 100 }, false],
    [{ x: 102, y: 102 }, false],
    [{ x: 98, y: 98 }, false],
    [{ x: 103, y: 100 }, true],
    [{ x: 100, y: 97 }, true],
    [{ x: 400, y: 20 }, true],
  ])('a move to %o is a drag: %s', (after, dragged) => {
    expect(wasDragged(before, after)).toBe(dragged);
  });
});
