// Where the keyboard focus goes when what the panel shows changes under it. Each view marks the
// element its focus starts on (its heading or first control) with `data-view-start`.

/** Whether the focus has dropped to the page: the focused control was removed or disabled. */
export function focusDropped(doc: Document = document): boolean {
  const active = doc.activeElement;
  return active === null || active === doc.body || active === doc.documentElement;
}

/** Focuses the start of the view inside `container`; false when it shows none. */
export function focusViewStart(container: ParentNode): boolean {
  const start = container.querySelector<HTMLElement>('[data-view-start]');
  start?.focus();
  return start !== null;
}
