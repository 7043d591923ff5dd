// A small stand-in for the desktop host, for pages under test in Chromium: the page side of the
// bridge (`window.__vantrelHost`) is answered from Node. Window operations and host commands are
// recorded, events go between the pages of one host, the key-value store and the secret storage
// live in memory, and native HTTP is done with Node's fetch, so the pages talk to a real pet
// service. Unlike the real host it checks no scopes: it is for testing the pages, not the host.
import { connect } from 'node:net';
import type { BrowserContext, Page } from 'playwright-core';

type Args = Record<string, unknown>;

interface Transfer {
  controller: AbortController;
  reader?: ReadableStreamDefaultReader<Uint8Array>;
}

export interface TestHostOptions {
  /** What `detect_local_llm` answers. */
  localTools?: string[];
  /** Ports the pages name that are really served elsewhere on loopback (e.g. 18789 → a free one). */
  portMap?: Record<number, number>;
}

export class TestHost {
  /** Every call a page made, as "label operation args". */
  readonly calls: { label: string; operation: string; args: Args }[] = [];
  /** URLs handed to the default browser. */
  readonly opened: string[] = [];
  readonly secrets = new Map<string, string>();
  readonly stores = new Map<string, Record<string, unknown>>();
  /** When set, every secret storage command fails with this text. */
  secretFailure: string | null = null;
  localTools: string[];
  private readonly portMap: Record<number, number>;
  private readonly listeners = new Map<Page, Set<string>>();
  private readonly transfers = new Map<number, Transfer>();
  /** Requests waiting for their head, by page label and the page's number for them. */
  private readonly waiting = new Map<string, AbortController>();
  private nextId = 1;

  constructor(options: TestHostOptions = {}) {
    this.localTools = options.localTools ?? [];
    this.portMap = options.portMap ?? {};
  }

  /** Opens a page as the window labelled `label` and installs the bridge before its scripts run. */
  async openWindow(context: BrowserContext, label: string, url: string): Promise<Page> {
    const page = await context.newPage({ viewport: label === 'pet' ? petSize : panelSize });
    this.listeners.set(page, new Set());
    await page.exposeBinding('__testHostCall', (_source, operation: string, args: Args) =>
      this.handle(page, label, operation, args),
    );
    await page.addInitScript((windowLabel) => {
      const call = (
        window as unknown as { __testHostCall: (o: string, a: unknown) => Promise<unknown> }
      ).__testHostCall;
      Object.defineProperty(window, '__vantrelHost', {
        value: Object.freeze({
          label: windowLabel,
          call: async (operation: string, args: unknown) => {
            const answer = (await call(operation, args ?? {})) as { ok: boolean; value: unknown };
            if (!answer.ok) throw answer.value; // a host refusal arrives as plain text
            return answer.value;
          },
        }),
      });
    }, label);
    page.on('close', () => this.listeners.delete(page));
    await page.goto(url);
    return page;
  }

  /** Calls of one operation (by label when given). */
  callsOf(operation: string, label?: string): Args[] {
    return this.calls
      .filter((c) => c.operation === operation && (label === undefined || c.label === label))
      .map((c) => c.args);
  }

  /** Delivers a host event to every page that listens to it. */
  async emit(event: string, payload: unknown): Promise<void> {
    for (const [page, events] of this.listeners) {
      if (!events.has(event) || page.isClosed()) continue;
      await page
        .evaluate(
          ([e, p]) =>
            (
              window as unknown as { __vantrelDeliver?: (e: string, p: unknown) => void }
            ).__vantrelDeliver?.(e, p),
          [event, payload] as const,
        )
        .catch(() => undefined);
    }
  }

  private async handle(page: Page, label: string, operation: string, args: Args) {
    this.calls.push({ label, operation, args });
    try {
      return { ok: true, value: (await this.dispatch(page, label, operation, args)) ?? null };
    } catch (error) {
      return { ok: false, value: error instanceof Error ? error.message : String(error) };
    }
  }

  private async dispatch(
    page: Page,
    label: string,
    operation: string,
    args: Args,
  ): Promise<unknown> {
    switch (operation) {
      case 'event.listen':
        this.listeners.get(page)?.add(String(args.event));
        return null;
      case 'event.unlisten':
        this.listeners.get(page)?.delete(String(args.event));
        return null;
      case 'event.emit':
        void this.emit(String(args.event), args.payload);
        return null;
      case 'detect_local_llm':
        return this.localTools;
      case 'check_local_vantrel':
        return this.portOpen(this.mapPort(Number(args.port)));
      case 'opener.open_url':
        this.opened.push(String(args.url));
        return null;
      case 'secret_get':
      case 'secret_set':
      case 'secret_delete':
        return this.secret(operation, args);
      case 'window.current_monitor':
        return monitor;
      case 'window.outer_position':
        return { x: 0, y: 0 };
      case 'window.is_visible':
        return true;
      case 'window.set_background_color':
        throw new Error('window.set_background_color is not allowed');
      case 'http.fetch':
        return this.fetchTransfer(label, args);
      case 'http.fetch_read_body':
        return this.readBody(Number(args.rid));
      case 'http.fetch_cancel':
        this.waiting.get(`${label} ${Number(args.rid)}`)?.abort();
        return null;
      case 'http.fetch_cancel_body':
        this.cancelTransfer(Number(args.rid));
        return null;
      default:
        if (operation.startsWith('store.')) return this.store(operation.slice(6), args);
        // Window operations and the other commands: recorded above, answered null.
        return null;
    }
  }

  private secret(operation: string, args: Args): unknown {
    if (this.secretFailure) throw new Error(this.secretFailure);
    const name = String(args.name);
    if (operation === 'secret_get') return this.secrets.get(name) ?? null;
    if (operation === 'secret_set') this.secrets.set(name, String(args.value));
    else this.secrets.delete(name);
    return null;
  }

  private store(operation: string, args: Args): unknown {
    const file = String(args.file);
    const data = this.stores.get(file) ?? {};
    this.stores.set(file, data);
    const key = String(args.key);
    switch (operation) {
      case 'get':
        return data[key] ?? null;
      case 'set':
        data[key] = args.value;
        return null;
      case 'has':
        return key in data;
      default:
        return null; // load, save: the store lives in memory
    }
  }

  private mapPort(port: number): number {
    return this.portMap[port] ?? port;
  }

  private mapUrl(url: string): string {
    const parsed = new URL(url);
    const mapped = this.portMap[Number(parsed.port)];
    if (mapped && parsed.hostname === '127.0.0.1') parsed.port = String(mapped);
    return parsed.href;
  }

  private portOpen(port: number): Promise<boolean> {
    return new Promise((resolve) => {
      const socket = connect({ host: '127.0.0.1', port }, () => {
        socket.destroy();
        resolve(true);
      });
      socket.on('error', () => resolve(false));
    });
  }

  /** Sends a request that the page numbered `args.rid`; answers the head (the body is read later). */
  private async fetchTransfer(label: string, args: Args): Promise<unknown> {
    const rid = this.nextId++;
    const key = `${label} ${Number(args.rid)}`;
    const controller = new AbortController();
    this.waiting.set(key, controller);
    const response = await fetch(this.mapUrl(String(args.url)), {
      method: String(args.method),
      headers: args.headers as [string, string][],
      body: typeof args.body === 'string' ? Buffer.from(args.body, 'base64') : null,
      signal: controller.signal,
    })
      .catch((error: unknown) => {
        if (controller.signal.aborted) throw new Error('Request cancelled');
        throw new Error(`request failed: ${(error as Error).cause ?? error}`);
      })
      .finally(() => this.waiting.delete(key));
    this.transfers.set(rid, { controller, reader: response.body?.getReader() });
    return {
      status: response.status,
      statusText: response.statusText,
      url: response.url,
      headers: [...response.headers],
      rid,
    };
  }

  /** The next body piece with its flag byte 0, or the single byte 1 at the end, in base64. */
  private async readBody(rid: number): Promise<string> {
    const reader = this.transfers.get(rid)?.reader;
    const { done, value } = reader ? await reader.read() : { done: true, value: undefined };
    if (done || !value) {
      this.transfers.delete(rid);
      return Buffer.from([1]).toString('base64');
    }
    return Buffer.concat([value, Buffer.from([0])]).toString('base64');
  }

  private cancelTransfer(rid: number): void {
    this.transfers.get(rid)?.controller.abort();
    this.transfers.delete(rid);
  }
}

const petSize = { width: 160, height: 200 };
const panelSize = { width: 380, height: 520 };
const monitor = {
  name: 'test',
  position: { x: 0, y: 0 },
  size: { width: 1920, height: 1080 },
  workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } },
  scaleFactor: 1,
};
