import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Event = ['set' | 'ramp', number, number];

class FakeParam {
  value = 0;
  readonly events: Event[] = [];
  setValueAtTime(value: number, time: number) {
    this.events.push(['set', value, time]);
  }
  exponentialRampToValueAtTime(value: number, time: number) {
    this.events.push(['ramp', value, time]);
  }
}

class FakeNode {
  readonly outputs: unknown[] = [];
  disconnected = false;
  type = '';
  buffer: unknown = null;
  startedAt?: number;
  stoppedAt?: number;
  private readonly params = new Map<string, FakeParam>();
  constructor(
    readonly kind: string,
    params: string[] = [],
  ) {
    for (const name of params) this.params.set(name, new FakeParam());
  }
  param(name: string): FakeParam {
    return this.params.get(name)!;
  }
  get frequency() {
    return this.param('frequency');
  }
  get gain() {
    return this.param('gain');
  }
  get Q() {
    return this.param('Q');
  }
  get threshold() {
    return this.param('threshold');
  }
  get knee() {
    return this.param('knee');
  }
  get ratio() {
    return this.param('ratio');
  }
  get attack() {
    return this.param('attack');
  }
  get release() {
    return this.param('release');
  }
  connect(target: unknown) {
    this.outputs.push(target);
  }
  disconnect() {
    this.disconnected = true;
  }
  start(time: number) {
    this.startedAt = time;
  }
  stop(time: number) {
    this.stoppedAt = time;
  }
}

/** Records the graph that one or more plays build. */
class FakeContext {
  currentTime = 5;
  readonly destination = new FakeNode('destination');
  readonly nodes: FakeNode[] = [];
  readonly buffers: { length: number; data: Float32Array }[] = [];
  resumes = 0;
  failResume = false;
  constructor(
    readonly sampleRate = 48000,
    public state = 'running',
  ) {}
  private add(kind: string, params: string[]) {
    const node = new FakeNode(kind, params);
    this.nodes.push(node);
    return node;
  }
  createGain() {
    return this.add('gain', ['gain']);
  }
  createOscillator() {
    return this.add('oscillator', ['frequency']);
  }
  createBiquadFilter() {
    return this.add('biquad', ['frequency', 'Q']);
  }
  createBufferSource() {
    return this.add('source', []);
  }
  createDynamicsCompressor() {
    return this.add('compressor', ['threshold', 'knee', 'ratio', 'attack', 'release']);
  }
  createBuffer(_channels: number, length: number, sampleRate: number) {
    const data = new Float32Array(length);
    const buffer = { length, sampleRate, getChannelData: () => data, data };
    this.buffers.push(buffer);
    return buffer;
  }
  resume() {
    this.resumes++;
    if (this.failResume) return Promise.reject(new Error('refused'));
    this.state = 'running';
    return Promise.resolve();
  }
}

const startedAt = (node: FakeNode) => node.startedAt!;
const stoppedAt = (node: FakeNode) => node.stoppedAt!;

async function loadSfx() {
  vi.resetModules();
  return import('./bubbleSfx');
}

function installContext(ctx: FakeContext | null) {
  const scope = globalThis as { AudioContext?: unknown };
  if (ctx)
    scope.AudioContext = vi.fn(function () {
      return ctx;
    });
  else delete scope.AudioContext;
}

const close = (events: Event[]) =>
  events.map(([kind, value, time]) => [kind, value, +time.toFixed(6)]);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  installContext(null);
  vi.useRealTimers();
});

describe('scheduleBubble', () => {
  it('builds the master chain and its envelope from t0 = now + 10 ms', async () => {
    const { scheduleBubble } = await loadSfx();
    const ctx = new FakeContext();
    scheduleBubble(ctx as unknown as BaseAudioContext);
    const compressor = ctx.nodes.find((n) => n.kind === 'compressor')!;
    expect(
      ['threshold', 'knee', 'ratio', 'attack', 'release'].map((p) => compressor.param(p).value),
    ).toEqual([-28, 14, 4.2, 0.002, 0.18]);
    expect(compressor.outputs).toEqual([ctx.destination]);
    const master = ctx.nodes.find((n) => n.outputs[0] === compressor)!;
    expect(close(master.param('gain').events)).toEqual([
      ['set', 0.9, 5.01],
      ['ramp', 0.62, 5.19],
      ['ramp', 0.0001, 5.63],
    ]);
    const voices = ctx.nodes.filter((n) => n.outputs[0] === master);
    expect(voices).toHaveLength(8);
  });

  it('glides the bubbles’ tones as written', async () => {
    const { scheduleBubble } = await loadSfx();
    const ctx = new FakeContext();
    ctx.currentTime = 0;
    scheduleBubble(ctx as unknown as BaseAudioContext);
    const sines = ctx.nodes.filter((n) => n.kind === 'oscillator' && n.type === 'sine');
    const tones = sines.map((n) => close(n.param('frequency').events));
    expect(tones).toContainEqual([
      ['set', 240, 0.01],
      ['ramp', 540, 0.095],
      ['ramp', 360, 0.26],
    ]);
    expect(tones).toContainEqual([
      ['set', 320, 0.12],
      ['ramp', 760, 0.1812],
      ['ramp', 470, 0.3],
    ]);
    const triangles = ctx.nodes.filter((n) => n.type === 'triangle');
    expect(triangles.map(startedAt).map((t) => +t.toFixed(6))).toEqual([0.018, 0.128]);
    expect(triangles.map(stoppedAt).map((t) => +t.toFixed(6))).toEqual([0.24, 0.2856]);
  });

  it('makes the low wobble tremble at 3.4 Hz through its voice gain', async () => {
    const { scheduleBubble } = await loadSfx();
    const ctx = new FakeContext();
    ctx.currentTime = 0;
    scheduleBubble(ctx as unknown as BaseAudioContext);
    const tremble = ctx.nodes.find(
      (n) => n.kind === 'oscillator' && n.param('frequency').value === 3.4,
    )!;
    const depth = tremble.outputs[0] as FakeNode;
    expect(close(depth.param('gain').events)).toEqual([
      ['set', 0.012, 0.09],
      ['ramp', 0.022, 0.31],
      ['ramp', 0.0001, 0.91],
    ]);
    const voiceGain = depth.outputs[0] as FakeParam;
    expect(close(voiceGain.events)).toEqual([
      ['set', 0.0001, 0.09],
      ['ramp', 0.038, 0.16],
      ['ramp', 0.018, 0.37],
      ['ramp', 0.0001, 0.95],
    ]);
    expect([startedAt(tremble), +stoppedAt(tremble).toFixed(6)]).toEqual([0.09, 0.97]);
  });

  it('disconnects the master chain after the effect', async () => {
    const { scheduleBubble } = await loadSfx();
    const ctx = new FakeContext();
    scheduleBubble(ctx as unknown as BaseAudioContext);
    vi.advanceTimersByTime(1230);
    expect(ctx.nodes.some((n) => n.disconnected)).toBe(false);
    vi.advanceTimersByTime(20);
    const compressor = ctx.nodes.find((n) => n.kind === 'compressor')!;
    const master = ctx.nodes.find((n) => n.outputs[0] === compressor)!;
    expect(ctx.nodes.filter((n) => n.disconnected)).toEqual([compressor, master]);
  });

  it.each([
    [48000, 15360],
    [44100, 14112],
  ])('at %i samples per second keeps one noise buffer of %i samples', async (rate, length) => {
    const { scheduleBubble } = await loadSfx();
    const ctx = new FakeContext(rate);
    scheduleBubble(ctx as unknown as BaseAudioContext);
    scheduleBubble(ctx as unknown as BaseAudioContext);
    expect(ctx.buffers.map((b) => b.length)).toEqual([length]);
    const data = ctx.buffers[0]!.data;
    expect(Math.max(...data.map(Math.abs))).toBeLessThanOrEqual(1);
    expect(data[0]).not.toBe(0);
    expect(Math.abs(data[length - 1]!)).toBeLessThanOrEqual(1 / length);
    const other = new FakeContext(rate === 48000 ? 44100 : 48000);
    scheduleBubble(other as unknown as BaseAudioContext);
    expect(other.buffers).toHaveLength(1);
  });
});

describe('bubbleSfx', () => {
  it('does nothing without audio support', async () => {
    installContext(null);
    const { bubbleSfx } = await loadSfx();
    expect(() => {
      bubbleSfx.prime();
      bubbleSfx.play();
    }).not.toThrow();
  });

  it('creates one context and resumes it on prime', async () => {
    const ctx = new FakeContext(48000, 'suspended');
    installContext(ctx);
    const { bubbleSfx } = await loadSfx();
    bubbleSfx.prime();
    bubbleSfx.prime();
    expect(globalThis.AudioContext).toHaveBeenCalledTimes(1);
    expect(ctx.resumes).toBe(1);
    expect(ctx.nodes).toEqual([]);
  });

  it('plays at once on a running context, overlapping plays freely', async () => {
    const ctx = new FakeContext();
    installContext(ctx);
    const { bubbleSfx } = await loadSfx();
    bubbleSfx.play();
    ctx.currentTime += 0.05;
    bubbleSfx.play();
    expect(ctx.nodes.filter((n) => n.kind === 'compressor')).toHaveLength(2);
  });

  it('plays on a suspended context once it resumes, with t0 taken then', async () => {
    const ctx = new FakeContext(48000, 'suspended');
    installContext(ctx);
    const { bubbleSfx } = await loadSfx();
    bubbleSfx.play();
    expect(ctx.nodes).toEqual([]);
    ctx.currentTime = 7;
    await vi.waitFor(() => expect(ctx.nodes.length).toBeGreaterThan(0));
    const compressor = ctx.nodes.find((n) => n.kind === 'compressor')!;
    const master = ctx.nodes.find((n) => n.outputs[0] === compressor)!;
    expect(master.param('gain').events[0]).toEqual(['set', 0.9, 7.01]);
  });

  it('plays nothing when the resume fails', async () => {
    const ctx = new FakeContext(48000, 'suspended');
    ctx.failResume = true;
    installContext(ctx);
    const { bubbleSfx } = await loadSfx();
    bubbleSfx.prime();
    bubbleSfx.play();
    await Promise.resolve();
    await Promise.resolve();
    expect(ctx.resumes).toBe(2);
    expect(ctx.nodes).toEqual([]);
  });
});
