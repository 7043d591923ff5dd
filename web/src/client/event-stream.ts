// Reader of a server-sent event stream that has arrived whole (one POST reply).

export interface StreamEvent {
  /** The "event" field; undefined when the stream gave none (or an empty one). */
  type: string | undefined;
  /** The joined "data" lines, without the final line feed. */
  data: string;
  /** The "id" field; undefined when the event had none. */
  id: string | undefined;
}

export interface EventStream {
  /** Events closed by an empty line and holding data, in stream order. */
  events: StreamEvent[];
  /** The last valid "retry" field, in milliseconds. */
  retry: number | undefined;
}

export function readEventStream(body: string): EventStream {
  const events: StreamEvent[] = [];
  let retry: number | undefined;
  let type: string | undefined;
  let data = '';
  let id: string | undefined;
  // The piece after the last line end is an unfinished line: it is dropped.
  const lines = body.split(/\r\n|\r|\n/).slice(0, -1);
  for (const line of lines) {
    if (line === '') {
      if (data !== '') events.push({ type, data: data.slice(0, -1), id });
      type = undefined;
      data = '';
      id = undefined;
      continue;
    }
    if (line.startsWith(':')) continue;
    const colon = line.indexOf(':');
    const field = colon < 0 ? line : line.slice(0, colon);
    const raw = colon < 0 ? '' : line.slice(colon + 1);
    const value = raw.startsWith(' ') ? raw.slice(1) : raw;
    switch (field) {
      case 'event':
        type = value || undefined;
        break;
      case 'data':
        data += `${value}\n`;
        break;
      case 'id':
        if (!value.includes('\0')) id = value;
        break;
      case 'retry':
        if (/^\d+$/.test(value)) retry = Number(value);
        break;
    }
  }
  return { events, retry };
}
