import type * as z from 'zod';

/** A message or result that does not fit its form; the text names the offending members. */
export class ValidationError extends Error {
  override name = 'ValidationError';
}

/** Parses `value` with `form`, or throws a ValidationError describing every issue. */
export function validate<T extends z.ZodType>(form: T, value: unknown, what: string): z.output<T> {
  const parsed = form.safeParse(value);
  if (parsed.success) return parsed.data;
  const issues = parsed.error.issues.map((issue) =>
    issue.path.length ? `${memberPath(issue.path)}: ${issue.message}` : issue.message,
  );
  throw new ValidationError(`Invalid ${what}: ${issues.join('; ')}`);
}

function memberPath(path: PropertyKey[]): string {
  return path
    .map((key, index) =>
      typeof key === 'number' ? `[${key}]` : index === 0 ? String(key) : `.${String(key)}`,
    )
    .join('');
}
