// Mounts the local-mode set-up view with scripted host checks, client, store and clipboard.
import { mount, unmount } from 'svelte';
import type { Binding, PetState } from '../../../web/src/client/records';
import { CLOUD_ENDPOINT } from '../../../web/src/config';
import LocalModeView from '../../../web/src/panel/LocalModeView.svelte';
import type { LocalModeDeps } from '../../../web/src/panel/local-mode-deps';

/**
 * What the scripted collaborators answer; an `…Error` text makes that call fail with it.
 * Each port check waits until the test opens it; detection never answers when pending.
 */
export interface LocalModeScript {
  detectionPending?: boolean;
  tools?: string[];
  detectError?: string;
  listening?: boolean;
  checkError?: string;
  subscribeError?: string;
  state?: PetState | null;
  saveError?: string;
}

export function mountLocalModeView(
  target: Element,
  props: { binding: Binding; script: LocalModeScript },
) {
  const { script } = props;
  /** Every call, in order, as [name, ...arguments]. */
  const calls: unknown[][] = [];
  const waitingChecks: (() => void)[] = [];
  const fail = (message: string | undefined) => {
    if (message !== undefined) throw new Error(message);
  };
  const deps: LocalModeDeps = {
    async detectLocalLlm() {
      calls.push(['detectLocalLlm']);
      if (script.detectionPending) await new Promise(() => {});
      fail(script.detectError);
      return script.tools ?? [];
    },
    async checkLocalVantrel(port) {
      calls.push(['checkLocalVantrel', port]);
      await new Promise<void>((open) => waitingChecks.push(open));
      fail(script.checkError);
      return script.listening ?? false;
    },
    client: {
      async switchEndpoint(url) {
        calls.push(['switchEndpoint', url]);
      },
      async pet_subscribe(token, petId) {
        calls.push(['pet_subscribe', token, petId]);
        fail(script.subscribeError);
      },
      async readPetState() {
        calls.push(['readPetState']);
        return script.state ?? null;
      },
    },
    async saveBinding(binding) {
      calls.push(['saveBinding', binding]);
      fail(script.saveError);
    },
    async writeClipboard(text) {
      calls.push(['writeClipboard', text]);
    },
  };
  const view = mount(LocalModeView, {
    target,
    props: {
      binding: props.binding,
      deps,
      onAdopted: (binding: Binding, state: PetState | null) =>
        calls.push(['onAdopted', binding, state]),
      onCancel: () => calls.push(['onCancel']),
    },
  });
  return {
    calls,
    /** Lets the oldest waiting port check answer. */
    openCheck: () => waitingChecks.shift()?.(),
    cloudEndpoint: CLOUD_ENDPOINT,
    destroy: () => unmount(view),
  };
}
