import { call } from './bridge';

/** Opens an http(s), mailto or tel URL with the system's default handler. */
export function openUrl(url: string): Promise<void> {
  return call('opener.open_url', { url });
}
