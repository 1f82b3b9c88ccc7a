// The shared frame loop: poses step on a timer, an animation frame is asked
// for only when a step changed a picture, and one bot that throws is dropped.
import { expect, it, vi } from 'vitest';
import { useFakeFrames } from './fakeFrames';
import { IDLE_STEP_MS as STEP_MS, QUICK_STEP_MS, subscribeFrames, type FrameClient, type StepResult } from '../../src/ocellaBot/pose/frames';

const clock = useFakeFrames();

const wait = (ms: number) => {
  clock.now += ms;
  vi.advanceTimersByTime(ms);
};
const runFrame = () => clock.frames.shift()?.(clock.now);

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
  expect(clock.frames).toHaveLength(0);
  expect(seen.steps.length).toBeGreaterThanOrEqual(10);
  // The steps carry the time that passed.
  expect(seen.steps.at(-1)).toBeCloseTo(STEP_MS / 1000);
  expect(seen.paints).toBe(0);
  moving = 'slow';
  wait(STEP_MS);
  expect(seen.paints).toBe(0);
  expect(clock.frames).toHaveLength(1);
  runFrame();
  expect(seen.paints).toBe(1);
  // Slow drift goes back to the timer after its paint.
  expect(clock.frames).toHaveLength(0);
  wait(STEP_MS);
  runFrame();
  expect(seen.paints).toBe(2);
  stop();
});

it('a bot that moves quickly is stepped and painted on the quicker timer, and goes back to the slow one once it slows or rests', () => {
  let moving: StepResult = 'quick';
  const { client, seen } = bot(() => moving);
  const stop = subscribeFrames(client);
  wait(0);
  runFrame();
  // Each quick step waits the quick timer, then paints in the frame it asks for.
  for (let i = 0; i < 5; i++) {
    expect(clock.frames).toHaveLength(0);
    wait(QUICK_STEP_MS);
    expect(clock.frames).toHaveLength(1);
    runFrame();
  }
  expect(seen.paints).toBe(6);
  expect(seen.steps.at(-1)).toBeCloseTo(QUICK_STEP_MS / 1000);
  // Slow drift waits the slow timer: nothing at the quick one's time.
  moving = 'slow';
  wait(QUICK_STEP_MS);
  runFrame();
  expect(seen.paints).toBe(7);
  const steps = seen.steps.length;
  wait(QUICK_STEP_MS);
  expect(seen.steps.length).toBe(steps);
  wait(STEP_MS - QUICK_STEP_MS);
  expect(seen.steps.length).toBe(steps + 1);
  expect(clock.frames).toHaveLength(1);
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
  for (let i = 0; i < 3; i++) {
    wait(i ? QUICK_STEP_MS : 0);
    runFrame();
  }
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
  expect(clock.frames).toHaveLength(0);
});
