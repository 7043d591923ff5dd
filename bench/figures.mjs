// What the benchmarks share in reading their options and fitting their samples.

/**
 * The option `name` of `options` (as parseArgs gives them) as a number of at least `min`; a
 * benchmark given anything else says so and exits.
 */
export function numberOption(options, name, min) {
  const value = Number(options[name]);
  if (!Number.isFinite(value) || value < min) {
    console.error(`--${name} must be a number of at least ${min}, not "${options[name]}"`);
    process.exit(2);
  }
  return value;
}

/** The least-squares slope of the samples' `y` over their `x`; NaN for fewer than two samples. */
export function slope(samples, x, y) {
  const n = samples.length;
  if (n < 2) return NaN;
  const mx = samples.reduce((sum, p) => sum + p[x], 0) / n;
  const my = samples.reduce((sum, p) => sum + p[y], 0) / n;
  let num = 0;
  let den = 0;
  for (const p of samples) {
    num += (p[x] - mx) * (p[y] - my);
    den += (p[x] - mx) ** 2;
  }
  return num / den;
}
