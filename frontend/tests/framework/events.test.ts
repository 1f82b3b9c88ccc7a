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

  it('hands the event to each listener the native ids name, in their order, with its own id', async () => {
    const page = loadFramework();
    const order: number[] = [];
    const got = [0, 1, 2].map(() => [] as Event<unknown>[]);
    for (const n of [0, 1, 2]) await page.trovik.event.listen('ping', (e) => (got[n].push(e), order.push(n)));
    const payload = { n: 1 };
    page.internals.deliverEvents([{ event: 'ping', ids: [listenerId(2), listenerId(0)], payload }]);
    expect(order).toEqual([2, 0]);
    expect(got[1]).toEqual([]);
    expect(got[0]).toEqual([{ event: 'ping', id: listenerId(0), payload }]);
    expect(got[2]).toEqual([{ event: 'ping', id: listenerId(2), payload }]);
  });

  it('ignores entries for ids it does not know, including its own handler ids', async () => {
    const page = loadFramework();
    const { got } = await listening(page);
    const handlerId = page.sent[0].args!.handler as number;
    page.internals.deliverEvents([
      { event: 'ping', ids: [handlerId], payload: 'wrong id' },
      { event: 'ping', ids: [999], payload: 'unknown' },
      { event: 'ping', id: listenerId(), payload: 'no id list' },
      { event: 'ping', ids: [999, listenerId()], payload: 'right' },
    ]);
    expect(got.map((e) => e.payload)).toEqual(['right']);
  });

  it('keeps what arrives before the answer naming the listener, for that listener only', async () => {
    const page = loadFramework();
    const answers: ((text: string) => void)[] = [];
    page.reply = () => new Promise((resolve) => answers.push(resolve));
    const got: unknown[] = [];
    const first = page.trovik.event.listen('ping', (e) => got.push(['first', e.payload]));
    const second = page.trovik.event.listen('ping', (e) => got.push(['second', e.payload]));
    page.internals.deliverEvents([{ event: 'ping', ids: [700, 701], payload: 1 }]);
    page.internals.deliverEvents([{ event: 'ping', ids: [700, 999], payload: 2 }]);
    answers[1]('{"ok":701}');
    await second;
    expect(got).toEqual([['second', 1]]);
    answers[0]('{"ok":700}');
    await first;
    expect(got).toEqual([['second', 1], ['first', 1], ['first', 2]]);
    // Nothing is kept once no listen call is under way.
    page.reply = () => '{"ok":702}';
    page.internals.deliverEvents([{ event: 'ping', ids: [702], payload: 3 }]);
    await page.trovik.event.listen('ping', (e) => got.push(['third', e.payload]));
    expect(got).toHaveLength(3);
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
      { event: 'ping', ids: [listenerId(0), listenerId(1)], payload: 1 },
      { event: 'ping', ids: [listenerId(0)], payload: 2 },
      { event: 'ping', ids: [listenerId(1)], payload: 3 },
    ]);
    expect(got.map((e) => e.payload)).toEqual([1, 3]);
    await page.settle();
    expect((page.errors as Error[]).map((e) => e.message)).toEqual(['listener failed', 'listener failed']);
  });
});

describe('deliveries whose sender waits', () => {
  // Each handler's outcome: a plain value, or a promise the test settles.
  type Outcome = 'value' | 'resolves' | 'rejects';
  it.each<[string, Outcome[], boolean]>([
    ['plain handlers end it at once', ['value', 'value'], false],
    ['a handler still at work holds it until its promise resolves', ['value', 'resolves'], true],
    ['a rejected promise ends it too', ['rejects'], true],
    ['two handlers at work hold it until both settle', ['resolves', 'rejects'], true],
  ])('%s', async (_name, outcomes, held) => {
    const page = loadFramework();
    const settlers: (() => void)[] = [];
    for (const outcome of outcomes) {
      await page.trovik.event.listen('pty-output', () => {
        if (outcome === 'value') return 1;
        return new page.window.Promise<void>((resolve, reject) => settlers.push(outcome === 'resolves' ? resolve : () => reject(new Error('x'))));
      });
    }
    const ids = outcomes.map((_o, n) => listenerId(n));
    const delivered = () => page.sent.filter((m) => m.cmd === 'plugin:event|delivered').map((m) => m.args);
    expect(page.internals.deliverHeldEvents({ ticket: 41, batch: [{ event: 'pty-output', ids, payload: 'a' }] })).toBe(held);
    for (const settle of settlers) {
      await page.settle();
      expect(delivered()).toEqual([]);
      settle();
    }
    await page.settle();
    expect(delivered()).toEqual(held ? [{ ticket: 41 }] : []);
  });
});

describe('unlisten', () => {
  it('stops delivery before the native side answers, then asks it to unlisten', async () => {
    let unlistenAnswer: (text: string) => void = () => {};
    const page = loadFramework();
    const { got, unlisten } = await listening(page, 'ping');
    page.reply = () => new Promise((resolve) => (unlistenAnswer = resolve));
    const done = unlisten();
    page.internals.deliverEvents([{ event: 'ping', ids: [listenerId()], payload: 'late' }]);
    expect(got).toEqual([]);
    expect(page.sent[1].cmd).toBe('plugin:event|unlisten');
    expect(page.sent[1].args).toEqual({ event: 'ping', eventId: listenerId() });
    unlistenAnswer('{"ok":null}');
    await expect(done).resolves.toBeNull();
  });

  it('skips a listener that an earlier handler of the same message dropped', async () => {
    const page = loadFramework();
    let drop: (() => unknown) | null = null;
    await page.trovik.event.listen('ping', () => drop?.());
    const later = await listening(page);
    drop = later.unlisten;
    page.internals.deliverEvents([{ event: 'ping', ids: [listenerId(0), listenerId(1)], payload: 1 }]);
    expect(later.got).toEqual([]);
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
      { event: 'ping', ids: [id], payload: 1 },
      { event: 'ping', ids: [id], payload: 2 },
    ]);
    page.internals.deliverEvents([{ event: 'ping', ids: [id], payload: 3 }]);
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
