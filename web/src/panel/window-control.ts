import { invoke, windowLabel } from '../host/bridge';
import { listen } from '../host/events';
import { currentWindow } from '../host/window';

/** Parses a "panel-show" payload: "x,y" in physical pixels, or null to show in place. */
export function parsePanelShowPayload(payload: unknown): { x: number; y: number } | null {
  if (typeof payload !== 'string' || payload === '') return null;
  const [x, y] = payload.split(',').map(Number);
  return Number.isFinite(x) && Number.isFinite(y) ? { x, y } : null;
}

async function onPanelShow(payload: unknown): Promise<void> {
  console.info('[panel] panel-show event received, payload=', payload);
  const place = parsePanelShowPayload(payload);
  if (place) await currentWindow.setPhysicalPosition(place.x, place.y);
  await currentWindow.show();
  await currentWindow.setFocus();
  console.info('[panel] shown');
}

/**
 * The panel's window hand-over with the host: hide at start, listen for
 * "panel-show", then ask for a show request that came before the listener.
 */
export async function startPanelWindow(): Promise<void> {
  console.info('[panel] onMount start, label=', windowLabel());
  await currentWindow.hide();
  console.info('[panel] hidden');
  await listen('panel-show', (payload) => {
    onPanelShow(payload).catch((error) => console.error('[panel] panel-show failed:', error));
  });
  console.info('[panel] listener registered');
  await invoke('panel_ready').catch(() => undefined);
}

export function hidePanel(): Promise<unknown> {
  return invoke('hide_panel');
}
