/** The shape of the cloud store's data file, checked record by record when the file is read. */

/** What a field holds: a kind of value, or a nested record of its own. */
type Field = 'text' | 'text or null' | 'text if given' | Shape;

interface Shape {
  /** What a record of this shape is called, e.g. "an account". */
  what: string;
  fields: Record<string, Field>;
}

const APPEARANCE: Shape = {
  what: 'an appearance',
  fields: { emoji: 'text', color: 'text', pet_type: 'text' },
};

/** The records of each collection, with the fields every version of the service wrote. */
const COLLECTIONS: Record<string, Shape> = {
  accounts: {
    what: 'an account',
    fields: { id: 'text', name: 'text', email: 'text', note: 'text', created_at: 'text' },
  },
  pets: {
    what: 'a pet',
    fields: {
      id: 'text',
      name: 'text',
      appearance: APPEARANCE,
      personality: 'text if given',
      owner_id: 'text or null',
      created_at: 'text',
    },
  },
  tokens: {
    what: 'a token',
    fields: { token_sha256: 'text', account_id: 'text', via: 'text', created_at: 'text' },
  },
  devices: {
    what: 'a device',
    fields: { device_id: 'text', account_id: 'text', pet_id: 'text', updated_at: 'text' },
  },
  adoptions: {
    what: 'an adoption',
    fields: { pet_id: 'text', account_id: 'text', device_id: 'text or null', at: 'text' },
  },
};

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A short description of a value found in the file. */
function shown(value: unknown): string {
  if (value === undefined) return 'nothing';
  const text = JSON.stringify(value);
  return text.length > 40 ? `${text.slice(0, 40)}…` : text;
}

function fieldProblem(value: unknown, field: Field, place: string): string | undefined {
  if (typeof field === 'object') return recordProblem(value, field, place);
  const fits =
    typeof value === 'string' ||
    (field === 'text or null' && value === null) ||
    (field === 'text if given' && value === undefined);
  return fits ? undefined : `${place}: expected a ${field}, found ${shown(value)}`;
}

function recordProblem(value: unknown, shape: Shape, place: string): string | undefined {
  if (!isRecord(value)) return `${place}: expected ${shape.what}, found ${shown(value)}`;
  for (const [name, field] of Object.entries(shape.fields)) {
    const problem = fieldProblem(value[name], field, `${place}.${name}`);
    if (problem) return problem;
  }
  return undefined;
}

/**
 * What keeps `value` from being the cloud store's data, with its place in the file (such as
 * "pets[4].appearance: expected an appearance, found null"); undefined when nothing does.
 */
export function storeDataProblem(value: unknown): string | undefined {
  if (!isRecord(value)) return `expected an object, found ${shown(value)}`;
  if (value.version !== 1) return `version: expected 1, found ${shown(value.version)}`;
  const spare = value.next_spare;
  if (!Number.isSafeInteger(spare) || (spare as number) < 0)
    return `next_spare: expected a whole number from 0, found ${shown(spare)}`;
  for (const [name, shape] of Object.entries(COLLECTIONS)) {
    const list = value[name];
    if (!Array.isArray(list)) return `${name}: expected a list, found ${shown(list)}`;
    for (const [index, item] of list.entries()) {
      const problem = recordProblem(item, shape, `${name}[${index}]`);
      if (problem) return problem;
    }
  }
  return undefined;
}
