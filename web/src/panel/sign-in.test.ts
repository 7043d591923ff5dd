import { describe, expect, it } from 'vitest';
import { expiryText, qrLifetime, readAuthUrl, readPoll, readQrStart } from './sign-in';

const pet = { id: 'p1', name: '九珠', appearance: { emoji: '🪼', pet_type: 'jellyfish' } };

describe('qrLifetime', () => {
  it.each<[unknown, number]>([
    [undefined, 120],
    [null, 120],
    [90, 90],
    [0.2, 1],
    [59.5, 60],
    [0, 120],
    [-5, 120],
    [Number.NaN, 120],
    [Number.POSITIVE_INFINITY, 120],
    ['90', 120],
  ])('reads expires_in %s as %i seconds', (expiresIn, seconds) => {
    expect(qrLifetime(expiresIn)).toBe(seconds);
  });
});

describe('readQrStart', () => {
  it('reads the image, the scene and the lifetime', () => {
    const answer = { qr_image_url: 'data:image/png;base64,AA', scene_id: 's1', expires_in: 60 };
    expect(readQrStart(answer)).toEqual({
      imageUrl: 'data:image/png;base64,AA',
      sceneId: 's1',
      lifetime: 60,
    });
  });

  it.each<[string, unknown, string]>([
    ['no object', 'qr', 'the QR sign-in answer is not a JSON object'],
    ['a list', [], 'the QR sign-in answer is not a JSON object'],
    ['no image', { scene_id: 's1' }, 'the QR sign-in answer has no qr_image_url'],
    ['an empty image', { qr_image_url: '', scene_id: 's1' }, 'has no qr_image_url'],
    ['a numeric scene', { qr_image_url: 'u', scene_id: 7 }, 'has no scene_id'],
    [
      'a refusal with its reason',
      { status: 'unavailable', message: 'the cloud pet service cannot be reached' },
      'the cloud pet service cannot be reached',
    ],
  ])('fails for %s', (_name, answer, message) => {
    expect(() => readQrStart(answer)).toThrow(message);
  });
});

describe('readAuthUrl', () => {
  it('reads auth_url', () => {
    expect(readAuthUrl({ auth_url: 'https://accounts.example/o' })).toBe(
      'https://accounts.example/o',
    );
  });

  it.each([[null], [{}], [{ auth_url: 42 }], [{ auth_url: '' }]])('fails for %j', (answer) => {
    expect(() => readAuthUrl(answer)).toThrow(/Google sign-in answer/);
  });
});

describe('readPoll', () => {
  it.each<[string, unknown, unknown]>([
    ['ok', { status: 'ok', token: 't', pets: [pet] }, { status: 'ok', token: 't', pets: [pet] }],
    [
      'empty with adoptable pets',
      { status: 'empty', token: 't', adoptable_pets: [pet] },
      { status: 'empty', token: 't', pets: [pet] },
    ],
    [
      'empty without adoptable pets',
      { status: 'empty', token: 't' },
      { status: 'empty', token: 't', pets: [] },
    ],
    [
      'empty with null adoptable pets',
      { status: 'empty', token: 't', adoptable_pets: null },
      { status: 'empty', token: 't', pets: [] },
    ],
    [
      'pets that are not records',
      { status: 'ok', token: 't', pets: [null, 3, pet, [pet]] },
      { status: 'ok', token: 't', pets: [pet] },
    ],
    [
      'expired with a message',
      { status: 'expired', message: '已失效' },
      { status: 'expired', message: '已失效' },
    ],
    [
      'expired with an empty message',
      { status: 'expired', message: '' },
      { status: 'expired', message: null },
    ],
    [
      'expired with a numeric message',
      { status: 'expired', message: 5 },
      { status: 'expired', message: null },
    ],
    ['a scanned status', { status: 'scanned' }, { status: 'waiting' }],
    ['no status', {}, { status: 'waiting' }],
    ['a numeric status', { status: 1 }, { status: 'waiting' }],
  ])('reads %s', (_name, answer, outcome) => {
    expect(readPoll(answer)).toEqual(outcome);
  });

  it.each<[string, unknown]>([
    ['no object', 'ok'],
    ['ok without a token', { status: 'ok', pets: [] }],
    ['ok with an empty token', { status: 'ok', token: '', pets: [] }],
    ['ok without pets', { status: 'ok', token: 't' }],
    ['ok with pets that are no list', { status: 'ok', token: 't', pets: { 0: pet } }],
    ['empty without a token', { status: 'empty', adoptable_pets: [] }],
    [
      'empty with adoptable pets that are no list',
      { status: 'empty', token: 't', adoptable_pets: 'x' },
    ],
  ])('fails for %s', (_name, answer) => {
    expect(() => readPoll(answer)).toThrow();
  });
});

describe('expiryText', () => {
  it.each<['wechat' | 'google', string | null, string]>([
    ['wechat', null, '二维码已过期，请重试。'],
    ['google', null, 'Google 登录已过期，请重试。'],
    ['wechat', '会话已失效', '会话已失效'],
    ['google', '会话已失效', '会话已失效'],
  ])('on the %s tab with message %s reads %s', (method, message, text) => {
    expect(expiryText(method, message)).toBe(text);
  });
});
