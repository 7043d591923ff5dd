import { describe, expect, it } from 'vitest';
import {
  commandLine,
  maskToken,
  portClosedText,
  preferredTool,
  shellWord,
  shownCommandLine,
  toolLabel,
} from './local-mode';

const binding = { token: 'tok-1234567890abcd', active_pet_id: 'pet-42' };
const base = 'npx @vantrel/vantrel-pet start --pet-id pet-42 --token tok-1234567890abcd';

describe('local mode command line', () => {
  it.each([
    [['ollama'], 'ollama', `${base} --llm ollama --port 18789`],
    [['ollama', 'codex'], 'codex', `${base} --port 18789`],
    [['claude', 'ollama'], 'claude', `${base} --port 18789`],
    [['codex', 'claude'], 'claude', `${base} --port 18789`],
    [['gemini', 'ollama'], 'gemini', `${base} --port 18789`],
    [[], undefined, `${base} --port 18789`],
  ])('tools %j prefer %s', (tools, preferred, line) => {
    expect(preferredTool(tools)).toBe(preferred);
    expect(commandLine(binding, tools)).toBe(line);
  });

  it('writes a numeric pet id as the service gave it', () => {
    expect(commandLine({ token: 'abc', active_pet_id: 7 }, ['claude'])).toBe(
      'npx @vantrel/vantrel-pet start --pet-id 7 --token abc --port 18789',
    );
  });

  it('shows the token masked and keeps every other word', () => {
    expect(shownCommandLine(binding, ['ollama'])).toBe(
      'npx @vantrel/vantrel-pet start --pet-id pet-42 --token ••••abcd --llm ollama --port 18789',
    );
  });

  it.each([
    ['tok-1234567890abcd', '••••abcd'],
    ['123456789', '••••6789'],
    ['12345678', '••••'],
    ['', '••••'],
  ])('masks %j as %j', (token, shown) => {
    expect(maskToken(token)).toBe(shown);
  });

  it.each([
    ['pet_42.a-b@c:d', 'pet_42.a-b@c:d'],
    ['x; rm -rf ~', `'x; rm -rf ~'`],
    [`it's`, `'it'\\''s'`],
    ['$(id)', `'$(id)'`],
    ['', `''`],
  ])('quotes %j for the shell as %s', (word, quoted) => {
    expect(shellWord(word)).toBe(quoted);
  });

  it('quotes a service value that would change the command', () => {
    expect(commandLine({ token: 'a b', active_pet_id: '1;reboot' }, [])).toBe(
      `npx @vantrel/vantrel-pet start --pet-id '1;reboot' --token 'a b' --port 18789`,
    );
  });
});

describe('tool labels', () => {
  it.each([
    ['claude', 'Claude CLI (Anthropic)'],
    ['codex', 'Codex CLI (OpenAI)'],
    ['ollama', 'Ollama (本地模型)'],
    ['gemini', 'gemini'],
    ['constructor', 'constructor'],
  ])('labels %s as %s', (name, label) => {
    expect(toolLabel(name)).toBe(label);
  });
});

it('names the port in the closed-port text', () => {
  expect(portClosedText(18789)).toBe('无法连接到 127.0.0.1:18789，请先在终端运行上方命令');
});
