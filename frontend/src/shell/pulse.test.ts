import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startPulseClock } from './pulse';

describe('startPulseClock', () => {
  let root: HTMLElement;
  let stop: () => void;
  beforeEach(() => {
    vi.useFakeTimers();
    root = document.createElement('div');
    stop = startPulseClock(root);
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
  });
  // The phase after each step of a third of a second.
  const phases = (steps: number) =>
    Array.from({ length: steps }, () => {
      vi.advanceTimersByTime(2000 / 6);
      return root.dataset.pulse;
    });

  it('stays put, without writing the root, while nothing pulses', () => {
    expect(phases(4)).toEqual([undefined, undefined, undefined, undefined]);
  });

  it('cycles through six phases in 2 s while a dot is in the page, and rests at 0 once it is gone', () => {
    const dot = document.createElement('span');
    dot.className = 'h-1.5 animate-pulse';
    root.append(document.createElement('div'), dot);
    expect(phases(7)).toEqual(['1', '2', '3', '4', '5', '0', '1']);
    // The cycle under way ends, then the clock rests.
    dot.remove();
    expect(phases(7)).toEqual(['2', '3', '4', '5', '0', '0', '0']);
  });

  it('stops with its stop function', () => {
    root.append(Object.assign(document.createElement('span'), { className: 'animate-pulse' }));
    stop();
    expect(phases(3)).toEqual([undefined, undefined, undefined]);
  });
});
