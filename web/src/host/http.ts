import { call } from './bridge';

// Raw operations of the host's native HTTP facility. Bytes cross the bridge as
// base64 text both ways. A body piece is the piece followed by one flag byte 0,
// or the single byte 1 at the end of the body.

export interface HttpRequest {
  method: string;
  url: string;
  headers: [string, string][];
  /** base64 of the body bytes, or null for none */
  body: string | null;
}

export interface HttpResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

function fromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export const http = {
  start: (request: HttpRequest) => call<number>('http.fetch', { ...request }),
  send: (rid: number) => call<HttpResponseHead>('http.fetch_send', { rid }),
  readBody: (rid: number) => call<string>('http.fetch_read_body', { rid }).then(fromBase64),
  cancel: (rid: number) => call<null>('http.fetch_cancel', { rid }),
  cancelBody: (rid: number) => call<null>('http.fetch_cancel_body', { rid }),
};
