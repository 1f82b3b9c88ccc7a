// The page's clock and animation frames made by hand for the frame loop's
// tests: `clock.now` is what performance.now() answers, and the frames the
// loop asks for wait in `clock.frames` until a test runs them.
import { afterEach, beforeEach, vi } from 'vitest';

export function useFakeFrames() {
  const clock = { now: 0, frames: [] as FrameRequestCallback[] };
  beforeEach(() => {
    vi.useFakeTimers();
    clock.frames = [];
    clock.now = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => clock.now);
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => (clock.frames.push(cb), clock.frames.length));
    vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
  return clock;
}
