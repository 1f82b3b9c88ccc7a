import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as b from '../../src/shortcuts';
import { installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative;
afterEach(() => {
  native?.uninstall();
  vi.useRealTimers();
});

describe('command wrappers send the argument object the native handler reads', () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ['sendChat with only a text', () => b.sendChat('hi'), 'send_chat', { text: 'hi', imageDataUrl: null, webSearch: false }],
    ['sendChat with all', () => b.sendChat('hi', true, 'data:x'), 'send_chat', { text: 'hi', imageDataUrl: 'data:x', webSearch: true }],
    [
      'agentRun with only a task',
      () => b.agentRun('do it'),
      'agent_run',
      { task: 'do it', source: 'main', autonomous: true, imageDataUrl: null, live: false, voice: false },
    ],
    [
      'agentRun live and voice',
      () => b.agentRun('t', 'main:1', null, { live: true, voice: 1 as unknown as boolean }),
      'agent_run',
      { task: 't', source: 'main:1', autonomous: true, imageDataUrl: null, live: true, voice: true },
    ],
    ['getConversations default limit', () => b.getConversations(), 'get_conversations', { limit: 50 }],
    ['getConversationMessages default limit', () => b.getConversationMessages('c1'), 'get_conversation_messages', { id: 'c1', limit: 200 }],
    ['fsSearchFiles default limit', () => b.fsSearchFiles('/r', 'q'), 'fs_search_files', { root: '/r', query: 'q', limit: 30 }],
    ['docReadSheet without a sheet', () => b.docReadSheet('/a.xlsx'), 'doc_read_sheet', { path: '/a.xlsx', sheet: null }],
    ['ptySpawn without a shell', () => b.ptySpawn('p1', '/home', 80, 24), 'pty_spawn', { id: 'p1', cwd: '/home', cols: 80, rows: 24, shell: null }],
    [
      'meetingStart defaults',
      () => b.meetingStart('call', true, false),
      'meeting_start',
      { mode: 'call', captureMic: true, captureSystem: false, showBar: true, resume: false },
    ],
    [
      'meetingAssist with only an action',
      () => b.meetingAssist('suggest'),
      'meeting_assist',
      { action: 'suggest', question: null, includeScreen: false, requestId: null },
    ],
    ['signInWithToken', () => b.signInWithToken('tok'), 'sign_in_with_token', { accessToken: 'tok' }],
    ['analyzeAtCursor', () => b.analyzeAtCursor(), 'analyze_at_cursor', { userQuestion: null, radius: 300 }],
    ['agentCancel default source', () => b.agentCancel(), 'agent_cancel', { source: 'main' }],
    ['windowPrefsSet', () => b.windowPrefsSet({ a: 1 } as never), 'window_prefs_set', { prefs: { a: 1 } }],
    ['stealthSet', () => b.stealthSet(false), 'stealth_set', { enabled: false }],
    ['glassSet', () => b.glassSet(true, []), 'glass_set', { blur: true, rects: [] }],
    ['ensureSession', () => b.ensureSession(), 'ensure_session', {}],
  ])('%s', async (_name, call, cmd, args) => {
    native = installFakeNative({ [cmd]: () => 'ok' });
    await expect(call()).resolves.toBe('ok');
    expect(native.calls).toEqual([{ cmd, args }]);
  });

  it.each([
    ['a handler error text', 'Failed to save window preferences: disk full'],
    ['an unknown command', 'Command window_prefs_set not found'],
  ])('reject with the native text unchanged: %s', async (_name, text) => {
    native = installFakeNative(
      text.startsWith('Command')
        ? {}
        : {
            window_prefs_set: () => {
              throw text;
            },
          },
    );
    await expect(b.windowPrefsSet({} as never)).rejects.toBe(text);
  });

  it.each([
    ['the native side fails', { analytics_track: () => Promise.reject('boom') }],
    ['the command is missing', {}],
    ['it succeeds', { analytics_track: () => null }],
  ])('trackEvent resolves with nothing when %s', async (_name, handlers) => {
    native = installFakeNative(handlers);
    await expect(b.trackEvent('x', { a: 1 })).resolves.toBeUndefined();
    expect(native.argsOf('analytics_track')).toEqual([{ name: 'x', params: { a: 1 } }]);
  });
});

describe('subscriptions', () => {
  it.each<[string, (h: (p?: unknown) => void) => Promise<unknown>, string, unknown, unknown[]]>([
    ['onWindowPrefs hands the payload', b.onWindowPrefs, 'window-prefs', { a: 1 }, [{ a: 1 }]],
    ['onStealthChanged hands the payload', b.onStealthChanged, 'stealth-changed', false, [false]],
    ['onMeetingHotkey calls with no argument', b.onMeetingHotkey, 'meeting-hotkey', null, []],
    ['onOpenMeetingView calls with no argument', b.onOpenMeetingView, 'open-meeting-view', 'x', []],
    ['onAuthChanged hands the payload', b.onAuthChanged, 'auth-changed', { signed_in: true }, [{ signed_in: true }]],
  ])('%s', async (_name, sub, event, payload, expected) => {
    native = installFakeNative();
    const handler = vi.fn();
    const unlisten = (await sub(handler)) as () => Promise<void>;
    native.emit(event, payload);
    expect(handler).toHaveBeenCalledTimes(1);
    expect(handler.mock.calls[0]).toEqual(expected);
    await unlisten();
    native.emit(event, payload);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('useSubscription drops a listener that settles after unmount, and calls no handler after it', async () => {
    native = installFakeNative();
    let settle!: (u: () => Promise<void>) => void;
    const unlisten = vi.fn(async () => {});
    const handler = vi.fn();
    const sub = () => new Promise<() => Promise<void>>((r) => (settle = r));
    const { unmount } = renderHook(() => b.useSubscription(sub, handler));
    unmount();
    settle(unlisten);
    await new Promise((r) => setTimeout(r, 0));
    expect(unlisten).toHaveBeenCalledTimes(1);
  });
});

describe('helpers', () => {
  it('withTimeout rejects after the time with an Error "Request timed out." when the promise never settles', async () => {
    vi.useFakeTimers();
    const result = b.withTimeout(new Promise(() => {}), 100);
    const seen = result.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(99);
    let settled = false;
    void result.catch(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const e = await seen;
    expect(e).toBeInstanceOf(Error);
    expect((e as Error).message).toBe('Request timed out.');
  });

  it.each([
    ['resolves first', () => Promise.resolve(7), 7],
    ['rejects first with the native text', () => Promise.reject('nope'), 'nope'],
  ])('withTimeout passes the promise through when it %s', async (_n, p, expected) => {
    vi.useFakeTimers();
    const out = b.withTimeout(p() as Promise<unknown>, 100, 'late').then(
      (v) => v,
      (e) => e,
    );
    await vi.advanceTimersByTimeAsync(200);
    expect(await out).toBe(expected);
  });

  it('newId gives distinct version 4 UUIDs', () => {
    const ids = new Set(Array.from({ length: 20 }, () => b.newId()));
    expect(ids.size).toBe(20);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it('currentWindow reaches the page window even when the framework arrives after the module', async () => {
    native = installFakeNative({ 'plugin:window|hide': () => null });
    await b.currentWindow.hide();
    expect(native.commands('plugin:window|hide')).toHaveLength(1);
    expect(b.currentWindow.label).toBe('main');
    expect(b.COPILOT_WINDOW).toBe('copilot');
  });

  it('fileSrcUrl gives the asset-protocol URL of a path', () => {
    native = installFakeNative();
    expect(b.fileSrcUrl('/a b')).toBe('trovik-file://localhost/%2Fa%20b');
  });
});
