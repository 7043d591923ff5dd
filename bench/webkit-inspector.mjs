// A small client of WebKitGTK's remote inspector (the program under VANTREL_REMOTE_DEBUGGING=1,
// http://127.0.0.1:9222): one connection per page, the page's own commands sent through its
// page target.
import utils from 'playwright-core/lib/utilsBundle';

const { ws: WebSocket } = utils;

/** The inspector's socket paths of the pages it lists ("/socket/1/1/WebPage", …). */
export async function inspectablePages(base = 'http://127.0.0.1:9222') {
  const listing = await (await fetch(`${base}/`)).text();
  return [...listing.matchAll(/'\/socket\/(\d+\/\d+\/WebPage)'/g)].map(
    ([, path]) => `${base.replace(/^http/, 'ws')}/socket/${path}`,
  );
}

/** Connects to one page; `call` sends a command to the page target and resolves its result. */
export async function connectPage(url, timeoutMs = 60_000) {
  const socket = new WebSocket(url);
  const waiting = new Map();
  const listeners = new Set();
  let lastId = 0;
  let target;
  let targetKnown;
  const targetCreated = new Promise((done) => (targetKnown = done));
  const settle = (message) => {
    const entry = waiting.get(message.id);
    if (!entry) return;
    waiting.delete(message.id);
    clearTimeout(entry.timer);
    if (message.error) entry.fail(new Error(`${entry.method}: ${message.error.message}`));
    else entry.done(message.result);
  };
  socket.on('message', (data) => {
    const message = JSON.parse(data.toString());
    if (message.method === 'Target.targetCreated' && message.params.targetInfo.type === 'page') {
      target = message.params.targetInfo.targetId;
      targetKnown();
    } else if (message.method === 'Target.dispatchMessageFromTarget') {
      const inner = JSON.parse(message.params.message);
      if (inner.method) for (const listener of listeners) listener(inner);
      else settle(inner);
    }
  });
  await new Promise((done, fail) => {
    socket.once('open', done);
    socket.once('error', fail);
  });
  await Promise.race([
    targetCreated,
    new Promise((_, fail) =>
      setTimeout(() => fail(new Error(`no page target at ${url}`)), timeoutMs),
    ),
  ]);
  return {
    call(method, params = {}) {
      const id = ++lastId;
      return new Promise((done, fail) => {
        const timer = setTimeout(() => {
          waiting.delete(id);
          fail(new Error(`${method}: no answer within ${timeoutMs} ms`));
        }, timeoutMs);
        waiting.set(id, { done, fail, timer, method });
        const message = JSON.stringify({ id, method, params });
        // The outer message's own answer is empty; the page's answer comes as a dispatch.
        socket.send(
          JSON.stringify({
            id: ++lastId,
            method: 'Target.sendMessageToTarget',
            params: { targetId: target, message },
          }),
        );
      });
    },
    /** Evaluates `expression` in the page and returns its value (JSON values only). */
    async evaluate(expression) {
      const { result, wasThrown } = await this.call('Runtime.evaluate', {
        expression,
        returnByValue: true,
      });
      if (wasThrown) throw new Error(`evaluating ${expression}: ${result.description}`);
      return result.value;
    },
    /** Calls `listener` with each event the page sends; returns a function that stops it. */
    on(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    close: () => socket.close(),
  };
}

/** The page of the window labelled `label` ("pet", "panel") among the inspector's pages. */
export async function labelledPage(label) {
  for (const url of await inspectablePages()) {
    const page = await connectPage(url);
    if ((await page.evaluate('window.__vantrelHost?.label')) === label) return page;
    page.close();
  }
  throw new Error(`the inspector lists no ${label} page`);
}
