// The shared frame loop: poses step on a timer, an animation frame is asked
// for only when a step changed a picture, and one bot that throws is dropped.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { IDLE_STEP_MS as STEP_MS, subscribeFrames, type FrameClient, type StepResult } from '../../src/ocellaBot/pose/frames';

let frames: FrameRequestCallback[] = [];
let now = 0;
beforeEach(() => {
  vi.useFakeTimers();
  frames = [];
  now = 0;
  vi.spyOn(performance, 'now').mockImplementation(() => now);
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => (frames.push(cb), frames.length));
  vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const wait = (ms: number) => {
  now += ms;
  vi.advanceTimersByTime(ms);
};
const runFrame = () => frames.shift()?.(now);

// A bot whose steps answer `changes`; it records what the loop asked of it.
function bot(changes: () => StepResult) {
  const seen = { steps: [] as number[], paints: 0 };
  const client: FrameClient = {
    step: (dt) => (seen.steps.push(dt), changes()),
    paint: () => (seen.paints++, true),
  };
  return { client, seen };
}

it('a quiet bot is stepped on the timer and never asks for a frame; a changed step is painted in the next frame', () => {
  let moving: StepResult = 'same';
  const { client, seen } = bot(() => moving);
  const stop = subscribeFrames(client);
  for (let i = 0; i < 10; i++) wait(STEP_MS);
  expect(frames).toHaveLength(0);
  expect(seen.steps.length).toBeGreaterThanOrEqual(10);
  // The steps carry the time that passed.
  expect(seen.steps.at(-1)).toBeCloseTo(STEP_MS / 1000);
  expect(seen.paints).toBe(0);
  moving = 'slow';
  wait(STEP_MS);
  expect(seen.paints).toBe(0);
  expect(frames).toHaveLength(1);
  runFrame();
  expect(seen.paints).toBe(1);
  // Slow drift goes back to the timer after its paint.
  expect(frames).toHaveLength(0);
  wait(STEP_MS);
  runFrame();
  expect(seen.paints).toBe(2);
  stop();
});

it('a bot that moves quickly steps in every display frame, and goes back to the timer once it slows or rests', () => {
  let moving: StepResult = 'quick';
  const { client, seen } = bot(() => moving);
  const stop = subscribeFrames(client);
  wait(0);
  runFrame();
  const stepped = seen.steps.length;
  // Frame-driven now: each frame steps and paints, with no timer between.
  for (let i = 0; i < 5; i++) {
    expect(frames).toHaveLength(1);
    now += 1000 / 60;
    runFrame();
  }
  expect(seen.steps.length).toBe(stepped + 5);
  expect(seen.steps.at(-1)).toBeCloseTo(1 / 60);
  expect(seen.paints).toBe(6);
  // A slow change is still painted in its frame, then the timer takes over.
  moving = 'slow';
  runFrame();
  expect(seen.paints).toBe(7);
  expect(frames).toHaveLength(0);
  moving = 'same';
  wait(STEP_MS);
  expect(seen.steps.length).toBe(stepped + 7);
  expect(frames).toHaveLength(0);
  stop();
});

it('a bot that throws while stepping or painting is logged and dropped; the others keep moving', () => {
  const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
  const before = bot(() => 'quick');
  const after = bot(() => 'quick');
  const brokenStep: FrameClient = {
    step: () => {
      throw new Error('bad pose');
    },
    paint: () => true,
  };
  const brokenPaint: FrameClient = {
    step: () => 'slow',
    paint: () => {
      throw new Error('bad paint');
    },
  };
  const stops = [before.client, brokenStep, brokenPaint, after.client].map(subscribeFrames);
  wait(0);
  for (let i = 0; i < 3; i++) runFrame();
  expect(before.seen.paints).toBe(3);
  expect(after.seen.paints).toBe(3);
  expect(logged).toHaveBeenCalledTimes(2);
  expect(logged.mock.calls.map((c) => String(c[1]))).toEqual([expect.stringContaining('bad pose'), expect.stringContaining('bad paint')]);
  stops.forEach((stop) => stop());
});

it('once the last bot leaves, the loop asks for nothing more', () => {
  const { client, seen } = bot(() => 'same');
  const stop = subscribeFrames(client);
  wait(STEP_MS);
  stop();
  const steps = seen.steps.length;
  wait(10 * STEP_MS);
  expect(seen.steps.length).toBe(steps);
  expect(frames).toHaveLength(0);
});
