import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { isOpenLinkTask, useAgentsState } from '../../src/main/agents/useAgentsState';
import { installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative;
afterEach(() => {
  native?.uninstall();
  vi.useRealTimers();
});

function setup(handlers: Parameters<typeof installFakeNative>[0] = {}) {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  native = installFakeNative({
    link_info: () => ({ connected: true }),
    link_tasks: () => [{ id: 't1', status: 'running' }],
    agent_active_runs: () => ['main:x'],
    ...handlers,
  });
  return renderHook(() => useAgentsState());
}

const confirm = (source: string, request_id = 'r1') => ({ source, kind: 'confirm', message: 'ok?', request_id });

describe('agents state', () => {
  it.each([
    ['queued', true],
    ['running', true],
    ['waiting', true],
    ['stalled', true],
    ['done', false],
    ['failed', false],
  ])('a %s task is open: %s', (status, open) => expect(isOpenLinkTask({ status })).toBe(open));

  it('twenty progress events 100 ms apart ask for active runs once, 350 ms after the last', async () => {
    const { result } = setup();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.runs).toEqual(['main:x']);
    const before = native.commands('agent_active_runs').length;
    for (let i = 0; i < 20; i++) {
      act(() => native.emit('agent-progress', { source: 'main:x', kind: 'tool', message: '' }));
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    await act(() => vi.advanceTimersByTimeAsync(249));
    expect(native.commands('agent_active_runs').length).toBe(before);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(native.commands('agent_active_runs').length).toBe(before + 1);
  });

  it('keeps only browser-run confirmations, and drops them when the task closes', async () => {
    const { result } = setup();
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => {
      native.emit('agent-progress', confirm('browser:t1'));
      native.emit('agent-progress', confirm('copilot', 'r2'));
      native.emit('agent-progress', confirm('main:abc', 'r3'));
    });
    expect(result.current.confirms).toEqual({ t1: [{ requestId: 'r1', message: 'ok?' }] });
    expect(result.current.waitingCount).toBe(1);
    act(() => native.emit('bridge-task', { id: 't1', status: 'done' }));
    expect(result.current.waitingCount).toBe(0);
    act(() => native.emit('bridge-task', { id: 't9', status: 'queued' }));
    expect(result.current.tasks.map((t) => t.id)).toEqual(['t1', 't9']);
    expect(result.current.openCount).toBe(1);
  });

  it.each([
    ['answers false', () => false, 'the request is no longer waiting'],
    [
      'fails',
      () => {
        throw new Error('gone');
      },
      'gone',
    ],
  ])('when agent_confirm %s the confirmation stays pending', async (_n, handler, error) => {
    const { result } = setup({ agent_confirm: handler });
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => native.emit('agent-progress', confirm('browser:t1')));
    let r: unknown;
    await act(async () => void (r = await result.current.answer('t1', 'r1', true)));
    expect(r).toEqual({ ok: false, error });
    expect(result.current.waitingCount).toBe(1);
  });

  it('an answered confirmation is gone', async () => {
    const { result } = setup({ agent_confirm: () => true });
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => native.emit('agent-progress', confirm('browser:t1')));
    await act(() => result.current.answer('t1', 'r1', false).then(() => {}));
    expect(result.current.waitingCount).toBe(0);
    expect(native.argsOf('agent_confirm')).toEqual([{ requestId: 'r1', approved: false }]);
  });
});
