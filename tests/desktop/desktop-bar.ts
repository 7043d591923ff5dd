// Desktop panels along a screen's edges, and the work area they leave: for the tests and the
// pictures that need a smaller work area.
import { spawn, type ChildProcess } from 'node:child_process';
import { waitUntil, x } from './harness';

/**
 * A window that reserves a strip along the top or bottom edge of a screen `width` × `height`
 * (a strut), as a desktop's panel does: the window manager takes the strip out of the work area.
 */
export async function desktopBar(
  edge: 'top' | 'bottom',
  height: number,
  screen: { width: number; height: number },
): Promise<ChildProcess> {
  const y = edge === 'top' ? 0 : screen.height - height;
  const name = `bar-${edge}`;
  const child = spawn('xlogo', ['-name', name, '-geometry', `${screen.width}x${height}+0+${y}`], {
    stdio: 'ignore',
  });
  const id = await waitUntil(`the ${edge} bar`, () =>
    x('xdotool', 'search', '--classname', name).then((ids) => ids.split('\n')[0]),
  );
  // No frame: the bar is the strip itself.
  await x(
    'xprop',
    '-id',
    id,
    '-f',
    '_MOTIF_WM_HINTS',
    '32c',
    '-set',
    '_MOTIF_WM_HINTS',
    '2,0,0,0,0',
  );
  const [top, bottom] = edge === 'top' ? [height, 0] : [0, height];
  const strut = [0, 0, top, bottom, 0, 0, 0, 0, 0, screen.width - 1, 0, screen.width - 1];
  await x(
    'xprop',
    ...['-id', id, '-f', '_NET_WM_STRUT_PARTIAL', '32c'],
    ...['-set', '_NET_WM_STRUT_PARTIAL', strut.join(',')],
  );
  return child;
}

/** The work area of the display's screen, as the window manager announces it. */
export async function workArea(): Promise<{ x: number; y: number; width: number; height: number }> {
  const text = await x('xprop', '-root', '_NET_WORKAREA');
  const [left, top, width, height] = text.split('=')[1]!.split(',').map(Number);
  return { x: left!, y: top!, width: width!, height: height! };
}
