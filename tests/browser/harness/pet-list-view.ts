import { mount, unmount } from 'svelte';
import type { PetSummary } from '../../../web/src/client/records';
import { ADOPTION_PAGE_URL } from '../../../web/src/config';
import PetListView from '../../../web/src/panel/PetListView.svelte';
import { once, ScriptedCalls } from './scripted-calls';

export interface PetListOptions {
  pets: PetSummary[];
  title: string;
  emptyText?: string;
  footerLabel?: string;
  /** whether the shell passes its own footer action */
  withFooterAction?: boolean;
}

/** Mounts the pet list view; `onSelect`, `onFooter` and `openUrl` wait in `calls`. */
export function mountPetListView(target: Element, options: PetListOptions) {
  const calls = new ScriptedCalls();
  const { withFooterAction, ...inputs } = options;
  const view = mount(PetListView, {
    target,
    props: {
      ...inputs,
      onSelect: (pet) => calls.make('onSelect', [pet]) as Promise<void>,
      onFooter: withFooterAction ? () => void calls.make('onFooter', []) : undefined,
      openUrl: (url) => calls.make('openUrl', [url]) as Promise<void>,
    },
  });
  return { calls, adoptionPageUrl: ADOPTION_PAGE_URL, destroy: once(() => unmount(view)) };
}
