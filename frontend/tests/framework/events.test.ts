import { describe, expect, it } from 'vitest';
import type { Event, ListenOptions } from '../../src/platform/types';
import { FIRST_LISTENER_ID, loadFramework, type Page } from './harness';

// The listener id the fake native side answers for the page's n-th listen call.
const listenerId = (n = 0) => FIRST_LISTENER_ID + n;

async function listening(page: Page, event = 'ping', options?: ListenOptions) {
  const got: Event<unknown>[] = [];
  const unlisten = await page.trovik.event.listen(event, (e) => got.push(e), options);
  return { got, unlisten };
}

describe('listen', () => {
  it.each([
    ['no target', undefined, { kind: 'Any' }],
    ['a string target', 'copilot', { kind: 'AnyLabel', label: 'copilot' }],
    ['a window target', { kind: 'Window', label: 'main' }, { kind: 'Window', label: 'main' }],
    ['a webview window target', { kind: 'WebviewWindow', label: 'x' }, { kind: 'WebviewWindow', label: 'x' }],
  ] as const)('registers with %s', async (_name, target, expected) => {
    const page = loadFramework();
    await page.trovik.event.listen('ping', () => {}, target === undefined ? undefined : { target });
    expect(page.sent[0].cmd).toBe('plugin:event|listen');
    expect(page.sent[0].args).toEqual({ event: 'ping', target: expected, handler: expect.any(Number) });
  });

  it('hands the full event message to the listener the native id names', async () => {
    const page = loadFramework();
    const first = await listening(page, 'ping');
    const second = await listening(page, 'ping');
    const message = { event: 'ping', id: listenerId(1), payload: { n: 1 } };
    page.internals.deliverEvents([message]);
    expect(first.got).toEqual([]);
    expect(second.got).toEqual([message]);
  });

  it('ignores entries for ids it does not know, including its own handler ids', async () => {
    const page = loadFramework();
    const { got } = await listening(page);
    const handlerId = page.sent[0].args!.handler as number;
    page.internals.deliverEvents([
      { event: 'ping', id: handlerId, payload: 'wrong id' },
      { event: 'ping', id: 999, payload: 'unknown' },
      { event: 'ping', id: listenerId(), payload: 'right' },
    ]);
    expect(got.map((e) => e.payload)).toEqual(['right']);
  });

  it('rejects with the native refusal', async () => {
    const page = loadFramework({ reply: () => '{"err":"event name is not allowed"}' });
    await expect(page.trovik.event.listen('bad name', () => {})).rejects.toBe('event name is not allowed');
  });

  it('finishes a batch after a handler throws, reporting the error', async () => {
    const page = loadFramework();
    await page.trovik.event.listen('ping', () => {
      throw new Error('listener failed');
    });
    const { got } = await listening(page);
    page.internals.deliverEvents([
      { event: 'ping', id: listenerId(0), payload: 1 },
      { event: 'ping', id: listenerId(1), payload: 2 },
    ]);
    expect(got.map((e) => e.payload)).toEqual([2]);
    await page.settle();
    expect((page.errors as Error[]).map((e) => e.message)).toEqual(['listener failed']);
  });
});

describe('unlisten', () => {
  it('stops delivery before the native side answers, then asks it to unlisten', async () => {
    let unlistenAnswer: (text: string) => void = () => {};
    const page = loadFramework();
    const { got, unlisten } = await listening(page, 'ping');
    page.reply = () => new Promise((resolve) => (unlistenAnswer = resolve));
    const done = unlisten();
    page.internals.deliverEvents([{ event: 'ping', id: listenerId(), payload: 'late' }]);
    expect(got).toEqual([]);
    expect(page.sent[1].cmd).toBe('plugin:event|unlisten');
    expect(page.sent[1].args).toEqual({ event: 'ping', eventId: listenerId() });
    unlistenAnswer('{"ok":null}');
    await expect(done).resolves.toBeNull();
  });

  it('asks the native side only once', async () => {
    const page = loadFramework();
    const { unlisten } = await listening(page);
    await unlisten();
    await unlisten();
    expect(page.commands()).toEqual(['plugin:event|listen', 'plugin:event|unlisten']);
  });
});

describe('once', () => {
  it('unlistens before its handler runs, and runs once', async () => {
    const page = loadFramework();
    const seenAtCall: string[][] = [];
    await page.trovik.event.once('ping', () => seenAtCall.push(page.commands()));
    const id = listenerId();
    page.internals.deliverEvents([
      { event: 'ping', id, payload: 1 },
      { event: 'ping', id, payload: 2 },
    ]);
    page.internals.deliverEvents([{ event: 'ping', id, payload: 3 }]);
    expect(seenAtCall).toEqual([['plugin:event|listen', 'plugin:event|unlisten']]);
    expect(page.sent[1].args).toEqual({ event: 'ping', eventId: id });
  });
});

describe('emit', () => {
  it.each([
    ['emit', (p: Page) => p.trovik.event.emit('saved', { n: 1 }), 'plugin:event|emit', { event: 'saved', payload: { n: 1 } }],
    [
      'emitTo with a label',
      (p: Page) => p.trovik.event.emitTo('scrivo', 'saved', 2),
      'plugin:event|emit_to',
      { target: { kind: 'AnyLabel', label: 'scrivo' }, event: 'saved', payload: 2 },
    ],
    [
      'emitTo with a target',
      (p: Page) => p.trovik.event.emitTo({ kind: 'Webview', label: 'overlay' }, 'saved', 3),
      'plugin:event|emit_to',
      { target: { kind: 'Webview', label: 'overlay' }, event: 'saved', payload: 3 },
    ],
  ] as const)('%s', async (_name, call, cmd, args) => {
    const page = loadFramework();
    await call(page);
    expect(page.sent.map(({ cmd, args }) => ({ cmd, args }))).toEqual([{ cmd, args }]);
  });
});
