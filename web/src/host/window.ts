import { call } from './bridge';

export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface PhysicalSize {
  width: number;
  height: number;
}
export interface Monitor {
  name: string;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

/** Operations on the calling page's own window. */
export const currentWindow = {
  show: () => call<null>('window.show'),
  hide: () => call<null>('window.hide'),
  setFocus: () => call<null>('window.set_focus'),
  isVisible: () => call<boolean>('window.is_visible'),
  /** Moves the top-left corner, in physical pixels. */
  setPhysicalPosition: (x: number, y: number) =>
    call<null>('window.set_position', { x, y, unit: 'physical' }),
  /** Moves the top-left corner, in logical pixels. */
  setLogicalPosition: (x: number, y: number) =>
    call<null>('window.set_position', { x, y, unit: 'logical' }),
  outerPosition: () => call<PhysicalPosition>('window.outer_position'),
  outerSize: () => call<PhysicalSize>('window.outer_size'),
  innerSize: () => call<PhysicalSize>('window.inner_size'),
  scaleFactor: () => call<number>('window.scale_factor'),
  currentMonitor: () => call<Monitor | null>('window.current_monitor'),
  primaryMonitor: () => call<Monitor | null>('window.primary_monitor'),
  /**
   * Lets the user drag the window; resolves when the mouse button is released.
   * `screenX`/`screenY` are the press point from the page's mousedown event.
   */
  startDragging: (screenX: number, screenY: number) =>
    call<null>('window.start_dragging', { screenX, screenY }),
  /** Refused by the host's grants: window colours are fixed by the window table. */
  setBackgroundColor: (color: [number, number, number, number]) =>
    call<null>('window.set_background_color', { color }),
};
