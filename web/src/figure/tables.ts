// The jellyfish's fixed tables: the shared activity and mood vocabulary, the
// motion and tint rows, the palette mix, the limbs and the ambient particles.

export const ACTIVITIES = ['idle', 'walk', 'think', 'talk'] as const;
export const MOODS = ['neutral', 'happy', 'grumpy', 'sleepy', 'excited'] as const;

export type Activity = (typeof ACTIVITIES)[number];
export type Mood = (typeof MOODS)[number];

export interface Rgb {
  r: number;
  g: number;
  b: number;
}

export interface ActivityMotion {
  pulse: number;
  pulseSpeed: number;
  floatSpeed: number;
  sway: number;
}

export const ACTIVITY_MOTION: Readonly<Record<Activity, ActivityMotion>> = {
  idle: { pulse: 0.08, pulseSpeed: 1.5, floatSpeed: 0.72, sway: 1 },
  walk: { pulse: 0.12, pulseSpeed: 2.1, floatSpeed: 1.16, sway: 1.24 },
  think: { pulse: 0.07, pulseSpeed: 1.1, floatSpeed: 0.58, sway: 0.92 },
  talk: { pulse: 0.1, pulseSpeed: 2.4, floatSpeed: 1.3, sway: 1.36 },
};

/** Offsets added to the base colour's channels. */
export const MOOD_TINTS: Readonly<Record<Mood, Rgb>> = {
  neutral: { r: 0, g: 0, b: 0 },
  happy: { r: 6, g: 12, b: 14 },
  grumpy: { r: -16, g: -10, b: -6 },
  sleepy: { r: -22, g: -12, b: 4 },
  excited: { r: 10, g: 20, b: 26 },
};

export const PALETTE_ENTRIES = [
  'core',
  'shell',
  'deep',
  'rim',
  'outline',
  'vein',
  'tentacle',
  'oral',
  'glow',
  'spark',
] as const;

export type PaletteEntry = (typeof PALETTE_ENTRIES)[number];
export type Palette = Record<PaletteEntry, Rgb>;

/** Each palette entry mixes the vivid colour towards `target` by `weight`. */
export const PALETTE_MIX: Readonly<Record<PaletteEntry, { target: Rgb; weight: number }>> = {
  core: { target: { r: 255, g: 255, b: 255 }, weight: 0.44 },
  shell: { target: { r: 210, g: 250, b: 255 }, weight: 0.18 },
  deep: { target: { r: 10, g: 92, b: 124 }, weight: 0.26 },
  rim: { target: { r: 255, g: 255, b: 255 }, weight: 0.68 },
  outline: { target: { r: 10, g: 55, b: 74 }, weight: 0.34 },
  vein: { target: { r: 244, g: 255, b: 255 }, weight: 0.4 },
  tentacle: { target: { r: 214, g: 250, b: 255 }, weight: 0.12 },
  oral: { target: { r: 255, g: 255, b: 255 }, weight: 0.2 },
  glow: { target: { r: 110, g: 245, b: 228 }, weight: 0.18 },
  spark: { target: { r: 255, g: 255, b: 255 }, weight: 0.74 },
};

export interface Limb {
  anchorX: number;
  length: number;
  sway: number;
  curl: number;
  thickness: number;
  phase: number;
}

const limb = (
  anchorX: number,
  length: number,
  sway: number,
  curl: number,
  thickness: number,
  phase: number,
): Limb => ({ anchorX, length, sway, curl, thickness, phase });

export const ORAL_ARMS: readonly Limb[] = [
  limb(-18, 54, 6.5, 4.8, 7.5, 0.4),
  limb(-5, 50, 5.8, 4.2, 7, 1.3),
  limb(10, 58, 6.2, 4.6, 7.8, 2.2),
  limb(22, 52, 5.6, 4, 6.9, 3.1),
];

export const TENTACLES: readonly Limb[] = [
  limb(-42, 88, 7.4, 3.9, 2.7, 0.2),
  limb(-29, 96, 8.9, 4.8, 2.3, 0.8),
  limb(-16, 86, 7.1, 3.5, 2.1, 1.5),
  limb(-2, 92, 8, 4, 2.2, 2.2),
  limb(12, 85, 7.3, 3.7, 2, 3),
  limb(25, 98, 9.2, 4.9, 2.2, 3.8),
  limb(38, 90, 8.1, 4.1, 2.1, 4.5),
];

export interface Particle {
  x: number;
  y: number;
  radius: number;
  alpha: number;
  speed: number;
  driftX: number;
  driftY: number;
  phase: number;
}

const particle = (
  x: number,
  y: number,
  radius: number,
  alpha: number,
  speed: number,
  driftX: number,
  driftY: number,
  phase: number,
): Particle => ({ x, y, radius, alpha, speed, driftX, driftY, phase });

export const PARTICLES: readonly Particle[] = [
  particle(18, 20, 1.1, 0.4, 0.38, 3.2, 8.4, 0.2),
  particle(32, 56, 1.4, 0.32, 0.52, 2.4, 5.4, 1),
  particle(20, 116, 1, 0.24, 0.44, 3.8, 8.6, 1.8),
  particle(48, 146, 1.3, 0.28, 0.36, 2.6, 6, 3.2),
  particle(72, 16, 1.2, 0.26, 0.48, 3.1, 8, 0.9),
  particle(86, 40, 0.9, 0.22, 0.56, 2, 4.8, 2.7),
  particle(106, 76, 1.5, 0.34, 0.42, 3.4, 7.4, 4),
  particle(124, 26, 1.2, 0.3, 0.47, 3, 6.2, 4.8),
  particle(128, 132, 1, 0.26, 0.39, 2.6, 7, 2.4),
  particle(94, 160, 1.4, 0.29, 0.34, 2.8, 5.8, 5.2),
];

/** The figure's layout size in CSS pixels, also the package's recommended size. */
export const FIGURE_WIDTH = 150;
export const FIGURE_HEIGHT = 184;
