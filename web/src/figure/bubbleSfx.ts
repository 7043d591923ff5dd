// The pet's click sound: two rising bubbles, a splash of filtered noise and a
// low trembling tail, synthesised with Web Audio at every play.

interface BubblePreset {
  toneStart: number;
  tonePeak: number;
  toneEnd: number;
  toneGain: number;
  chirpStart: number;
  chirpPeak: number;
  chirpEnd: number;
  chirpGain: number;
  noiseStart: number;
  noiseEnd: number;
  noiseGain: number;
  /** seconds */
  duration: number;
}

const FIRST_BUBBLE: BubblePreset = {
  toneStart: 240,
  tonePeak: 540,
  toneEnd: 360,
  toneGain: 0.42,
  chirpStart: 860,
  chirpPeak: 1480,
  chirpEnd: 980,
  chirpGain: 0.2,
  noiseStart: 1200,
  noiseEnd: 2300,
  noiseGain: 0.08,
  duration: 0.25,
};

const SECOND_BUBBLE: BubblePreset = {
  toneStart: 320,
  tonePeak: 760,
  toneEnd: 470,
  toneGain: 0.28,
  chirpStart: 1180,
  chirpPeak: 1880,
  chirpEnd: 1260,
  chirpGain: 0.15,
  noiseStart: 1600,
  noiseEnd: 2900,
  noiseGain: 0.052,
  duration: 0.18,
};

/** Exponential ramps cannot start from or reach 0; this stands for silence. */
const SILENT = 0.0001;
const NOISE_SECONDS = 0.32;

/** Samples in the noise buffer at a sample rate. */
function noiseLength(sampleRate: number): number {
  return Math.floor(sampleRate * NOISE_SECONDS);
}

let noise: AudioBuffer | null = null;

/** White noise fading linearly to silence over 0.32 s; cached per sample rate. */
function noiseBuffer(ctx: BaseAudioContext): AudioBuffer {
  if (noise && noise.sampleRate === ctx.sampleRate) return noise;
  const length = noiseLength(ctx.sampleRate);
  const buffer = ctx.createBuffer(1, length, ctx.sampleRate);
  const data = buffer.getChannelData(0);
  for (let i = 0; i < length; i++) data[i] = (Math.random() * 2 - 1) * (1 - i / length);
  noise = buffer;
  return buffer;
}

/** Sets `param` to the first value at its time, then ramps exponentially to each next one. */
function envelope(param: AudioParam, [first, ...ramps]: [number, number][]): void {
  param.setValueAtTime(first[0], first[1]);
  for (const [value, time] of ramps) param.exponentialRampToValueAtTime(value, time);
}

function filter(
  ctx: BaseAudioContext,
  type: BiquadFilterType,
  frequency: [number, number][],
  q: number,
): BiquadFilterNode {
  const node = ctx.createBiquadFilter();
  node.type = type;
  envelope(node.frequency, frequency);
  node.Q.value = q;
  return node;
}

function gain(ctx: BaseAudioContext, points: [number, number][]): GainNode {
  const node = ctx.createGain();
  envelope(node.gain, points);
  return node;
}

function oscillator(
  ctx: BaseAudioContext,
  type: OscillatorType,
  frequency: [number, number][],
): OscillatorNode {
  const node = ctx.createOscillator();
  node.type = type;
  envelope(node.frequency, frequency);
  return node;
}

function noiseSource(ctx: BaseAudioContext): AudioBufferSourceNode {
  const node = ctx.createBufferSource();
  node.buffer = noiseBuffer(ctx);
  return node;
}

function chain(...nodes: AudioNode[]): void {
  for (let i = 1; i < nodes.length; i++) nodes[i - 1].connect(nodes[i]);
}

function bubble(ctx: BaseAudioContext, out: AudioNode, s: number, p: BubblePreset): void {
  const D = p.duration;

  const tone = oscillator(ctx, 'sine', [
    [p.toneStart, s],
    [p.tonePeak, s + 0.34 * D],
    [p.toneEnd, s + D],
  ]);
  chain(
    tone,
    filter(ctx, 'lowpass', [[p.tonePeak * 3.1, s]], 1.6),
    gain(ctx, [
      [SILENT, s],
      [p.toneGain, s + 0.018],
      [SILENT, s + D + 0.03],
    ]),
    out,
  );
  tone.start(s);
  tone.stop(s + D + 0.05);

  const chirp = oscillator(ctx, 'triangle', [
    [p.chirpStart, s + 0.012],
    [p.chirpPeak, s + 0.28 * D],
    [p.chirpEnd, s + 0.74 * D],
  ]);
  chain(
    chirp,
    filter(ctx, 'bandpass', [[p.chirpPeak, s]], 2.4),
    gain(ctx, [
      [SILENT, s],
      [p.chirpGain, s + 0.02],
      [SILENT, s + 0.86 * D],
    ]),
    out,
  );
  chirp.start(s + 0.008);
  chirp.stop(s + 0.92 * D);

  const splash = noiseSource(ctx);
  chain(
    splash,
    filter(
      ctx,
      'bandpass',
      [
        [p.noiseStart, s],
        [p.noiseEnd, s + 0.68 * D],
      ],
      1.1,
    ),
    gain(ctx, [
      [SILENT, s],
      [p.noiseGain, s + 0.014],
      [SILENT, s + 0.82 * D],
    ]),
    out,
  );
  splash.start(s);
  splash.stop(s + 0.9 * D);
}

function waterTail(ctx: BaseAudioContext, out: AudioNode, w: number): void {
  const source = noiseSource(ctx);
  chain(
    source,
    filter(
      ctx,
      'lowpass',
      [
        [1800, w],
        [900, w + 0.22],
        [420, w + 0.74],
      ],
      0.3,
    ),
    filter(
      ctx,
      'bandpass',
      [
        [720, w],
        [560, w + 0.26],
        [340, w + 0.68],
      ],
      0.45,
    ),
    gain(ctx, [
      [SILENT, w],
      [0.046, w + 0.06],
      [0.022, w + 0.24],
      [SILENT, w + 0.78],
    ]),
    out,
  );
  source.start(w);
  source.stop(w + 0.82);
}

function lowWobble(ctx: BaseAudioContext, out: AudioNode, v: number): void {
  const tone = oscillator(ctx, 'sine', [
    [430, v],
    [300, v + 0.22],
    [220, v + 0.76],
  ]);
  const voice = gain(ctx, [
    [SILENT, v],
    [0.038, v + 0.07],
    [0.018, v + 0.28],
    [SILENT, v + 0.86],
  ]);
  chain(
    tone,
    filter(
      ctx,
      'lowpass',
      [
        [980, v],
        [540, v + 0.34],
        [300, v + 0.82],
      ],
      0.2,
    ),
    voice,
    out,
  );

  const tremble = ctx.createOscillator();
  tremble.type = 'sine';
  tremble.frequency.value = 3.4;
  const depth = gain(ctx, [
    [0.012, v],
    [0.022, v + 0.22],
    [SILENT, v + 0.82],
  ]);
  tremble.connect(depth);
  depth.connect(voice.gain);

  for (const node of [tone, tremble]) {
    node.start(v);
    node.stop(v + 0.88);
  }
}

/**
 * Schedules one complete effect on `ctx`, starting 10 ms from now. The master
 * chain is disconnected once the effect is over.
 */
export function scheduleBubble(ctx: BaseAudioContext): void {
  const t0 = ctx.currentTime + 0.01;

  const compressor = ctx.createDynamicsCompressor();
  compressor.threshold.value = -28;
  compressor.knee.value = 14;
  compressor.ratio.value = 4.2;
  compressor.attack.value = 0.002;
  compressor.release.value = 0.18;
  const master = gain(ctx, [
    [0.9, t0],
    [0.62, t0 + 0.18],
    [SILENT, t0 + 0.62],
  ]);
  chain(master, compressor, ctx.destination);

  bubble(ctx, master, t0, FIRST_BUBBLE);
  waterTail(ctx, master, t0 + 0.05);
  lowWobble(ctx, master, t0 + 0.08);
  bubble(ctx, master, t0 + 0.11, SECOND_BUBBLE);

  const delay = Math.max(0, (t0 + 1.14 - ctx.currentTime) * 1000 + 90);
  setTimeout(() => {
    master.disconnect();
    compressor.disconnect();
  }, delay);
}

type AudioContextClass = new () => AudioContext;

let context: AudioContext | null = null;

/** The page's audio context, created on first use; null without audio support. */
function audioContext(): AudioContext | null {
  if (context) return context;
  const scope = globalThis as {
    AudioContext?: AudioContextClass;
    webkitAudioContext?: AudioContextClass;
  };
  const Context = scope.AudioContext ?? scope.webkitAudioContext;
  if (!Context) return null;
  try {
    context = new Context();
  } catch {
    return null;
  }
  return context;
}

function played(ctx: AudioContext): void {
  scheduleBubble(ctx);
  // A diagnostic for whoever reads the console: sound needs a running context.
  console.debug(`bubble sound played, audio context ${ctx.state}`);
}

export const bubbleSfx = {
  /** Wakes the audio context on a press, before it is known to be a click. */
  prime(): void {
    const ctx = audioContext();
    if (ctx?.state === 'suspended') ctx.resume().catch(() => {});
  },
  /** Plays the effect once, after waking the context when needed. */
  play(): void {
    const ctx = audioContext();
    if (!ctx) return;
    if (ctx.state === 'running') {
      played(ctx);
      return;
    }
    ctx.resume().then(
      () => played(ctx),
      () => {},
    );
  },
};
