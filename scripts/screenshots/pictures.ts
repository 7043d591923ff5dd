// Pictures of the screen: grabbed from the X display with ImageMagick, cut and put side by side,
// checked for colour, and moved into place whole.
import { execFile } from 'node:child_process';
import { readFile, rename } from 'node:fs/promises';
import { promisify } from 'node:util';
import type { Geometry } from '../../tests/desktop/harness';
import { decodePng } from '../../tests/desktop/pixels.mjs';

const run = promisify(execFile);

/** Runs an ImageMagick tool (Debian's: /usr/local/bin may hold a stand-in convert). */
async function magick(tool: string, args: string[]): Promise<string> {
  const { stdout } = await run(`/usr/bin/${tool}`, args, { timeout: 60_000 });
  return stdout.trim();
}

/** The window's contents (the window manager's frame left out). */
export async function grabWindow(id: string, file: string): Promise<void> {
  await magick('import', ['-window', id, file]);
}

/** The screen as it is shown, or the part of it in `area`. */
export async function grabScreen(file: string, area?: Geometry): Promise<void> {
  await magick('import', ['-window', 'root', file]);
  if (area) await magick('convert', [file, '-crop', rectText(area), '+repage', file]);
}

/** The smallest rectangle holding `rects`, grown by `margin` and cut to `bounds`. */
export function around(rects: Geometry[], margin: number, bounds: Geometry): Geometry {
  const left = Math.max(bounds.x, Math.min(...rects.map((r) => r.x)) - margin);
  const top = Math.max(bounds.y, Math.min(...rects.map((r) => r.y)) - margin);
  const right = Math.min(
    bounds.x + bounds.width,
    Math.max(...rects.map((r) => r.x + r.width)) + margin,
  );
  const bottom = Math.min(
    bounds.y + bounds.height,
    Math.max(...rects.map((r) => r.y + r.height)) + margin,
  );
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/**
 * Puts pictures side by side, tops aligned, each scaled to `scale` of its size, `gap` pixels of
 * transparency between them.
 */
export async function sideBySide(
  files: string[],
  out: string,
  { scale = 1, gap = 16 }: { scale?: number; gap?: number } = {},
): Promise<void> {
  const half = Math.round(gap / 2);
  await magick('convert', [
    ...files,
    ...['-resize', `${scale * 100}%`],
    ...['-bordercolor', 'none', '-border', `${half}x0`],
    ...['-background', 'none', '-gravity', 'north', '+append'],
    ...['-shave', `${half}x0`, '+repage', out],
  ]);
}

/** Draws a light line down the picture, `width` pixels wide around column `at`: an edge. */
export async function markColumn(file: string, at: number, width = 6): Promise<void> {
  const left = at - width / 2;
  await magick('convert', [
    file,
    ...['-fill', '#e8eef4', '-draw', `rectangle ${left},0 ${left + width - 1},100000`],
    file,
  ]);
}

/**
 * Fails unless the picture is a colour picture with some strongly coloured pixels; answers the
 * share of those pixels (0..1).
 */
export async function colourShare(file: string): Promise<number> {
  const kind = await magick('identify', ['-format', '%[colorspace] %[type]', file]);
  if (!/rgb/i.test(kind) || /gray|bilevel/i.test(kind))
    throw new Error(`${file} is not in colour: ${kind}`);
  const image = await decodePng(await readFile(file));
  let coloured = 0;
  for (let i = 0; i < image.data.length; i += 4) {
    const [r, g, b, a] = image.data.subarray(i, i + 4);
    if (a > 128 && Math.max(r, g, b) - Math.min(r, g, b) > 48) coloured++;
  }
  if (coloured === 0) throw new Error(`${file} has no coloured pixel: ${kind}`);
  return coloured / (image.width * image.height);
}

/** Writes the picture to `target` without its time stamps, replacing the old one whole. */
export async function publish(file: string, target: string): Promise<void> {
  const partial = `${target}.partial.png`;
  await magick('convert', [file, '-strip', partial]);
  await rename(partial, target);
}

/** The picture's size as "W×H". */
export async function sizeOf(file: string): Promise<string> {
  return magick('identify', ['-format', '%w×%h', file]);
}

function rectText(area: Geometry): string {
  return `${area.width}x${area.height}+${area.x}+${area.y}`;
}
