import { describe, expect, it } from 'vitest';
import {
  bodyOffset,
  createFollowState,
  limbSegments,
  motionFor,
  particleAt,
  pulseFactor,
  stepFollow,
  type FollowState,
} from './motion';
import { ACTIVITY_MOTION, ORAL_ARMS, PARTICLES } from './tables';

/** Runs `frames` frames, moving the pointer by (dx, dy) before each. */
function run(state: FollowState, frames: number, dx: number, dy: number): FollowState {
  for (let i = 0; i < frames; i++) {
    state.pointerX += dx;
    state.pointerY += dy;
    stepFollow(state);
  }
  return state;
}

describe('pointer follow', () => {
  it('neither tilts nor sways before the pointer has moved', () => {
    const state = run(createFollowState(), 100, 0, 0);
    expect(state).toEqual(createFollowState());
    expect(state.pointerX).toBe(75);
    expect(state.pointerY).toBe(92);
  });

  it('smooths one frame of movement as written', () => {
    const state = run(createFollowState(), 1, 10, -5);
    expect(state.velocityX).toBeCloseTo(2.8, 12);
    expect(state.velocityY).toBeCloseTo(-1.4, 12);
    expect(state.tilt).toBeCloseTo(2.8 * 0.048 * 0.16, 12);
    expect(state.swayBoost).toBeCloseTo(1.4 * 0.12 * 0.14, 12);
  });

  it('tilts clockwise for a pointer moving right, never beyond 0.3', () => {
    const state = run(createFollowState(), 400, 40, 0);
    expect(state.tilt).toBeGreaterThan(0.299);
    expect(state.tilt).toBeLessThanOrEqual(0.3);
    expect(run(createFollowState(), 400, -40, 0).tilt).toBeGreaterThanOrEqual(-0.3);
  });

  it('decays back to rest once the pointer stops', () => {
    const state = run(createFollowState(), 30, 20, 20);
    const velocity = state.velocityX;
    run(state, 1, 0, 0);
    expect(state.velocityX).toBeCloseTo(velocity * 0.72, 12);
    run(state, 300, 0, 0);
    expect(Math.abs(state.tilt)).toBeLessThan(1e-6);
    expect(state.swayBoost).toBeLessThan(1e-6);
  });

  it('sways harder but never tilts for vertical movement only', () => {
    for (const dy of [30, -30]) {
      const state = run(createFollowState(), 400, 0, dy);
      expect(state.tilt).toBe(0);
      expect(state.swayBoost).toBeGreaterThan(1.59);
      expect(state.swayBoost).toBeLessThanOrEqual(1.6);
    }
  });
});

describe('activity motion', () => {
  it('moves an unknown activity exactly like idle', () => {
    expect(motionFor('run')).toBe(ACTIVITY_MOTION.idle);
    expect(motionFor('constructor')).toBe(ACTIVITY_MOTION.idle);
    for (const t of [0, 1.7, 42.25]) {
      expect(bodyOffset(t, 'run')).toEqual(bodyOffset(t, 'idle'));
      expect(pulseFactor(t, 'run')).toBe(pulseFactor(t, 'idle'));
    }
  });

  it('floats a thinking jellyfish 3 px higher on average, and slower', () => {
    const mean = (activity: string) => {
      let sum = 0;
      const n = 20000;
      for (let i = 0; i < n; i++) sum += bodyOffset(i * 0.05, activity).dy;
      return sum / n;
    };
    expect(mean('think')).toBeCloseTo(-3, 1);
    expect(mean('idle')).toBeCloseTo(0, 1);
    const t = 2;
    expect(bodyOffset(t, 'think').dy + 3).toBeCloseTo(Math.cos(t * 0.58 * 0.92 + 0.8) * 5.8, 12);
  });

  it('pulses by the row of the activity', () => {
    const t = Math.PI / 2 / 2.4;
    expect(pulseFactor(t, 'talk')).toBeCloseTo(1.1, 12);
  });
});

describe('limbs', () => {
  it('builds six segments from the root to the tip', () => {
    const arm = ORAL_ARMS[0]!;
    const segments = limbSegments(arm, 12, 3.2, 1);
    expect(segments).toHaveLength(6);
    expect(segments.map((s) => s.y)).toEqual([1, 2, 3, 4, 5, 6].map((z) => 12 + (54 * z) / 6));
    const q = 1 / 6;
    const O = Math.sin(3.2 * 1.15 + 0.4 + q * 2.6) * 6.5 * (0.4 + q * 0.95);
    const U = Math.cos(3.2 * 0.9 + 0.4 * 0.8 + q * 3.2) * 4.8 * q;
    const J = 12 + 9 * 0.56;
    expect(segments[0]!.x).toBeCloseTo(-18 + O + U, 12);
    expect(segments[0]!.c1x).toBeCloseTo(-18 + O * 0.22, 12);
    expect(segments[0]!.c1y).toBeCloseTo(J - 7, 12);
    expect(segments[0]!.c2y).toBeCloseTo(J + 4, 12);
  });

  it('hangs straight down without sway', () => {
    const segments = limbSegments(ORAL_ARMS[2]!, 16, 7, 0);
    for (const s of segments) expect(s.x).toBeCloseTo(10, 12);
  });
});

describe('particles', () => {
  it('breathe between 55 % and 100 % of their alpha', () => {
    const p = PARTICLES[0]!;
    const alphas = Array.from({ length: 2000 }, (_, i) => particleAt(p, i * 0.01).alpha);
    expect(Math.min(...alphas)).toBeGreaterThanOrEqual(p.alpha * 0.55 - 1e-12);
    expect(Math.max(...alphas)).toBeLessThanOrEqual(p.alpha + 1e-12);
    expect(particleAt(p, 0)).toEqual({
      x: 18 + Math.sin(0.2) * 3.2,
      y: 20 + Math.cos(0.2) * 8.4,
      alpha: 0.4 * (0.55 + 0.45 * Math.sin(0.2) ** 2),
    });
  });
});
