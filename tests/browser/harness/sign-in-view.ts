import { mount, unmount, type ComponentProps } from 'svelte';
import SignInView from '../../../web/src/panel/SignInView.svelte';
import { once, ScriptedCalls } from './scripted-calls';

type Props = ComponentProps<typeof SignInView>;

/**
 * Mounts the sign-in view with a scripted client: every service call, `openUrl` and both
 * hand-overs to the panel shell wait in `calls` until the test answers them.
 */
export function mountSignInView(target: Element) {
  const calls = new ScriptedCalls();
  const client = {
    auth_qr_create: () => calls.make('auth_qr_create', []),
    auth_qr_poll: (sceneId: string) => calls.make('auth_qr_poll', [sceneId]),
    auth_google_start: (sessionId: string) => calls.make('auth_google_start', [sessionId]),
    auth_google_poll: (sessionId: string) => calls.make('auth_google_poll', [sessionId]),
    openUrl: (url: string) => calls.make('openUrl', [url]),
  } as unknown as NonNullable<Props['client']>;
  const view = mount(SignInView, {
    target,
    props: {
      client,
      onPetsReady: (token, pets) => calls.make('onPetsReady', [token, pets]) as Promise<void>,
      onAdoptRequired: (token, pets, method) =>
        calls.make('onAdoptRequired', [token, pets, method]) as Promise<void>,
    },
  });
  return { calls, destroy: once(() => unmount(view)) };
}
