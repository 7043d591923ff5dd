// Draws one frame of the jellyfish on a 2D context. All coordinates are CSS
// pixels of the 150 x 184 surface; the context is scaled by the pixel ratio.

import {
  BELL_DETAILS_BOX,
  HALO_BOX,
  SUBPIXEL_STEPS,
  glowReach,
  subpixel,
  type BodyBox,
  type ColorText,
  type Context2D,
  type FrameCache,
  type Sprite,
} from './frame-cache';
import { glowInPlace } from './glow';
import {
  bodyOffset,
  limbSegments,
  motionFor,
  particleAt,
  pulseFactor,
  type Segment,
} from './motion';
import { derivePalette, rgba } from './palette';
import {
  FIGURE_HEIGHT,
  FIGURE_WIDTH,
  ORAL_ARMS,
  PARTICLES,
  TENTACLES,
  type Limb,
  type Palette,
  type Rgb,
} from './tables';

export interface FigureInputs {
  activity: string;
  mood: string;
  accentColor: string;
  ambientParticles: boolean;
}

export interface FrameParams extends FigureInputs {
  /** seconds on the page's high-resolution clock */
  t: number;
  pixelRatio: number;
  tilt: number;
  swayBoost: number;
}

const WHITE: Rgb = { r: 255, g: 255, b: 255 };
const FULL_TURN = Math.PI * 2;

interface LimbStyle {
  y0: number;
  alpha: number;
  color: keyof Palette;
  widthExtra: number;
  shadowBlur: number;
  coreAlpha: number;
  coreWidth: number;
}

const ORAL_STYLE: LimbStyle = {
  y0: 12,
  alpha: 0.48,
  color: 'oral',
  widthExtra: 0.9,
  shadowBlur: 4,
  coreAlpha: 0.7,
  coreWidth: 0.52,
};

const TENTACLE_STYLE: LimbStyle = {
  y0: 16,
  alpha: 0.32,
  color: 'tentacle',
  widthExtra: 0.7,
  shadowBlur: 3,
  coreAlpha: 0.54,
  coreWidth: 0.36,
};

function drawParticles(
  ctx: CanvasRenderingContext2D,
  palette: Palette,
  t: number,
  ratio: number,
  cache?: FrameCache,
): void {
  const css = cache?.colorText ?? rgba;
  const steps = SUBPIXEL_STEPS.particleGlow;
  const particles = PARTICLES.map((particle) => {
    const at = particleAt(particle, t);
    const x = subpixel(at.x * ratio, steps);
    const y = subpixel(at.y * ratio, steps);
    const glow = cache?.particleGlow(palette.spark, particle.radius, ratio, x.phase, y.phase);
    return { ...at, radius: particle.radius, glow: glow ?? null, pixelX: x.whole, pixelY: y.whole };
  });
  // The particles lie far enough apart that their glows never meet: all glows first, then the dots.
  if (particles.some(({ glow }) => glow)) {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    for (const { alpha, glow, pixelX, pixelY } of particles) {
      if (!glow) continue;
      ctx.globalAlpha = alpha * alpha; // a shadow's alpha is its colour's (0.7 a) times the dot's (a)
      ctx.drawImage(glow.surface.canvas, pixelX - glow.originX, pixelY - glow.originY);
    }
    ctx.restore();
  }
  ctx.save();
  if (particles.every(({ glow }) => glow)) {
    // The dots alone, with no shadow: one colour, each at its alpha.
    ctx.fillStyle = css(palette.spark, 1);
    for (const { x, y, alpha, radius } of particles) {
      ctx.globalAlpha = alpha;
      ctx.beginPath();
      ctx.arc(x, y, radius, 0, FULL_TURN);
      ctx.fill();
    }
  } else {
    ctx.shadowBlur = 5;
    for (const { x, y, alpha, radius, glow } of particles) {
      ctx.fillStyle = css(palette.spark, alpha);
      ctx.shadowColor = glow ? 'transparent' : css(palette.spark, alpha * 0.7);
      ctx.beginPath();
      ctx.arc(x, y, radius, 0, FULL_TURN);
      ctx.fill();
    }
  }
  ctx.restore();
}

function drawSprite(ctx: CanvasRenderingContext2D, sprite: Sprite, ratio: number): void {
  const { canvas } = sprite.surface;
  ctx.drawImage(
    canvas,
    -sprite.originX / ratio,
    -sprite.originY / ratio,
    canvas.width / ratio,
    canvas.height / ratio,
  );
}

function fillHalo(ctx: Context2D, palette: Palette): void {
  const gradient = ctx.createRadialGradient(0, 2, 4, 0, 8, 68);
  gradient.addColorStop(0, rgba(palette.glow, 0.34));
  gradient.addColorStop(0.4, rgba(palette.glow, 0.18));
  gradient.addColorStop(0.78, rgba(palette.glow, 0.05));
  gradient.addColorStop(1, rgba(palette.glow, 0));
  ctx.save();
  ctx.fillStyle = gradient;
  ctx.beginPath();
  ctx.ellipse(0, 10, 54, 70, 0, 0, FULL_TURN);
  ctx.fill();
  ctx.restore();
}

/**
 * Whether the body, placed by `m`, is turned by so little that no point of `box` moves by half a
 * step of `steps` per pixel: an image of the box drawn upright then stands for it.
 */
function upright(m: Matrix, box: BodyBox, steps: number): boolean {
  const reach = Math.hypot(
    Math.max(-box.left, box.left + box.width),
    Math.max(-box.top, box.top + box.height),
  );
  return Math.abs(m[1]) * reach <= 1 / (2 * steps);
}

/**
 * Draws the cache's image of a part of the body at a whole device pixel, the image chosen by
 * `sprite` for the body's sub-pixel position at `steps` per pixel. Returns false, having drawn
 * nothing, where the body is turned or the cache has no image.
 */
function drawUpright(
  ctx: CanvasRenderingContext2D,
  m: Matrix,
  box: BodyBox,
  steps: number,
  sprite: (phaseX: number, phaseY: number) => Sprite | null,
): boolean {
  if (!upright(m, box, steps)) return false;
  const x = subpixel(m[4], steps);
  const y = subpixel(m[5], steps);
  const image = sprite(x.phase, y.phase);
  if (!image) return false;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.drawImage(image.surface.canvas, x.whole - image.originX, y.whole - image.originY);
  ctx.restore();
  return true;
}

function drawHalo(
  ctx: CanvasRenderingContext2D,
  m: Matrix,
  palette: Palette,
  ratio: number,
  cache?: FrameCache,
): void {
  const paint = (target: Context2D) => fillHalo(target, palette);
  if (!cache) {
    fillHalo(ctx, palette);
    return;
  }
  const halo = (phaseX: number, phaseY: number) =>
    cache.halo(palette.glow, ratio, phaseX, phaseY, paint);
  if (drawUpright(ctx, m, HALO_BOX, SUBPIXEL_STEPS.halo, halo)) return;
  // Turned: the upright image, turned with the body.
  const sprite = halo(0, 0);
  if (sprite) drawSprite(ctx, sprite, ratio);
  else fillHalo(ctx, palette);
}

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** An affine transform as the canvas's `setTransform` takes it: a, b, c, d, e, f. */
type Matrix = readonly [number, number, number, number, number, number];

/**
 * A limb's curve, kept as numbers and traced on a context where it is drawn: a `Path2D` or a
 * gradient made every frame is a native object that lives until the page's collector runs.
 */
interface LimbPath {
  segments: readonly Segment[];
  limb: Limb;
  y0: number;
  endX: number;
  endY: number;
  /** holds the curve's points and control points, so the whole curve */
  hull: Box;
  /** how far, in half line widths, the stroke's corners reach out from the curve */
  cornerReach: number;
}

/** The canvas's limit on how long a mitred corner may get, in line widths. */
const MITER_LIMIT = 10;

/**
 * How far the mitred corner where a curve leaving in direction (ax, ay) meets one going on in
 * direction (bx, by) reaches out from that point, in half line widths.
 */
function miterReach(ax: number, ay: number, bx: number, by: number): number {
  const lengths = Math.hypot(ax, ay) * Math.hypot(bx, by);
  if (lengths === 0) return MITER_LIMIT;
  const halfTurnCos = Math.sqrt(Math.max(0, (1 + (ax * bx + ay * by) / lengths) / 2));
  // Past the limit the corner is cut off square, at half the width.
  return halfTurnCos * MITER_LIMIT < 1 ? 1 : 1 / halfTurnCos;
}

function limbPath(limb: Limb, y0: number, t: number, s: number): LimbPath {
  const segments = limbSegments(limb, y0, t, s);
  let end = { x: limb.anchorX, y: y0 };
  const hull = { left: end.x, top: end.y, right: end.x, bottom: end.y };
  let cornerReach = 1;
  let previous: Segment | null = null;
  for (const seg of segments) {
    if (previous) {
      const corner = miterReach(
        previous.x - previous.c2x,
        previous.y - previous.c2y,
        seg.c1x - previous.x,
        seg.c1y - previous.y,
      );
      cornerReach = Math.max(cornerReach, corner);
    }
    hull.left = Math.min(hull.left, seg.c1x, seg.c2x, seg.x);
    hull.right = Math.max(hull.right, seg.c1x, seg.c2x, seg.x);
    hull.top = Math.min(hull.top, seg.c1y, seg.c2y, seg.y);
    hull.bottom = Math.max(hull.bottom, seg.c1y, seg.c2y, seg.y);
    previous = seg;
    end = seg;
  }
  return { segments, limb, y0, endX: end.x, endY: end.y, hull, cornerReach };
}

/** Makes the limb's curve the context's current path. */
function traceLimb(ctx: Context2D, { segments, limb, y0 }: LimbPath): void {
  ctx.beginPath();
  ctx.moveTo(limb.anchorX, y0);
  for (const seg of segments) ctx.bezierCurveTo(seg.c1x, seg.c1y, seg.c2x, seg.c2y, seg.x, seg.y);
}

/** How long the limbs' one gradient is; a limb's is this one turned and scaled onto it. */
const LIMB_GRADIENT_LENGTH = 100;

/** A limb's colour fading from root to tip, from x = 0 to x = `LIMB_GRADIENT_LENGTH`. */
function limbGradient(
  ctx: Context2D,
  style: LimbStyle,
  palette: Palette,
  css: ColorText,
): CanvasGradient {
  const color = palette[style.color];
  const gradient = ctx.createLinearGradient(0, 0, LIMB_GRADIENT_LENGTH, 0);
  gradient.addColorStop(0, css(color, style.alpha * 1.45));
  gradient.addColorStop(0.55, css(color, style.alpha));
  gradient.addColorStop(1, css(color, style.alpha * 0.18));
  return gradient;
}

/**
 * Strokes the body of a limb with `gradient` (see `limbGradient`) laid from its root to its tip.
 * The curve is traced first and the context then turned and scaled so that the gradient's axis
 * lies on the limb; a turn and an even scale keep the stroke's shape, with its width scaled back.
 */
function strokeLimbBody(
  ctx: Context2D,
  limbPath: LimbPath,
  style: LimbStyle,
  gradient: CanvasGradient,
): void {
  const { limb, y0, endX, endY } = limbPath;
  const dx = (endX - limb.anchorX) / LIMB_GRADIENT_LENGTH;
  const dy = (endY - y0) / LIMB_GRADIENT_LENGTH;
  const scale = Math.hypot(dx, dy);
  // A gradient from a point to itself paints nothing.
  if (scale === 0) return;
  traceLimb(ctx, limbPath);
  ctx.save();
  ctx.transform(dx, dy, -dy, dx, limb.anchorX, y0);
  ctx.strokeStyle = gradient;
  ctx.lineWidth = (limb.thickness + style.widthExtra) / scale;
  ctx.lineCap = 'round';
  ctx.stroke();
  ctx.restore();
}

function strokeLimbCores(
  ctx: CanvasRenderingContext2D,
  paths: readonly LimbPath[],
  style: LimbStyle,
  css: ColorText,
): void {
  ctx.save();
  ctx.strokeStyle = css(WHITE, style.alpha * style.coreAlpha);
  ctx.lineCap = 'round';
  for (const limbPath of paths) {
    ctx.lineWidth = Math.max(0.9, limbPath.limb.thickness * style.coreWidth);
    traceLimb(ctx, limbPath);
    ctx.stroke();
  }
  ctx.restore();
}

/** The box in device pixels that holds `box` (in the coordinates of `m`) once `m` maps it. */
function deviceBox([a, b, c, d, e, f]: Matrix, box: Box): Box {
  const xs: number[] = [];
  const ys: number[] = [];
  for (const [x, y] of [
    [box.left, box.top],
    [box.right, box.top],
    [box.left, box.bottom],
    [box.right, box.bottom],
  ] as const) {
    xs.push(a * x + c * y + e);
    ys.push(b * x + d * y + f);
  }
  return {
    left: Math.min(...xs),
    top: Math.min(...ys),
    right: Math.max(...xs),
    bottom: Math.max(...ys),
  };
}

/**
 * The box in device pixels (whole numbers) that the group's strokes and their glow of `reach`
 * device pixels cover, kept to the canvas and the reach around it.
 */
function groupBox(
  ctx: CanvasRenderingContext2D,
  m: Matrix,
  paths: readonly LimbPath[],
  style: LimbStyle,
  reach: number,
): { x: number; y: number; width: number; height: number } {
  const box = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
  for (const { hull, limb, cornerReach } of paths) {
    const out = ((limb.thickness + style.widthExtra) / 2) * cornerReach;
    box.left = Math.min(box.left, hull.left - out);
    box.top = Math.min(box.top, hull.top - out);
    box.right = Math.max(box.right, hull.right + out);
    box.bottom = Math.max(box.bottom, hull.bottom + out);
  }
  const device = deviceBox(m, box);
  // One pixel more each way for the strokes' antialiasing.
  const x0 = Math.max(-reach, Math.floor(device.left) - reach - 1);
  const y0 = Math.max(-reach, Math.floor(device.top) - reach - 1);
  const x1 = Math.min(ctx.canvas.width + reach, Math.ceil(device.right) + reach + 1);
  const y1 = Math.min(ctx.canvas.height + reach, Math.ceil(device.bottom) + reach + 1);
  return { x: x0, y: y0, width: Math.max(1, x1 - x0), height: Math.max(1, y1 - y0) };
}

/**
 * The blur that, drawn at half the resolution and scaled up, spreads as far as `blur` does at
 * full resolution. A blur of `b` spreads by b / 2 pixels (its standard deviation); halving the
 * image averages pixel pairs and scaling it up again blends neighbours, which together spread
 * by about sqrt(11 / 12) pixels more, so the half-resolution blur makes up only the rest.
 */
function halfResolutionBlur(blur: number): number {
  return Math.sqrt(Math.max(0, (blur / 2) ** 2 - 11 / 12));
}

/**
 * A group of limbs without their white cores, in two images: the limbs' strokes drawn once on a
 * scratch surface, and their glow made from those strokes' alpha blurred with the canvas's own
 * shadow weights. The glow is made at half the resolution and scaled up: it is soft enough to
 * lose nothing to it, and reading back, blurring and putting back a quarter of the pixels costs
 * a quarter. Where two limbs cross, their glows are blurred together rather than laid one over
 * the other, which shows a little where several overlap. Returns false, having drawn nothing,
 * without surfaces or weights.
 */
function drawGroupWithGlow(
  ctx: CanvasRenderingContext2D,
  m: Matrix,
  paths: readonly LimbPath[],
  style: LimbStyle,
  gradient: CanvasGradient,
  palette: Palette,
  cache: FrameCache,
): boolean {
  const kernel = cache.blurKernel(halfResolutionBlur(style.shadowBlur));
  if (!kernel) return false;
  // The glow reaches twice the kernel's radius, and a pixel more each way for the scaling.
  const { x, y, width, height } = groupBox(ctx, m, paths, style, kernel.length + 1);
  const halfWidth = Math.ceil(width / 2);
  const halfHeight = Math.ceil(height / 2);
  const strokes = cache.scratchSurface(halfWidth * 2, halfHeight * 2, 0);
  // A cleared pixel more each way: scaling up blends in the pixels next to the part it takes.
  const glow = cache.scratchSurface(halfWidth + 1, halfHeight + 1, 1);
  if (!strokes || !glow) return false;
  const g = strokes.ctx;
  g.setTransform(1, 0, 0, 1, -x, -y);
  g.transform(...m);
  for (const limb of paths) strokeLimbBody(g, limb, style, gradient);
  glow.ctx.drawImage(
    strokes.canvas,
    0,
    0,
    halfWidth * 2,
    halfHeight * 2,
    0,
    0,
    halfWidth,
    halfHeight,
  );
  const image = glow.ctx.getImageData(0, 0, halfWidth, halfHeight);
  const values = cache.scratchValues(halfWidth * halfHeight * 2);
  glowInPlace(image.data, halfWidth, halfHeight, kernel, palette.glow, style.alpha * 0.7, values);
  glow.ctx.putImageData(image, 0, 0);
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.drawImage(glow.canvas, 0, 0, halfWidth, halfHeight, x, y, halfWidth * 2, halfHeight * 2);
  ctx.drawImage(strokes.canvas, 0, 0, width, height, x, y, width, height);
  ctx.restore();
  return true;
}

/** The gradient `make` makes: kept by the cache per palette where there is one, else made now. */
function keptGradient(
  cache: FrameCache | undefined,
  palette: Palette,
  name: string,
  make: () => CanvasGradient,
): CanvasGradient {
  return cache ? cache.gradient(palette, name, make) : make();
}

/**
 * Draws the limbs in body coordinates, which `m` maps to device pixels; with `glowPass`, their
 * glows are made on the page (see `drawGroupWithGlow`).
 */
function drawLimbs(
  ctx: CanvasRenderingContext2D,
  m: Matrix,
  limbs: readonly Limb[],
  style: LimbStyle,
  palette: Palette,
  t: number,
  s: number,
  cache?: FrameCache,
  glowPass = false,
): void {
  const css = cache?.colorText ?? rgba;
  const paths = limbs.map((limb) => limbPath(limb, style.y0, t, s));
  const gradient = keptGradient(cache, palette, style.color, () =>
    limbGradient(ctx, style, palette, css),
  );
  if (cache && glowPass && drawGroupWithGlow(ctx, m, paths, style, gradient, palette, cache)) {
    // The cores go over the whole group, not each over its own limb only: where limbs cross,
    // a core shows through the limb on top of it a little more.
    strokeLimbCores(ctx, paths, style, css);
    return;
  }
  for (const limb of paths) {
    ctx.save();
    ctx.shadowColor = css(palette.glow, style.alpha * 0.7);
    ctx.shadowBlur = style.shadowBlur;
    strokeLimbBody(ctx, limb, style, gradient);
    ctx.restore();
    strokeLimbCores(ctx, [limb], style, css);
  }
}

/** The bell's outline at pulse `g` and time `t`: its half width and height, rim and skirt. */
interface BellShape {
  w: number;
  h: number;
  m: number;
  k: number;
}

function bellShape(g: number, t: number): BellShape {
  return {
    w: 46 * g,
    h: 48 * g,
    m: 2 + Math.sin(t * 1.3) * 0.8,
    k: 13 + Math.sin(t * 1.9 + 0.6) * 2.2,
  };
}

/** Makes the bell's outline the context's current path. */
function traceBell(ctx: Context2D, { w, h, m, k }: BellShape): void {
  ctx.beginPath();
  ctx.moveTo(-w, m + 2);
  ctx.bezierCurveTo(-1.08 * w, -0.38 * h, -0.46 * w, -1.02 * h, 0, -0.96 * h);
  ctx.bezierCurveTo(0.56 * w, -1.08 * h, 1.08 * w, -0.42 * h, w, m + 2);
  ctx.bezierCurveTo(0.72 * w, k, -0.68 * w, k + 1.5, -w, m + 2);
  ctx.closePath();
}

/** A box that holds the bell's outline: its points and control points. */
function bellHull({ w, h, m, k }: BellShape): Box {
  return { left: -1.08 * w, top: -1.08 * h, right: 1.08 * w, bottom: Math.max(m + 2, k + 1.5) };
}

function fillEllipse(
  ctx: Context2D,
  style: string | CanvasGradient,
  x: number,
  y: number,
  rx: number,
  ry: number,
  rotation = 0,
): void {
  ctx.save();
  ctx.fillStyle = style;
  ctx.beginPath();
  ctx.ellipse(x, y, rx, ry, rotation, 0, FULL_TURN);
  ctx.fill();
  ctx.restore();
}

/**
 * The bell's glow: the shadow of its body, drawn at half the resolution with half the blur on a
 * scratch surface and put on the canvas at full size. A glow this soft loses nothing to the half
 * resolution, and costs a quarter. Returns false, having drawn nothing, without a scratch surface.
 */
function drawBellGlow(
  ctx: CanvasRenderingContext2D,
  m: Matrix,
  shape: BellShape,
  fill: CanvasGradient,
  shadow: { color: string; blur: number },
  cache: FrameCache,
): boolean {
  const device = deviceBox(m, bellHull(shape));
  const reach = glowReach(shadow.blur);
  const x0 = Math.max(0, Math.floor(device.left) - reach);
  const y0 = Math.max(0, Math.floor(device.top) - reach);
  const x1 = Math.min(ctx.canvas.width, Math.ceil(device.right) + reach);
  const y1 = Math.min(ctx.canvas.height, Math.ceil(device.bottom) + reach);
  const width = Math.max(1, Math.ceil((x1 - x0) / 2));
  const height = Math.max(1, Math.ceil((y1 - y0) / 2));
  // A cleared pixel more each way: scaling up blends in the pixels next to the part it takes.
  const scratch = cache.scratchSurface(width + 1, height + 1);
  if (!scratch) return false;
  // The body is filled far off the surface; only its shadow, moved back by the offset, lands.
  const away = width + 100;
  const g = scratch.ctx;
  g.setTransform(0.5, 0, 0, 0.5, -x0 / 2 - away, -y0 / 2);
  g.transform(...m);
  g.fillStyle = fill;
  g.shadowColor = shadow.color;
  g.shadowBlur = shadow.blur / 2;
  g.shadowOffsetX = away;
  traceBell(g, shape);
  g.fill();
  g.shadowColor = 'transparent';
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.drawImage(scratch.canvas, 0, 0, width, height, x0, y0, width * 2, height * 2);
  ctx.restore();
  return true;
}

/** The bell's gradients; their coordinates never change, so a cache keeps them per palette. */
function bellGradient(
  ctx: Context2D,
  name: 'body' | 'inner' | 'band',
  palette: Palette,
  css: ColorText,
): CanvasGradient {
  if (name === 'body') {
    const body = ctx.createRadialGradient(-10, -24, 6, 0, -2, 72);
    body.addColorStop(0, css(WHITE, 0.88));
    body.addColorStop(0.18, css(palette.core, 0.62));
    body.addColorStop(0.52, css(palette.shell, 0.44));
    body.addColorStop(0.82, css(palette.deep, 0.18));
    body.addColorStop(1, css(palette.deep, 0.06));
    return body;
  }
  if (name === 'inner') {
    const inner = ctx.createRadialGradient(0, 8, 2, 0, 14, 32);
    inner.addColorStop(0, css(WHITE, 0.46));
    inner.addColorStop(0.55, css(palette.core, 0.28));
    inner.addColorStop(1, css(palette.deep, 0));
    return inner;
  }
  const band = ctx.createLinearGradient(0, 4, 0, 26);
  band.addColorStop(0, css(WHITE, 0.3));
  band.addColorStop(0.6, css(palette.shell, 0.12));
  band.addColorStop(1, css(palette.shell, 0));
  return band;
}

/**
 * The bell's details that never change in body coordinates: veins, inner glow, lower band, rim
 * highlight and specular spot.
 */
function paintBellDetails(
  ctx: Context2D,
  palette: Palette,
  gradient: (name: 'inner' | 'band') => CanvasGradient,
  css: ColorText,
): void {
  ctx.save();
  ctx.strokeStyle = css(palette.vein, 0.42);
  ctx.lineWidth = 1.2;
  for (let i = -4; i <= 4; i++) {
    const b = 9 * i;
    ctx.beginPath();
    ctx.moveTo(0.88 * b, 10.5);
    ctx.quadraticCurveTo(0.18 * b, -9, 0.07 * b, -34);
    ctx.stroke();
  }
  ctx.restore();

  fillEllipse(ctx, gradient('inner'), 0, 12, 20, 11);
  fillEllipse(ctx, gradient('band'), 0, 11, 34, 10);

  ctx.save();
  ctx.strokeStyle = css(WHITE, 0.32);
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.ellipse(0, 6, 36, 8.5, 0, 0.1 * Math.PI, 0.9 * Math.PI);
  ctx.stroke();
  ctx.restore();

  fillEllipse(ctx, css(WHITE, 0.12), -11, -25, 17, 7, -0.38);
}

/** Draws the bell in body coordinates, which `m` maps to device pixels. */
function drawBell(
  ctx: CanvasRenderingContext2D,
  m: Matrix,
  palette: Palette,
  ratio: number,
  g: number,
  t: number,
  cache?: FrameCache,
): void {
  const css = cache?.colorText ?? rgba;
  const gradient = (name: 'body' | 'inner' | 'band') =>
    keptGradient(cache, palette, name, () => bellGradient(ctx, name, palette, css));
  const shape = bellShape(g, t);

  ctx.save();
  const body = gradient('body');
  const shadow = { color: css(palette.glow, 0.18), blur: 10 };
  if (!cache || !drawBellGlow(ctx, m, shape, body, shadow, cache)) {
    ctx.shadowColor = shadow.color;
    ctx.shadowBlur = shadow.blur;
  }
  ctx.fillStyle = body;
  // The outline stays the current path for the fill and both strokes.
  traceBell(ctx, shape);
  ctx.fill();
  ctx.restore();

  ctx.save();
  ctx.strokeStyle = css(palette.outline, 0.42);
  ctx.lineWidth = 2.8;
  ctx.stroke();
  ctx.restore();

  ctx.save();
  ctx.strokeStyle = css(palette.rim, 0.9);
  ctx.lineWidth = 1.6;
  ctx.stroke();
  ctx.restore();

  // Upright, the details come from an image the cache keeps: nine veins and two gradient fills
  // cost many times what one image at a whole pixel does.
  const details = (phaseX: number, phaseY: number) =>
    cache?.bellDetails(palette, ratio, phaseX, phaseY, (target) =>
      paintBellDetails(target, palette, (name) => bellGradient(target, name, palette, css), css),
    ) ?? null;
  if (!drawUpright(ctx, m, BELL_DETAILS_BOX, SUBPIXEL_STEPS.bellDetails, details)) {
    paintBellDetails(ctx, palette, gradient, css);
  }

  // The fringe's strands lie 9.2 apart and never touch: one path strokes them all alike.
  ctx.save();
  ctx.strokeStyle = css(palette.vein, 0.58);
  ctx.lineWidth = 1.1;
  ctx.lineCap = 'round';
  ctx.beginPath();
  for (let i = -4; i <= 4; i++) {
    const b = 9.2 * i;
    const e = 2.6 + Math.cos(t * 1.8 + 0.9 * i) * 1.3;
    ctx.moveTo(b, 12.5);
    ctx.quadraticCurveTo(b + 1.4, 16 + e, b + 0.2, 18.8 + e);
  }
  ctx.stroke();
  ctx.restore();
}

/**
 * Whether this canvas draws the limbs faster with the page's glow pass than with its own
 * shadows. The limbs of a frame are drawn both ways on `ctx` by turns, and the quickest of three
 * turns each counts: a machine busy for a moment (as at log-in, when the program starts) slows
 * some turns, and one slow turn must not settle the choice for the life of the page. A first
 * turn each way, not counted, makes what the cache keeps and warms the page's code.
 */
function glowPassIsFaster(
  ctx: CanvasRenderingContext2D,
  m: Matrix,
  palette: Palette,
  t: number,
  s: number,
  cache: FrameCache,
): boolean {
  const time = (glowPass: boolean) => {
    const start = performance.now();
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
    ctx.setTransform(...m);
    drawLimbs(ctx, m, ORAL_ARMS, ORAL_STYLE, palette, t, s, cache, glowPass);
    drawLimbs(ctx, m, TENTACLES, TENTACLE_STYLE, palette, t, s, cache, glowPass);
    ctx.restore();
    ctx.getImageData(0, 0, 1, 1); // the drawing is done by now
    return performance.now() - start;
  };
  time(true);
  time(false);
  let glowPass = Infinity;
  let shadows = Infinity;
  for (let turn = 0; turn < 3; turn++) {
    glowPass = Math.min(glowPass, time(true));
    shadows = Math.min(shadows, time(false));
  }
  return glowPass < shadows;
}

/**
 * Clears the surface and paints particles, halo, oral arms, tentacles and bell. With a cache the
 * glows and the halo come from images drawn once and, where the canvas draws them faster that
 * way, each group of limbs gets one glow pass; the picture stays the same within a few levels of
 * a channel.
 */
export function drawFrame(
  ctx: CanvasRenderingContext2D,
  frame: FrameParams,
  cache?: FrameCache,
): void {
  const { t, pixelRatio: ratio } = frame;
  const palette =
    cache?.palette(frame.accentColor, frame.mood) ?? derivePalette(frame.accentColor, frame.mood);
  const motion = motionFor(frame.activity);
  const { dx, dy } = bodyOffset(t, frame.activity);
  const g = pulseFactor(t, frame.activity);
  // The body's origin and tilt, kept here as numbers so that no frame asks the canvas for them.
  const cos = Math.cos(frame.tilt) * ratio;
  const sin = Math.sin(frame.tilt) * ratio;
  const body: Matrix = [cos, sin, -sin, cos, (FIGURE_WIDTH / 2 + dx) * ratio, (68 + dy) * ratio];
  const s = motion.sway + frame.swayBoost;
  const glowPass =
    cache?.useGlowPass(() => glowPassIsFaster(ctx, body, palette, t, s, cache)) ?? false;

  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, FIGURE_WIDTH, FIGURE_HEIGHT);
  if (frame.ambientParticles) drawParticles(ctx, palette, t, ratio, cache);

  ctx.save();
  ctx.setTransform(...body);
  drawHalo(ctx, body, palette, ratio, cache);
  drawLimbs(ctx, body, ORAL_ARMS, ORAL_STYLE, palette, t, s, cache, glowPass);
  drawLimbs(ctx, body, TENTACLES, TENTACLE_STYLE, palette, t, s, cache, glowPass);
  drawBell(ctx, body, palette, ratio, g, t, cache);
  ctx.restore();
}
