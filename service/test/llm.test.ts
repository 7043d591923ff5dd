import { readFileSync } from 'node:fs';
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { CliBrain, OllamaBrain, buildPrompt, chooseLlm, detectLlms } from '../src/llm.js';
import type { BrainRequest } from '../src/pet.js';
import { Cleanup, eventually, tempDir } from './helpers.js';

const cleanup = new Cleanup();
afterEach(() => cleanup.run());

const REQUEST: BrainRequest = {
  pet: {
    id: 'pet-aurora',
    name: 'Aurora',
    appearance: { emoji: '🪼', color: '#92ecff', pet_type: 'jellyfish' },
  },
  mood: 'happy',
  history: [
    { role: 'user', text: 'hi' },
    { role: 'pet', text: 'hello!' },
  ],
  message: 'what do you eat?',
};

/** Writes executable shell scripts into a fresh folder; returns the folder. */
async function fakeTools(scripts: Record<string, string>): Promise<string> {
  const dir = await tempDir(cleanup, 'vantrel-pet-bin-');
  for (const [name, body] of Object.entries(scripts)) {
    const file = path.join(dir, name);
    await writeFile(file, `#!/bin/sh\n${body}\n`);
    await chmod(file, 0o755);
  }
  return dir;
}

describe('choosing the tool', () => {
  it.each([
    [['claude', 'codex', 'ollama'], undefined, ['claude', 'codex', 'ollama'], 'claude'],
    [['ollama', 'codex'], undefined, ['codex', 'ollama'], 'codex'],
    [['ollama'], undefined, ['ollama'], 'ollama'],
    [[], undefined, [], undefined],
    [['claude'], 'ollama', ['claude'], 'ollama'],
  ] as const)(
    'installed %j, asked for %s: detects %j, uses %s',
    async (installed, requested, detected, chosen) => {
      const dir = await fakeTools(Object.fromEntries(installed.map((n) => [n, 'exit 0'])));
      const env = { PATH: dir };
      expect(detectLlms(env)).toEqual(detected);
      expect(chooseLlm(requested, env)).toBe(chosen);
    },
  );

  it('ignores files that are not executable', async () => {
    const dir = await fakeTools({});
    await writeFile(path.join(dir, 'claude'), 'not a program');
    await mkdir(path.join(dir, 'codex'));
    expect(detectLlms({ PATH: dir })).toEqual([]);
  });
});

describe('command-line tools', () => {
  it.each([
    ['claude', ['-p']],
    ['codex', ['exec', '--skip-git-repo-check', '-']],
  ] as const)(
    '%s gets the prompt on standard input and its output is the reply',
    async (kind, fixed) => {
      const dir = await tempDir(cleanup);
      const log = path.join(dir, 'args');
      const input = path.join(dir, 'input');
      const tools = await fakeTools({
        [kind]: `printf '%s\\n--\\n' "$@" > "$FAKE_LOG"\n/bin/cat > "$FAKE_INPUT"\nprintf '\\033[1mHi from ${kind}\\033[0m\\n\\n'`,
      });
      const brain = new CliBrain({
        kind,
        timeoutMs: 10_000,
        env: { PATH: tools, FAKE_LOG: log, FAKE_INPUT: input },
      });
      expect(await brain.reply(REQUEST)).toEqual({ text: `Hi from ${kind}` });
      const args = (await readFile(log, 'utf8')).split('\n--\n').slice(0, -1);
      expect(args).toEqual(fixed);
      const prompt = await readFile(input, 'utf8');
      expect(prompt).toBe(buildPrompt(REQUEST));
      expect(prompt).toContain('You are Aurora, a small jellyfish desktop pet');
      expect(prompt).toContain('User: hi\nAurora: hello!\n\nUser: what do you eat?\nAurora:');
    },
  );

  it('a long conversation (far over the size limit of one argument) still gets an answer', async () => {
    const input = path.join(await tempDir(cleanup), 'input');
    const dir = await fakeTools({ claude: `/bin/cat > "$FAKE_INPUT"\necho "still here"` });
    const brain = new CliBrain({
      kind: 'claude',
      timeoutMs: 10_000,
      env: { PATH: dir, FAKE_INPUT: input },
    });
    // Twelve long turns: about 190 KB of four-byte characters, over Linux's 128 KiB per argument.
    const history = Array.from({ length: 12 }, (_, i) => ({
      role: i % 2 ? ('pet' as const) : ('user' as const),
      text: '🪼'.repeat(4000),
    }));
    const request = { ...REQUEST, history };
    expect(Buffer.byteLength(buildPrompt(request))).toBeGreaterThan(128 * 1024);
    expect(await brain.reply(request)).toEqual({ text: 'still here' });
    expect(await readFile(input, 'utf8')).toBe(buildPrompt(request));
  });

  it('the tool does not see the service token in its environment', async () => {
    const dir = await fakeTools({ claude: 'echo "token: ${VANTREL_PET_TOKEN:-none}"' });
    const brain = new CliBrain({
      kind: 'claude',
      timeoutMs: 10_000,
      env: { PATH: dir, VANTREL_PET_TOKEN: 'vpt_secret' },
    });
    expect(await brain.reply(REQUEST)).toEqual({ text: 'token: none' });
  });

  it('a message full of shell syntax reaches the tool unchanged', async () => {
    const log = path.join(await tempDir(cleanup), 'args');
    const dir = await fakeTools({ claude: `/bin/cat > "$FAKE_LOG"\necho ok` });
    const brain = new CliBrain({
      kind: 'claude',
      timeoutMs: 10_000,
      env: { PATH: dir, FAKE_LOG: log },
    });
    const nasty = '$(touch /tmp/pwned) `id` ; rm -rf ~ && "quoted" \'single\' | cat';
    await brain.reply({ ...REQUEST, history: [], message: nasty });
    expect(await readFile(log, 'utf8')).toContain(`User: ${nasty}\n`);
  });

  it.each([
    [
      'fails',
      'echo "boom: not logged in" >&2\nexit 3',
      /claude exited with code 3: boom: not logged in/,
    ],
    ['answers nothing', 'exit 0', /claude gave an empty answer/],
    ['hangs', '/bin/sleep 30', /claude did not answer within 300 ms/],
  ])('a tool that %s gives a clear error', async (_name, body, message) => {
    const dir = await fakeTools({ claude: body });
    const brain = new CliBrain({ kind: 'claude', timeoutMs: 300, env: { PATH: dir } });
    await expect(brain.reply(REQUEST)).rejects.toThrow(message);
  });

  it('a missing tool gives a clear error', async () => {
    const dir = await fakeTools({});
    const brain = new CliBrain({ kind: 'codex', timeoutMs: 1000, env: { PATH: dir } });
    await expect(brain.reply(REQUEST)).rejects.toThrow(/codex was not found/);
  });

  it('a time-out stops the tool and what it started', async () => {
    const pids = path.join(await tempDir(cleanup), 'pids');
    const dir = await fakeTools({ claude: `/bin/sleep 30 &\necho "$$ $!" > "$FAKE_LOG"\nwait` });
    const brain = new CliBrain({
      kind: 'claude',
      timeoutMs: 300,
      env: { PATH: dir, FAKE_LOG: pids },
    });
    await expect(brain.reply(REQUEST)).rejects.toThrow(/did not answer/);
    // Running, and not a zombie waiting to be reaped by init.
    const alive = (pid: number) => {
      try {
        process.kill(pid, 0);
      } catch {
        return false;
      }
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
        return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
      } catch {
        return false;
      }
    };
    const started = (await readFile(pids, 'utf8')).trim().split(' ').map(Number);
    await eventually(async () => (started.every((pid) => !alive(pid)) ? true : undefined));
  });
});

describe('Ollama', () => {
  type Handler = (req: http.IncomingMessage, body: string, res: http.ServerResponse) => void;

  async function fakeOllama(
    handler: Handler,
  ): Promise<{ url: string; requests: { path: string; body: string }[] }> {
    const requests: { path: string; body: string }[] = [];
    const server = http.createServer((req, res) => {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        requests.push({ path: req.url ?? '', body });
        handler(req, body, res);
      });
    });
    await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
    cleanup.add(
      () =>
        new Promise<void>((r) => {
          server.closeAllConnections();
          server.close(() => r());
        }),
    );
    return { url: `http://127.0.0.1:${(server.address() as AddressInfo).port}`, requests };
  }

  const json = (res: http.ServerResponse, status: number, value: unknown) => {
    res.writeHead(status, { 'content-type': 'application/json' });
    res.end(JSON.stringify(value));
  };

  it('chats through /api/chat with the first installed model', async () => {
    const ollama = await fakeOllama((req, _body, res) => {
      if (req.url === '/api/tags')
        json(res, 200, { models: [{ name: 'tiny:1b' }, { name: 'big:70b' }] });
      else json(res, 200, { message: { role: 'assistant', content: '  Plankton, mostly!  ' } });
    });
    const brain = new OllamaBrain({ baseUrl: ollama.url, timeoutMs: 5000 });
    expect(await brain.reply(REQUEST)).toEqual({ text: 'Plankton, mostly!' });
    await brain.reply(REQUEST);
    expect(ollama.requests.map((r) => r.path)).toEqual(['/api/tags', '/api/chat', '/api/chat']);
    const sent = JSON.parse(ollama.requests[1]!.body);
    expect(sent).toMatchObject({ model: 'tiny:1b', stream: false });
    expect(sent.messages.map((m: any) => m.role)).toEqual(['system', 'user', 'assistant', 'user']);
    expect(sent.messages[0].content).toContain('You are Aurora');
    expect(sent.messages.at(-1).content).toBe('what do you eat?');
  });

  it.each([
    [
      'answers an error',
      (res: http.ServerResponse) => json(res, 500, { error: 'model crashed' }),
      /Ollama answered HTTP 500: model crashed/,
    ],
    [
      'answers something that is not JSON',
      (res: http.ServerResponse) => res.end('<html>'),
      /not JSON/,
    ],
    [
      'answers without content',
      (res: http.ServerResponse) => json(res, 200, { message: {} }),
      /gave an empty answer/,
    ],
    ['never answers', () => {}, /Ollama did not answer within 300 ms/],
  ])('a server that %s gives a clear error', async (_name, chat, message) => {
    const ollama = await fakeOllama((req, _body, res) => {
      if (req.url === '/api/chat') chat(res);
      else json(res, 404, { error: 'not found' });
    });
    const brain = new OllamaBrain({ baseUrl: ollama.url, model: 'tiny', timeoutMs: 300 });
    await expect(brain.reply(REQUEST)).rejects.toThrow(message);
  });

  it('without models, or not running, says what to do', async () => {
    const empty = await fakeOllama((_req, _body, res) => json(res, 200, { models: [] }));
    await expect(
      new OllamaBrain({ baseUrl: empty.url, timeoutMs: 2000 }).reply(REQUEST),
    ).rejects.toThrow(/ollama pull/);

    const closed = await fakeOllama(() => {});
    await cleanup.run(); // stops the fake server: nothing listens on its port any more
    await expect(
      new OllamaBrain({ baseUrl: closed.url, timeoutMs: 2000 }).reply(REQUEST),
    ).rejects.toThrow(/Ollama is not running/);
  });
});
