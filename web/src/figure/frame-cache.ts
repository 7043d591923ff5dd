// What the jellyfish keeps between frames so that each frame costs less: the
// glow of a particle and the halo drawn once as images, the bell's still details
// drawn once per sub-pixel position as images, the weights of the
// canvas's shadow blurs, and the scratch surfaces on which a group of limbs and
// its glow are made before they go on the canvas as two images. It also keeps
// the gradients of the current palette.
// The sprites are drawn by the canvas itself (the same gradients and shadow
// blurs as the plain drawing); the cache only changes how often.

import { blurKernel } from './glow';
import { derivePalette, rgba } from './palette';
import type { Palette, Rgb } from './tables';

export type Context2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/** A canvas of its own that the cache draws on, and its drawing context. */
export interface Surface {
  canvas: HTMLCanvasElement | OffscreenCanvas;
  ctx: Context2D;
}

/** The CSS text of a colour at an alpha. */
export type ColorText = (color: Rgb, alpha: number) => string;

/** Colour texts kept at most; the figure uses a few dozen. */
const COLOR_TEXTS_KEPT = 4096;

/** Makes a surface of the given size in device pixels, or null when the page can make none. */
export type SurfaceFactory = (width: number, height: number) => Surface | null;

/** An image with the point that belongs on the drawing position, in the image's own pixels. */
export interface Sprite {
  surface: Surface;
  originX: number;
  originY: number;
}

/** The halo's ellipse box in body coordinates (centre (0, 10), radii 54 and 70). */
export const HALO_BOX = { left: -54, top: -60, width: 108, height: 140 } as const;

/** A box in body coordinates, as the cache's images of the body's parts cover it. */
export interface BodyBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * A box in body coordinates that holds the bell's still details (veins, inner glow, lower band,
 * rim highlight, specular spot) with their line widths.
 */
export const BELL_DETAILS_BOX = { left: -36, top: -37, width: 72, height: 63 } as const;

/**
 * Positions per device pixel, each way, at which an image is kept, so that it goes on the canvas
 * at a whole pixel (where the canvas draws an image several times faster) yet lies at most half
 * a step from where it belongs. The bell's details have sharp edges; a particle's glow and the
 * halo are soft, and a quarter of a pixel moves them by no more than a level or two of a channel.
 */
export const SUBPIXEL_STEPS = { bellDetails: 8, particleGlow: 4, halo: 2 } as const;

/** Where an image kept at `steps` positions per pixel goes for a point at `at` device pixels. */
export function subpixel(at: number, steps: number): { whole: number; phase: number } {
  const total = Math.round(at * steps);
  const whole = Math.floor(total / steps);
  return { whole, phase: total - whole * steps };
}

const FULL_TURN = Math.PI * 2;
/** A shadow blur spreads about three standard deviations (half the blur) each way. */
export const glowReach = (blur: number) => Math.ceil(blur * 1.5) + 2;

/** A colour as one number, for keys. */
const packed = (color: Rgb) => (color.r << 16) | (color.g << 8) | color.b;

/** A surface on a canvas element of the page; kept on the CPU like the figure's own canvas. */
export function pageSurface(width: number, height: number): Surface | null {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  return ctx ? { canvas, ctx } : null;
}

export class FrameCache {
  // Keyed by numbers, not texts: a text built every frame is garbage the page frees only late.
  private readonly sprites = new Map<
    number | 'halo' | 'bell',
    { colors: unknown; ratio: number; byPhase: Map<number, Sprite | null> }
  >();
  private readonly kernels = new Map<number, Float32Array | null>();
  private readonly scratch: [Surface | null, Surface | null] = [null, null];
  private values = new Float32Array(0);
  private glowPass: boolean | undefined;
  private lastPalette: { accentColor: string; mood: string; palette: Palette } | null = null;
  /** Texts by colour (packed into one number), then by alpha. */
  private readonly colorTexts = new Map<number, Map<number, string>>();
  private colorTextCount = 0;
  private gradients: { palette: Palette; byName: Map<string, CanvasGradient> } | null = null;

  /**
   * `glowPass` says whether limb glows are made on the page (see `useGlowPass`); left out, the
   * figure finds out once which way this canvas draws them faster.
   */
  constructor(
    private readonly makeSurface: SurfaceFactory = pageSurface,
    options: { glowPass?: boolean } = {},
  ) {
    this.glowPass = options.glowPass;
  }

  /**
   * Whether limb glows are made on the page (the strokes drawn once, their alpha blurred here)
   * rather than as the canvas's own shadows, stroke by stroke. Which way is faster depends on
   * the canvas: WebKit's, for one, draws small shadow blurs many times more slowly than
   * Chromium's. Unless the constructor was told, `findOut` says so once, for the life of the cache.
   */
  useGlowPass(findOut: () => boolean): boolean {
    this.glowPass ??= findOut();
    return this.glowPass;
  }

  /** The way chosen by `useGlowPass`, or undefined before it is known. */
  get glowPassChosen(): boolean | undefined {
    return this.glowPass;
  }

  /**
   * The same text as `rgba`, handed out again for the same colour and alpha. A frame asks for
   * a hundred colours; a new string each time is native memory that the page's collector frees
   * only much later, and the web engine's allocator grew with it by about 100 MB an hour.
   */
  readonly colorText: ColorText = (color, alpha) => {
    const key = packed(color);
    let byAlpha = this.colorTexts.get(key);
    let text = byAlpha?.get(alpha);
    if (text === undefined) {
      if (this.colorTextCount >= COLOR_TEXTS_KEPT) {
        this.colorTexts.clear();
        this.colorTextCount = 0;
        byAlpha = undefined;
      }
      if (!byAlpha) {
        byAlpha = new Map();
        this.colorTexts.set(key, byAlpha);
      }
      text = rgba(color, alpha);
      byAlpha.set(alpha, text);
      this.colorTextCount++;
    }
    return text;
  };

  /**
   * The palette for an accent colour and a mood, kept while they stay the same: deriving it
   * parses the colour text, and a frame should build no strings.
   */
  palette(accentColor: string, mood: string): Palette {
    const last = this.lastPalette;
    if (last?.accentColor === accentColor && last.mood === mood) return last.palette;
    const palette = derivePalette(accentColor, mood);
    this.lastPalette = { accentColor, mood, palette };
    return palette;
  }

  /**
   * The gradient that `make` makes from `palette`, kept under `name` until the palette changes.
   * A gradient made every frame is a native object that the page frees only when its collector
   * runs; between runs they pile up in the web engine's allocator.
   */
  gradient(palette: Palette, name: string, make: () => CanvasGradient): CanvasGradient {
    if (this.gradients?.palette !== palette) this.gradients = { palette, byName: new Map() };
    let gradient = this.gradients.byName.get(name);
    if (!gradient) {
      gradient = make();
      this.gradients.byName.set(name, gradient);
    }
    return gradient;
  }

  /** The weights of this canvas's shadow blur of `blur`, read once; null when it cannot tell. */
  blurKernel(blur: number): Float32Array | null {
    if (!this.kernels.has(blur)) {
      const probe = this.makeSurface(64, 3);
      this.kernels.set(blur, probe ? blurKernel(probe.ctx, blur) : null);
    }
    return this.kernels.get(blur) ?? null;
  }

  /** Room for `count` numbers, kept and reused frame after frame. */
  scratchValues(count: number): Float32Array {
    if (this.values.length < count) this.values = new Float32Array(count);
    return this.values;
  }

  /**
   * The glow around a particle of `radius` CSS pixels alone (its shadow without the dot), for a
   * dot of full alpha; drawn at global alpha a² it is the shadow of a dot at alpha a. Its centre
   * lies (`phaseX`, `phaseY`) steps (`SUBPIXEL_STEPS.particleGlow`) past its origin pixel.
   */
  particleGlow(
    color: Rgb,
    radius: number,
    ratio: number,
    phaseX: number,
    phaseY: number,
  ): Sprite | null {
    const steps = SUBPIXEL_STEPS.particleGlow;
    return this.sprite(packed(color), ratio, radius, phaseX * steps + phaseY, () => {
      const reach = glowReach(5);
      // A pixel more each way for the phase.
      const centre = Math.ceil(radius * ratio) + reach + 1;
      const surface = this.makeSurface(centre * 2, centre * 2);
      if (!surface) return null;
      const { ctx } = surface;
      // The dot is drawn off the surface; only its shadow, moved back by the offset, lands on it.
      const away = centre * 4;
      ctx.fillStyle = rgba(color, 1);
      ctx.shadowColor = rgba(color, 0.7);
      ctx.shadowBlur = 5;
      ctx.shadowOffsetX = away;
      ctx.beginPath();
      ctx.arc(
        centre + phaseX / steps - away,
        centre + phaseY / steps,
        radius * ratio,
        0,
        FULL_TURN,
      );
      ctx.fill();
      return { surface, originX: centre, originY: centre };
    });
  }

  /**
   * The halo at `ratio` device pixels per CSS pixel, the body's origin (`phaseX`, `phaseY`) steps
   * (`SUBPIXEL_STEPS.halo`) past its origin pixel; `paint` fills it in body coordinates.
   */
  halo(
    color: Rgb,
    ratio: number,
    phaseX: number,
    phaseY: number,
    paint: (ctx: Context2D) => void,
  ): Sprite | null {
    const steps = SUBPIXEL_STEPS.halo;
    const box = HALO_BOX;
    return this.sprite(packed(color), ratio, 'halo', phaseX * steps + phaseY, () =>
      this.paintedSprite(box, ratio, phaseX / steps, phaseY / steps, paint),
    );
  }

  /**
   * The bell's still details for `palette` at `ratio` device pixels per CSS pixel, the body's
   * origin (`phaseX`, `phaseY`) steps (`SUBPIXEL_STEPS.bellDetails`) past its origin pixel;
   * `paint` draws them in body coordinates.
   */
  bellDetails(
    palette: Palette,
    ratio: number,
    phaseX: number,
    phaseY: number,
    paint: (ctx: Context2D) => void,
  ): Sprite | null {
    const steps = SUBPIXEL_STEPS.bellDetails;
    const box = BELL_DETAILS_BOX;
    return this.sprite(palette, ratio, 'bell', phaseX * steps + phaseY, () =>
      this.paintedSprite(box, ratio, phaseX / steps, phaseY / steps, paint),
    );
  }

  /**
   * Scratch surface number `slot` (0 or 1) of at least `width` x `height` device pixels, cleared
   * there and with an identity transform. It is kept and reused frame after frame.
   */
  scratchSurface(width: number, height: number, slot: 0 | 1 = 0): Surface | null {
    const kept = this.scratch[slot];
    let surface = kept;
    if (!kept || kept.canvas.width < width || kept.canvas.height < height) {
      surface = this.makeSurface(
        Math.max(width, kept?.canvas.width ?? 0),
        Math.max(height, kept?.canvas.height ?? 0),
      );
      this.scratch[slot] = surface;
    }
    if (!surface) return null;
    surface.ctx.setTransform(1, 0, 0, 1, 0, 0);
    surface.ctx.clearRect(0, 0, width, height);
    return surface;
  }

  /**
   * An image of what `paint` draws in body coordinates within `box`, at `ratio` device pixels per
   * CSS pixel, with the body's origin (`shiftX`, `shiftY`) of a pixel past the sprite's origin.
   */
  private paintedSprite(
    box: BodyBox,
    ratio: number,
    shiftX: number,
    shiftY: number,
    paint: (ctx: Context2D) => void,
  ): Sprite | null {
    // A pixel more each way for the antialiasing, and one for the shift.
    const margin = 2;
    const originX = margin + Math.ceil(-box.left * ratio);
    const originY = margin + Math.ceil(-box.top * ratio);
    const width = originX + Math.ceil((box.left + box.width) * ratio) + margin;
    const height = originY + Math.ceil((box.top + box.height) * ratio) + margin;
    const surface = this.makeSurface(width, height);
    if (!surface) return null;
    surface.ctx.setTransform(ratio, 0, 0, ratio, originX + shiftX, originY + shiftY);
    paint(surface.ctx);
    return { surface, originX, originY };
  }

  /**
   * One sprite per name (the halo, the bell's details, or a particle's radius) and phase, kept
   * while the colours it is drawn with (a colour packed into a number, or a palette) and the
   * pixel ratio stay the same.
   */
  private sprite(
    colors: unknown,
    ratio: number,
    name: number | 'halo' | 'bell',
    phase: number,
    draw: () => Sprite | null,
  ): Sprite | null {
    let entry = this.sprites.get(name);
    if (!entry || entry.colors !== colors || entry.ratio !== ratio) {
      entry = { colors, ratio, byPhase: new Map() };
      this.sprites.set(name, entry);
    }
    let sprite = entry.byPhase.get(phase);
    if (sprite === undefined) {
      sprite = draw();
      entry.byPhase.set(phase, sprite);
    }
    return sprite;
  }
}
