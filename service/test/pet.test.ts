import { describe, expect, it } from 'vitest';
import { DEFAULT_LLM_TIMEOUT_MS, DESKTOP_REQUEST_TIMEOUT_MS } from '../src/defaults.js';
import type { Brain, BrainReply, BrainRequest } from '../src/pet.js';
import { LivePet } from '../src/pet.js';
import { manualClock } from './helpers.js';

const PROFILE = {
  id: 'pet-aurora',
  name: 'Aurora',
  appearance: { emoji: '🪼', color: '#92ecff', pet_type: 'jellyfish' },
};

/** A brain whose answers the test hands out one by one. */
function heldBrain() {
  const calls: { req: BrainRequest; answer: (text: string) => void }[] = [];
  const brain: Brain = {
    label: 'Test brain',
    reply: (req) =>
      new Promise<BrainReply>((resolve) => {
        calls.push({ req, answer: (text) => resolve({ text }) });
      }),
  };
  return { brain, calls };
}

describe('answering within the time limit', () => {
  it('the default limit leaves room before the desktop gives up', () => {
    expect(DEFAULT_LLM_TIMEOUT_MS).toBeLessThan(DESKTOP_REQUEST_TIMEOUT_MS);
  });

  it('a brain that runs out of time is stopped and the pet says so', async () => {
    const { brain, calls } = heldBrain();
    const pet = new LivePet(PROFILE, { brain, idleDelayMs: 60_000, answerWithinMs: 50 });
    const outcome = await pet.chat('s', 'hi');
    expect(outcome).toEqual({
      failed: true,
      text: expect.stringContaining('Test brain did not answer within 50 ms'),
    });
    expect(calls[0]!.req.signal?.aborted).toBe(true);
    expect(pet.state()).toMatchObject({ activity: 'talk', mood: 'sleepy', message: outcome.text });
    pet.dispose();
  });

  it('time spent waiting behind an earlier chat counts: a chat whose time is up is not asked', async () => {
    const clock = manualClock();
    const { brain, calls } = heldBrain();
    const pet = new LivePet(PROFILE, {
      brain,
      idleDelayMs: 60_000,
      answerWithinMs: 10_000,
      now: clock.now,
    });
    const first = pet.chat('s', 'one');
    const second = pet.chat('s', 'two');
    await Promise.resolve();
    expect(calls).toHaveLength(1);
    clock.advance(12_000);
    calls[0]!.answer('first answer');
    expect(await first).toEqual({ text: 'first answer', failed: false });
    const late = await second;
    expect(late.failed).toBe(true);
    expect(late.text).toContain('still busy with earlier messages');
    expect(calls).toHaveLength(1);
    pet.dispose();
  });
});
