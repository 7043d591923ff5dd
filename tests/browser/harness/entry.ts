// Test-only entry: exposes the sound synthesis and the pet view to test pages.
import { mount, unmount } from 'svelte';
import PetView from '../../../web/src/pet/PetView.svelte';
import type { PetViewState } from '../../../web/src/pet/shown-state';

export { scheduleBubble } from '../../../web/src/figure/bubbleSfx';

/** Mounts the pet view into `target`; returns how often it was activated and an unmount. */
export function mountPetView(target: Element, state: PetViewState | null) {
  const activations = { count: 0 };
  const view = mount(PetView, {
    target,
    props: { state, onClickPet: () => activations.count++ },
  });
  return { activations, destroy: () => unmount(view) };
}
export { mountSignInView } from './sign-in-view';
export { mountPetListView } from './pet-list-view';
export { mountChatView } from './chat-view.svelte';
export { mountLocalModeView } from './local-mode-view';
export { compareFigureDrawings } from './figure-drawing';
