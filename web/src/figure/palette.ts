import {
  MOOD_TINTS,
  PALETTE_ENTRIES,
  PALETTE_MIX,
  type Mood,
  type Palette,
  type Rgb,
} from './tables';

/** Used when the accent colour does not parse. */
export const BASE_COLOR: Readonly<Rgb> = { r: 146, g: 236, b: 255 };

const HEX3 = /^[0-9a-f]{3}$/i;
const HEX6 = /^[0-9a-f]{6}$/i;

/** Rounds to the nearest integer (halves upward) and clamps to 0..255. */
function channel(value: number): number {
  return Math.min(255, Math.max(0, Math.round(value)));
}

function rgb(r: number, g: number, b: number): Rgb {
  return { r: channel(r), g: channel(g), b: channel(b) };
}

/** Parses "#abc", "abc", "#aabbcc" or "aabbcc" (any case, spaces around allowed). */
export function parseAccent(text: string): Rgb {
  const hex = text.trim().replace('#', '');
  if (HEX3.test(hex)) {
    const [r, g, b] = [...hex].map((digit) => parseInt(digit + digit, 16)) as [
      number,
      number,
      number,
    ];
    return { r, g, b };
  }
  if (HEX6.test(hex)) {
    return {
      r: parseInt(hex.slice(0, 2), 16),
      g: parseInt(hex.slice(2, 4), 16),
      b: parseInt(hex.slice(4, 6), 16),
    };
  }
  return { ...BASE_COLOR };
}

function isMood(mood: string): mood is Mood {
  return Object.hasOwn(MOOD_TINTS, mood);
}

/** Adds the mood's offsets; an unknown mood adds nothing. */
export function tint(base: Rgb, mood: string): Rgb {
  if (!isMood(mood)) return rgb(base.r, base.g, base.b);
  const offset = MOOD_TINTS[mood];
  return rgb(base.r + offset.r, base.g + offset.g, base.b + offset.b);
}

/** Spreads each channel away from the grey mean and lifts it towards cyan. */
export function vivid(color: Rgb): Rgb {
  const mean = (color.r + color.g + color.b) / 3;
  return rgb(
    mean + (color.r - mean) * 1.22 + 94 * 0.1,
    mean + (color.g - mean) * 1.28 + 236 * 0.14,
    mean + (color.b - mean) * 1.34 + 255 * 0.16,
  );
}

function mix(from: Rgb, to: Rgb, weight: number): Rgb {
  return rgb(
    from.r + (to.r - from.r) * weight,
    from.g + (to.g - from.g) * weight,
    from.b + (to.b - from.b) * weight,
  );
}

/** The ten colours of the figure for an accent colour and a mood. */
export function derivePalette(accentColor: string, mood: string): Palette {
  const base = vivid(tint(parseAccent(accentColor), mood));
  const palette = {} as Palette;
  for (const entry of PALETTE_ENTRIES) {
    palette[entry] = mix(base, PALETTE_MIX[entry].target, PALETTE_MIX[entry].weight);
  }
  return palette;
}

/** The CSS colour of `color` at alpha `alpha` (clamped to 0..1). */
export function rgba(color: Rgb, alpha: number): string {
  const a = Math.min(1, Math.max(0, alpha));
  return `rgba(${color.r}, ${color.g}, ${color.b}, ${a})`;
}
