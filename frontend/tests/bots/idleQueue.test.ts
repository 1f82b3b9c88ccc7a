// The bots' builds run in slices of the page's idle time: a slice stops
// before a step twice as long as the longest it has run would overrun its
// budget (6 ms on a timer), and every build still finishes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { enqueueBuild, pendingBuilds } from '../../src/ocellaBot/render/idleQueue';

const BUDGET_MS = 6;
let clock = 0;

// A build whose steps take these many milliseconds of the page's clock.
function* build(costs: number[]): Generator<void, number> {
  for (const c of costs) {
    clock += c;
    yield;
  }
  return costs.length;
}

// Runs the queue to its end; how long each slice took.
function slices(): number[] {
  const out: number[] = [];
  while (pendingBuilds()) {
    const start = clock;
    vi.advanceTimersToNextTimer();
    out.push(clock - start);
  }
  return out;
}

beforeEach(() => {
  clock = 0;
  vi.useFakeTimers();
  vi.spyOn(performance, 'now').mockImplementation(() => clock);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('build slices', () => {
  it.each([
    ['even steps', [Array(40).fill(1)]],
    ['steps of 2 ms', [Array(20).fill(2)]],
    ['every third step twice as long as those before it', [Array.from({ length: 30 }, (_, i) => (i % 3 === 2 ? 3.2 : 1.6))]],
    ['two builds, one after the other', [Array(12).fill(1), Array(12).fill(1.5)]],
  ])('%s stay within the budget', async (_name, builds) => {
    const done = builds.map((costs) => enqueueBuild(build(costs)));
    const taken = slices();
    expect(Math.max(...taken)).toBeLessThanOrEqual(BUDGET_MS);
    expect(await Promise.all(done)).toEqual(builds.map((b) => b.length));
  });

  it('a step far longer than the budget overruns one slice, and the build goes on within it', async () => {
    const done = enqueueBuild(build([1, 9, 1, 1, 1, 1, 1, 1, 1, 1]));
    const taken = slices();
    expect(taken[0]).toBeGreaterThan(BUDGET_MS);
    expect(Math.max(...taken.slice(1))).toBeLessThanOrEqual(BUDGET_MS);
    expect(await done).toBe(10);
  });
});
