import { call } from './bridge';

// Raw operations of the host's native HTTP facility. Request bodies travel as
// base64 text; body pieces come back as Uint8Array: the piece followed by one
// flag byte 0, or the single byte 1 at the end of the body.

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

export const http = {
  start: (request: HttpRequest) => call<number>('http.fetch', { ...request }),
  send: (rid: number) => call<HttpResponseHead>('http.fetch_send', { rid }),
  readBody: (rid: number) => call<Uint8Array>('http.fetch_read_body', { rid }),
  cancel: (rid: number) => call<null>('http.fetch_cancel', { rid }),
  cancelBody: (rid: number) => call<null>('http.fetch_cancel_body', { rid }),
};
