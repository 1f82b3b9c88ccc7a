import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TRAIL_IDLE_MS, TRAIL_MAX_WAIT_MS, useTrailingValue } from '../../src/RightDock/editor/useTrailingValue';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function trailing(initial: string, paced: boolean) {
  return renderHook(({ value, paced }) => useTrailingValue(value, paced), { initialProps: { value: initial, paced } });
}

// Types one character every `everyMs` for `forMs`, noting what the hook returned after each step.
function typeFor(hook: ReturnType<typeof trailing>, everyMs: number, forMs: number, paced = true) {
  const seen: string[] = [];
  let text = '';
  for (let t = 0; t < forMs; t += everyMs) {
    text += 'x';
    hook.rerender({ value: text, paced });
    act(() => void vi.advanceTimersByTime(everyMs));
    seen.push(hook.result.current);
  }
  return { seen, text };
}

describe('the split preview trails the typing', () => {
  it('follows at once while not paced', () => {
    const hook = trailing('', false);
    const { seen, text } = typeFor(hook, 50, 500, false);
    expect(seen.at(-1)).toBe(text);
    expect(seen.every((s, i) => s.length === i + 1)).toBe(true);
  });

  it('shows the text at once when pacing starts, as a switch to the split does', () => {
    const hook = trailing('', false);
    hook.rerender({ value: 'whole file', paced: true });
    expect(hook.result.current).toBe('whole file');
  });

  it.each([
    ['fast typing', 30],
    ['steady typing', 100],
  ])('%s moves it at most every %s ms and at least every max-wait', (_, everyMs) => {
    const hook = trailing('', true);
    act(() => void vi.advanceTimersByTime(1));
    const { seen } = typeFor(hook, everyMs, 3000);
    const changes = seen.filter((s, i) => i > 0 && s !== seen[i - 1]).length;
    // Far fewer rebuilds than keys, and never a stall longer than the max wait.
    expect(changes).toBeLessThan(seen.length / 2);
    expect(changes).toBeGreaterThanOrEqual(Math.floor(3000 / (TRAIL_MAX_WAIT_MS + everyMs)));
    let sinceChange = 0;
    for (let i = 1; i < seen.length; i++) {
      sinceChange = seen[i] === seen[i - 1] ? sinceChange + everyMs : 0;
      expect(sinceChange).toBeLessThanOrEqual(TRAIL_MAX_WAIT_MS + everyMs);
    }
  });

  it('catches up with the last key once the typing pauses', () => {
    const hook = trailing('', true);
    const { text } = typeFor(hook, 20, 400);
    expect(hook.result.current).not.toBe(text);
    act(() => void vi.advanceTimersByTime(TRAIL_IDLE_MS));
    expect(hook.result.current).toBe(text);
  });
});
