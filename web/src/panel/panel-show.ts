/** Reads a "panel-show" payload: "x,y" in physical pixels, or null to show the panel in place. */
export function parsePanelShowPayload(payload: unknown): { x: number; y: number } | null {
  if (typeof payload !== 'string' || payload === '') return null;
  const parts = payload.split(',');
  if (parts.length !== 2 || parts.some((part) => part.trim() === '')) return null;
  const [x, y] = parts.map(Number) as [number, number];
  return Number.isFinite(x) && Number.isFinite(y) ? { x, y } : null;
}
