import { describe, expect, it } from 'vitest';
import { loadFramework } from './harness';

const END = Symbol('end');
type Step = [index: number, message: string | typeof END];

function openChannel() {
  const page = loadFramework();
  const received: string[] = [];
  const channel = new page.trovik.core.Channel<string>((m) => received.push(m));
  const send = (...steps: Step[]) => {
    for (const [index, message] of steps) {
      page.internals.channelMessage(channel.id, message === END ? { index, end: true } : { index, message });
    }
  };
  return { page, channel, received, send };
}

describe('Channel delivery', () => {
  it.each<[string, Step[], string[]]>([
    ['in order', [[0, 'a'], [1, 'b'], [2, 'c']], ['a', 'b', 'c']],
    ['one arriving early', [[1, 'b'], [0, 'a'], [2, 'c']], ['a', 'b', 'c']],
    ['all reversed', [[2, 'c'], [1, 'b'], [0, 'a']], ['a', 'b', 'c']],
    ['a repeated index', [[0, 'a'], [0, 'again'], [1, 'b']], ['a', 'b']],
    ['the end last', [[0, 'a'], [1, 'b'], [2, END]], ['a', 'b']],
    ['the end first', [[2, END], [0, 'a'], [1, 'b']], ['a', 'b']],
    ['the end before a gap fills', [[0, 'a'], [2, END], [1, 'b']], ['a', 'b']],
    ['the end alone', [[0, END]], []],
  ])('hands on messages in index order: %s', (_name, steps, expected) => {
    const { received, send } = openChannel();
    send(...steps);
    expect(received).toEqual(expected);
  });

  it('holds an early message until the ones before it arrive', () => {
    const { received, send } = openChannel();
    send([1, 'b'], [2, 'c']);
    expect(received).toEqual([]);
    send([0, 'a']);
    expect(received).toEqual(['a', 'b', 'c']);
  });

  it.each<[string, Step[]]>([
    ['after the end', [[0, 'a'], [1, END]]],
    ['after an early end once the rest arrived', [[1, END], [0, 'a']]],
  ])('stops delivering %s', (_name, steps) => {
    const { received, send } = openChannel();
    send(...steps);
    send([1, 'late'], [2, 'later']);
    expect(received).toEqual(['a']);
  });

  it('keeps delivering after a handler throws, and reports the error on its own', async () => {
    const page = loadFramework();
    const received: string[] = [];
    const channel = new page.trovik.core.Channel<string>((m) => {
      received.push(m);
      if (m === 'b') throw new Error('handler failed');
    });
    for (const [index, message] of ['a', 'b', 'c'].entries()) {
      page.internals.channelMessage(channel.id, { index, message });
    }
    expect(received).toEqual(['a', 'b', 'c']);
    expect(page.errors).toEqual([]);
    await page.settle();
    expect(page.errors).toHaveLength(1);
    expect((page.errors[0] as Error).message).toBe('handler failed');
  });

  it('delivers to the handler set later through onmessage', () => {
    const { channel, received, send } = openChannel();
    const later: string[] = [];
    channel.onmessage = (m) => later.push(m);
    send([0, 'a']);
    expect(received).toEqual([]);
    expect(later).toEqual(['a']);
  });

  it('keeps two channels apart', () => {
    const page = loadFramework();
    const got: string[] = [];
    const one = new page.trovik.core.Channel<string>((m) => got.push(`1:${m}`));
    const two = new page.trovik.core.Channel<string>((m) => got.push(`2:${m}`));
    expect(one.id).not.toBe(two.id);
    page.internals.channelMessage(two.id, { index: 0, message: 'x' });
    page.internals.channelMessage(one.id, { index: 0, message: 'y' });
    page.internals.channelMessage(12345, { index: 0, message: 'nobody' });
    expect(got).toEqual(['2:x', '1:y']);
  });

  it('is sent in invoke args as its callback id', async () => {
    const { page, channel } = openChannel();
    await page.trovik.core.invoke('stream', { onEvent: channel, list: [channel] });
    expect(page.sent[0].args).toEqual({ onEvent: `__CHANNEL__:${channel.id}`, list: [`__CHANNEL__:${channel.id}`] });
  });
});
