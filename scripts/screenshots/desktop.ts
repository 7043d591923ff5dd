// What the pictures' desktop has besides the pet: a wallpaper, and the work area that bars leave.
import { x } from '../../tests/desktop/harness';

/**
 * Draws the wallpaper picture into `file`: a gradient, as a desktop's background might be.
 * (hsetroot's own gradients stop half-way down a monitor 2160 pixels high.)
 */
export async function drawWallpaper(file: string): Promise<void> {
  await x('/usr/bin/convert', '-size', '1920x1080', 'gradient:#4f7396-#1c2a3a', file);
}

/**
 * Lays the wallpaper over every monitor of the display in DISPLAY. The compositing manager draws
 * the root window's pixmap (_XROOTPMAP_ID) and repaints only what is exposed, hence the refresh.
 */
export async function wallpaper(file: string): Promise<void> {
  await x('hsetroot', '-fill', file);
  await x('xrefresh');
}
