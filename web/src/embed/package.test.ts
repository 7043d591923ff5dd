import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { ACTIVITIES, FIGURE_HEIGHT, FIGURE_WIDTH, MOODS } from '../figure/tables';
import { PROTOCOL_VERSION } from './protocol';
import {
  ACCENT_PATTERN,
  DEFAULT_STATE,
  LABEL_MAX_LENGTH,
  SCALE_MAX,
  SCALE_MIN,
  SCALE_STEP,
  normalise,
} from './runtime-state';

const packageDir = new URL('../../static/pet-packages/9orb/', import.meta.url);
const readJson = (name: string) =>
  JSON.parse(readFileSync(new URL(name, packageDir), 'utf8')) as Record<string, unknown>;
const manifest = readJson('manifest.json');
const schema = readJson('runtime-schema.json');

interface Schema {
  type?: string;
  enum?: unknown[];
  pattern?: string;
  minimum?: number;
  maximum?: number;
  maxLength?: number;
  additionalProperties?: boolean;
  properties?: Record<string, Schema>;
}

const KNOWN_KEYWORDS = new Set([
  '$schema',
  '$id',
  'title',
  'type',
  'enum',
  'pattern',
  'minimum',
  'maximum',
  'maxLength',
  'additionalProperties',
  'properties',
]);

/** JSON Schema validation for the keywords this package's schema uses; lists the failures. */
function validate(schema: Schema, value: unknown, path = '$'): string[] {
  const unknown = Object.keys(schema).filter((key) => !KNOWN_KEYWORDS.has(key));
  if (unknown.length) return [`${path}: unsupported keywords ${unknown.join(', ')}`];
  const errors: string[] = [];
  const typeOk = {
    object: typeof value === 'object' && value !== null && !Array.isArray(value),
    string: typeof value === 'string',
    number: typeof value === 'number' && Number.isFinite(value),
    boolean: typeof value === 'boolean',
  }[schema.type ?? ''];
  if (schema.type && !typeOk) return [`${path}: not ${schema.type}`];
  if (schema.enum && !schema.enum.includes(value)) errors.push(`${path}: not in enum`);
  if (typeof value === 'string') {
    if (schema.pattern && !new RegExp(schema.pattern, 'u').test(value))
      errors.push(`${path}: does not match ${schema.pattern}`);
    if (schema.maxLength !== undefined && [...value].length > schema.maxLength)
      errors.push(`${path}: longer than ${schema.maxLength}`);
  }
  if (typeof value === 'number') {
    if (schema.minimum !== undefined && value < schema.minimum) errors.push(`${path}: too small`);
    if (schema.maximum !== undefined && value > schema.maximum) errors.push(`${path}: too large`);
  }
  if (schema.type === 'object') {
    const record = value as Record<string, unknown>;
    for (const [key, member] of Object.entries(record)) {
      const sub = schema.properties?.[key];
      if (sub) errors.push(...validate(sub, member, `${path}.${key}`));
      else if (schema.additionalProperties === false) errors.push(`${path}.${key}: not allowed`);
    }
  }
  return errors;
}

/** A small deterministic generator of assorted values. */
function* assortedValues(count: number): Generator<unknown> {
  let seed = 12345;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
  const pool: unknown[] = [
    undefined,
    null,
    true,
    false,
    0,
    -1,
    NaN,
    Infinity,
    -Infinity,
    0.6049,
    2.3999,
    2.405,
    1e9,
    '',
    ' ',
    'idle',
    'walk',
    'Walk',
    'happy',
    ' #abc ',
    '#ABCDEF',
    '#abcd',
    '🪼'.repeat(30),
    'x'.repeat(100),
    [],
    {},
    ...ACTIVITIES,
    ...MOODS,
  ];
  const keys = [...Object.keys(DEFAULT_STATE), 'extra'];
  for (let i = 0; i < count; i++) {
    const input: Record<string, unknown> = {};
    for (const key of keys) if (next() < 0.6) input[key] = pool[Math.floor(next() * pool.length)];
    yield input;
  }
}

describe('pet package manifest', () => {
  it('lists its members in order', () => {
    expect(Object.keys(manifest)).toEqual([
      'id',
      'slug',
      'name',
      'version',
      'description',
      'entryPath',
      'protocolVersion',
      'recommendedSize',
      'defaults',
      'editableProps',
    ]);
    expect(manifest.entryPath).toBe('/embed/9orb/');
    expect(manifest.protocolVersion).toBe(PROTOCOL_VERSION);
    expect(manifest.recommendedSize).toEqual({ width: FIGURE_WIDTH, height: FIGURE_HEIGHT });
  });

  it('has the default state as its defaults, in member order', () => {
    expect(manifest.defaults).toEqual(DEFAULT_STATE);
    expect(Object.keys(manifest.defaults as object)).toEqual(Object.keys(DEFAULT_STATE));
    expect(normalise(undefined)).toEqual(manifest.defaults);
  });

  it('describes every member by the rules of the code', () => {
    const props = manifest.editableProps as Record<string, unknown>[];
    expect(props.map((p) => p.key)).toEqual(Object.keys(DEFAULT_STATE));
    expect(props.map((p) => Object.keys(p))).toEqual([
      ['key', 'label', 'type', 'options', 'description'],
      ['key', 'label', 'type', 'options', 'description'],
      ['key', 'label', 'type', 'description'],
      ['key', 'label', 'type', 'min', 'max', 'step', 'description'],
      ['key', 'label', 'type', 'description'],
      ['key', 'label', 'type', 'description'],
      ['key', 'label', 'type', 'description'],
    ]);
    const [activity, mood, accent, scale, sound, particles, label] = props;
    expect(activity).toMatchObject({ type: 'enum', options: [...ACTIVITIES] });
    expect(mood).toMatchObject({ type: 'enum', options: [...MOODS] });
    expect(accent).toMatchObject({ type: 'color' });
    expect(scale).toMatchObject({
      type: 'number',
      min: SCALE_MIN,
      max: SCALE_MAX,
      step: SCALE_STEP,
    });
    expect(sound).toMatchObject({ type: 'boolean' });
    expect(particles).toMatchObject({ type: 'boolean' });
    expect(label).toMatchObject({ type: 'string' });
  });
});

describe('runtime state schema', () => {
  it('describes the rules of the code', () => {
    expect(Object.keys(schema)).toEqual([
      '$schema',
      '$id',
      'title',
      'type',
      'additionalProperties',
      'properties',
    ]);
    expect(schema.$schema).toBe('https://json-schema.org/draft/2020-12/schema');
    expect(new URL(schema.$id as string).protocol).toBe('https:');
    expect(new URL(schema.$id as string).pathname).toBe('/schemas/9orb-runtime.json');
    const properties = schema.properties as Record<string, Schema>;
    expect(Object.keys(properties)).toEqual(Object.keys(DEFAULT_STATE));
    expect(properties.activity).toEqual({ type: 'string', enum: [...ACTIVITIES] });
    expect(properties.mood).toEqual({ type: 'string', enum: [...MOODS] });
    expect(properties.accentColor!.pattern).toBe(ACCENT_PATTERN.source);
    expect(properties.scale).toEqual({ type: 'number', minimum: SCALE_MIN, maximum: SCALE_MAX });
    expect(properties.label).toEqual({ type: 'string', maxLength: LABEL_MAX_LENGTH });
  });

  it('accepts every normalised state', () => {
    for (const input of assortedValues(3000)) {
      expect(validate(schema as Schema, normalise(input)), JSON.stringify(input)).toEqual([]);
    }
  });

  it.each<[string, unknown]>([
    ['an unknown member', { colour: '#abc' }],
    ['an unknown activity', { activity: 'run' }],
    ['a four-digit colour', { accentColor: '#abcd' }],
    ['a scale out of range', { scale: 2.5 }],
    ['a scale as text', { scale: '1' }],
    ['a long label', { label: 'x'.repeat(49) }],
    ['sound as text', { soundEnabled: 'true' }],
  ])('rejects %s', (_name, value) => {
    expect(validate(schema as Schema, value)).not.toEqual([]);
  });
});
