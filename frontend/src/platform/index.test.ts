import { afterEach, describe, expect, it, vi } from 'vitest';
import * as platform from './index';
import type { TrovikApi } from './types';

// A recorded function whose answer is unique to it, so a mixed-up call shows.
const answers = (value: unknown = Symbol('answer')) => vi.fn(() => value);

// A stand-in for the injected API whose every function records its call.
function fakeApi() {
  const handle = { label: 'main' };
  const FakeChannel = vi.fn(function (this: { id: number }, onmessage?: unknown) {
    Object.assign(this, { id: 7, onmessage });
  });
  const api = {
    core: { invoke: answers('invoke'), convertFileSrc: answers('url'), Channel: FakeChannel },
    event: { listen: answers('unlisten'), once: answers('unlisten'), emit: answers(), emitTo: answers() },
    window: { getCurrentWindow: answers(handle), Window: { getByLabel: answers(handle), getAll: answers([handle]) } },
    webview: { getCurrentWebview: answers(handle) },
    app: { getVersion: answers('0.2.26'), getName: answers('Nolari Zuvavez') },
  };
  return api;
}

afterEach(() => {
  delete window.__TROVIK__;
});

const handler = () => {};
const bytes = new Uint8Array([1]);

describe('platform module', () => {
  it.each<[string, () => unknown, (api: ReturnType<typeof fakeApi>) => unknown, unknown[]]>([
    ['invoke', () => platform.invoke('cmd', { a: 1 }, { o: 1 }), (a) => a.core.invoke, ['cmd', { a: 1 }, { o: 1 }]],
    ['invoke with default args', () => platform.invoke('cmd'), (a) => a.core.invoke, ['cmd', {}, undefined]],
    ['invoke with bytes', () => platform.invoke('cmd', bytes), (a) => a.core.invoke, ['cmd', bytes, undefined]],
    ['convertFileSrc', () => platform.convertFileSrc('/a', 'asset'), (a) => a.core.convertFileSrc, ['/a', 'asset']],
    ['fileSrcUrl', () => platform.fileSrcUrl('/a'), (a) => a.core.convertFileSrc, ['/a', undefined]],
    ['listen', () => platform.listen('e', handler, { target: 'x' }), (a) => a.event.listen, ['e', handler, { target: 'x' }]],
    ['once', () => platform.once('e', handler), (a) => a.event.once, ['e', handler, undefined]],
    ['emit', () => platform.emit('e', 1), (a) => a.event.emit, ['e', 1]],
    ['emitTo', () => platform.emitTo('main', 'e', 1), (a) => a.event.emitTo, ['main', 'e', 1]],
    ['getCurrentWindow', () => platform.getCurrentWindow(), (a) => a.window.getCurrentWindow, []],
    ['Window.getByLabel', () => platform.Window.getByLabel('overlay'), (a) => a.window.Window.getByLabel, ['overlay']],
    ['Window.getAll', () => platform.Window.getAll(), (a) => a.window.Window.getAll, []],
    ['getCurrentWebview', () => platform.getCurrentWebview(), (a) => a.webview.getCurrentWebview, []],
    ['getVersion', () => platform.getVersion(), (a) => a.app.getVersion, []],
    ['getName', () => platform.getName(), (a) => a.app.getName, []],
  ])('%s calls through to window.__TROVIK__', async (_name, call, target, args) => {
    const api = fakeApi();
    // Installed after the module loaded: the module must look it up on each call.
    window.__TROVIK__ = api as unknown as TrovikApi;
    const result = await call();
    const fn = target(api) as ReturnType<typeof vi.fn>;
    expect(fn).toHaveBeenCalledWith(...args);
    expect(result).toBe(await fn.mock.results[0].value);
  });

  it('builds channels with the injected class', () => {
    const api = fakeApi();
    window.__TROVIK__ = api as unknown as TrovikApi;
    const onmessage = vi.fn();
    const channel = new platform.Channel<string>(onmessage);
    expect(channel).toBeInstanceOf(api.core.Channel);
    expect(channel).toMatchObject({ id: 7, onmessage });
  });

  it('says what is wrong outside the app', async () => {
    await expect(platform.invoke('cmd')).rejects.toThrow(/__TROVIK__/);
    expect(() => platform.getCurrentWindow()).toThrow(/__TROVIK__/);
  });
});
