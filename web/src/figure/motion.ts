import {
  ACTIVITY_MOTION,
  FIGURE_HEIGHT,
  FIGURE_WIDTH,
  type Activity,
  type ActivityMotion,
  type Limb,
  type Particle,
} from './tables';

/** The pointer-follow state of one figure. */
export interface FollowState {
  pointerX: number;
  pointerY: number;
  previousX: number;
  previousY: number;
  velocityX: number;
  velocityY: number;
  tilt: number;
  swayBoost: number;
}

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

/** A resting pointer at the surface centre: no tilt, no sway boost. */
export function createFollowState(): FollowState {
  const x = FIGURE_WIDTH / 2;
  const y = FIGURE_HEIGHT / 2;
  return {
    pointerX: x,
    pointerY: y,
    previousX: x,
    previousY: y,
    velocityX: 0,
    velocityY: 0,
    tilt: 0,
    swayBoost: 0,
  };
}

/** One frame of pointer follow: smooths the pointer's movement into tilt and sway boost. */
export function stepFollow(state: FollowState): void {
  const dx = state.pointerX - state.previousX;
  const dy = state.pointerY - state.previousY;
  state.previousX = state.pointerX;
  state.previousY = state.pointerY;
  state.velocityX = state.velocityX * 0.72 + dx * 0.28;
  state.velocityY = state.velocityY * 0.72 + dy * 0.28;
  const tiltTarget = clamp(state.velocityX * 0.048, -0.3, 0.3);
  state.tilt += (tiltTarget - state.tilt) * 0.16;
  const swayTarget = clamp(Math.abs(state.velocityY) * 0.12, 0, 1.6);
  state.swayBoost += (swayTarget - state.swayBoost) * 0.14;
}

/** The motion row of an activity; anything unknown moves like "idle". */
export function motionFor(activity: string): ActivityMotion {
  return Object.hasOwn(ACTIVITY_MOTION, activity)
    ? ACTIVITY_MOTION[activity as Activity]
    : ACTIVITY_MOTION.idle;
}

/** The body's float offset at time t (seconds); a thinking jellyfish floats 3 px higher. */
export function bodyOffset(t: number, activity: string): { dx: number; dy: number } {
  const { floatSpeed } = motionFor(activity);
  const dx = Math.sin(t * floatSpeed * 1.2) * 5.4 + Math.sin(t * 0.45 + 1.2) * 2.4;
  const dy = Math.cos(t * floatSpeed * 0.92 + 0.8) * 5.8 - (activity === 'think' ? 3 : 0);
  return { dx, dy };
}

/** The bell's pulse factor at time t. */
export function pulseFactor(t: number, activity: string): number {
  const { pulse, pulseSpeed } = motionFor(activity);
  return 1 + Math.sin(t * pulseSpeed) * pulse;
}

export interface Segment {
  c1x: number;
  c1y: number;
  c2x: number;
  c2y: number;
  x: number;
  y: number;
}

/** The six Bézier segments of a limb that starts at (anchorX, y0), with sway factor s. */
export function limbSegments(limb: Limb, y0: number, t: number, s: number): Segment[] {
  const segments: Segment[] = [];
  let px = limb.anchorX;
  let py = y0;
  for (let z = 1; z <= 6; z++) {
    const q = z / 6;
    const L = y0 + limb.length * q;
    const O = Math.sin(t * 1.15 + limb.phase + q * 2.6) * limb.sway * s * (0.4 + q * 0.95);
    const U = Math.cos(t * 0.9 + limb.phase * 0.8 + q * 3.2) * limb.curl * s * q;
    const W = limb.anchorX + O + U;
    const J = py + (L - py) * 0.56;
    segments.push({ c1x: px + O * 0.22, c1y: J - 7, c2x: W - O * 0.22, c2y: J + 4, x: W, y: L });
    px = W;
    py = L;
  }
  return segments;
}

/** Where a particle is at time t and how strongly it shows. */
export function particleAt(p: Particle, t: number): { x: number; y: number; alpha: number } {
  const breath = Math.sin(t * 0.9 + p.phase) ** 2;
  return {
    x: p.x + Math.sin(t * p.speed + p.phase) * p.driftX,
    y: p.y + Math.cos(t * p.speed * 0.75 + p.phase) * p.driftY,
    alpha: p.alpha * (0.55 + 0.45 * breath),
  };
}
