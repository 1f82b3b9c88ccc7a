// The shared frame loop: one bot that throws is dropped, the others go on.
import { afterEach, expect, it, vi } from 'vitest';
import { QUIET_GAP_MS, subscribeFrames } from '../../src/ocellaBot/pose/frames';

afterEach(() => vi.restoreAllMocks());

it('a callback that throws is logged and dropped; the others keep getting frames', () => {
  const frames: FrameRequestCallback[] = [];
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => (frames.push(cb), frames.length));
  vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => {});
  const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
  const seen = { before: 0, broken: 0, after: 0 };
  const stops = [
    subscribeFrames(() => {
      seen.before++;
    }),
    subscribeFrames(() => {
      seen.broken++;
      throw new Error('bad pose');
    }),
    subscribeFrames(() => {
      seen.after++;
    }),
  ];
  for (let t = 16; t <= 48; t += 16) frames.shift()?.(t);
  expect(seen).toEqual({ before: 3, broken: 1, after: 3 });
  expect(logged).toHaveBeenCalledTimes(1);
  expect(String(logged.mock.calls[0][1])).toContain('bad pose');
  stops.forEach((stop) => stop());
});

it('while no bot shows anything new, the next frame is asked for only after a gap', () => {
  vi.useFakeTimers();
  const frames: FrameRequestCallback[] = [];
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => (frames.push(cb), frames.length));
  vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => {});
  const answers = { a: false, b: false };
  const stops = [subscribeFrames(() => answers.a), subscribeFrames(() => answers.b)];
  expect(frames).toHaveLength(1);
  frames.shift()?.(16);
  // Both quiet: no frame asked for until the gap has passed.
  expect(frames).toHaveLength(0);
  vi.advanceTimersByTime(QUIET_GAP_MS);
  expect(frames).toHaveLength(1);
  // One of them drew: the very next display frame.
  answers.b = true;
  frames.shift()?.(50);
  expect(frames).toHaveLength(1);
  stops.forEach((stop) => stop());
  // Stopped during a gap, the loop asks for nothing more.
  frames.length = 0;
  const again = subscribeFrames(() => false);
  frames.shift()?.(100);
  again();
  vi.advanceTimersByTime(10 * QUIET_GAP_MS);
  expect(frames).toHaveLength(0);
  vi.useRealTimers();
});
