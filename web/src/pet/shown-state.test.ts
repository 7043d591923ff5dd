import { describe, expect, it } from 'vitest';
import { bubbleText, figureInputs, shownState, type PetViewState } from './shown-state';

describe('shownState', () => {
  it.each<[string, PetViewState | null, string | null | undefined]>([
    ['no state', null, undefined],
    ['walking', { activity: 'walk' }, 'walk'],
    ['idle', { activity: 'idle' }, 'think'],
    ['no activity', {}, undefined],
  ])('shows %s', (_name, state, activity) => {
    const shown = shownState(state, 'think');
    expect(shown?.activity).toBe(activity);
  });

  it('copies the rest of the state unchanged', () => {
    const state = { activity: 'idle', mood: 'happy', message: 'hi', name: '九珠' };
    expect(shownState(state, 'idle')).toEqual(state);
    expect(shownState(state, 'idle')).not.toBe(state);
  });
});

describe('figureInputs and bubbleText', () => {
  it.each<[string, unknown, object, string | null]>([
    ['no state', null, { activity: 'idle', mood: 'neutral', accentColor: '#92ecff' }, null],
    ['an empty state', {}, { activity: 'idle', mood: 'neutral', accentColor: '#92ecff' }, null],
    [
      'null fields',
      { activity: null, mood: null, message: null, appearance: null },
      { activity: 'idle', mood: 'neutral', accentColor: '#92ecff' },
      null,
    ],
    ['an empty message', { message: '' }, { activity: 'idle' }, null],
    [
      'fields of the wrong type',
      { activity: 3, mood: ['happy'], message: { text: 'hi' }, appearance: { color: 0xff8a65 } },
      { activity: 'idle', mood: 'neutral', accentColor: '#92ecff' },
      null,
    ],
    [
      'an appearance that is not an object',
      { appearance: '#ff8a65' },
      { accentColor: '#92ecff' },
      null,
    ],
    [
      'a full state',
      { activity: 'talk', mood: 'happy', message: '你好', appearance: { color: '#ff8a65' } },
      { activity: 'talk', mood: 'happy', accentColor: '#ff8a65' },
      '你好',
    ],
  ])('reads %s', (_name, state, inputs, text) => {
    // Service data is untrusted: wrong types arrive as they are.
    expect(figureInputs(state as PetViewState)).toMatchObject(inputs);
    expect(bubbleText(state as PetViewState)).toBe(text);
  });
});
