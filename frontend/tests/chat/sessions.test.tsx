import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QUEUED_NOTE, useChatSessions } from '../../src/main/chat/useChatSessions';
import type { ThreadMessage } from '../../src/main/chat/types';
import { flush, installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative;
beforeEach(() => localStorage.clear());
afterEach(() => {
  native?.uninstall();
  vi.useRealTimers();
});

// A native call the test settles by hand.
function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const chatMode = () => localStorage.setItem('trovik-agent-mode', 'off');
const kinds = (ms: ThreadMessage[]) => ms.map((m) => m.kind);
const contents = (ms: ThreadMessage[]) => ms.map((m) => ('content' in m ? m.content : m.kind));

function setup(handlers: Parameters<typeof installFakeNative>[0] = {}, projectPath: string | null = null) {
  native = installFakeNative({ set_conversation_id: () => null, ...handlers });
  const onActivity = vi.fn();
  const hook = renderHook(({ p }) => useChatSessions(onActivity, p), { initialProps: { p: projectPath } });
  return { ...hook, onActivity };
}

describe('chat mode sends', () => {
  it('shows thinking, then the answer, and binds the conversation', async () => {
    chatMode();
    const reply = deferred();
    const { result, onActivity } = setup({ send_chat: () => reply.promise });
    act(() => void result.current.send('  what is the latest? '));
    await act(flush);
    expect(kinds(result.current.messages)).toEqual(['user', 'thinking']);
    expect(result.current.isLoading).toBe(true);
    expect(native.argsOf('send_chat')).toEqual([{ text: 'what is the latest?', imageDataUrl: null, webSearch: true }]);
    expect(native.argsOf('set_conversation_id')).toEqual([{ id: null }]);
    await act(async () => reply.resolve({ text: 'Answer **md**', conversation_id: 'c9' }));
    expect(contents(result.current.messages)).toEqual(['what is the latest?', 'Answer **md**']);
    expect(result.current.currentConversationId).toBe('c9');
    expect(result.current.isLoading).toBe(false);
    expect(onActivity).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['not signed in', "⚠️ You're not signed in. Open Settings to sign in first."],
    ['Session expired - please sign in again.', '⚠️ Session expired - please sign in again.'],
  ])('a failure %j ends in its friendly text', async (err, shown) => {
    chatMode();
    const { result } = setup({
      send_chat: () => {
        throw new Error(err);
      },
    });
    await act(() => result.current.send('hi'));
    expect(contents(result.current.messages)).toEqual(['hi', shown]);
    expect(result.current.isLoading).toBe(false);
  });

  it('an empty text without attachments sends nothing', async () => {
    const { result } = setup();
    await act(() => result.current.send('   '));
    expect(result.current.messages).toEqual([]);
    expect(native.calls).toEqual([]);
  });
});

describe('agent mode sends', () => {
  it.each([
    ['a project adds its folder', 'fix it', 'off', '/w/p', '[Project folder: /w/p - work inside this folder and use absolute paths under it for files and shell commands.]\n\nfix it', false, false],
    ['/live drops the folder but live stays off', '/live click it', 'off', '/w/p', '/live click it', false, false],
    ['live screen mode', 'watch', 'screen', '/w/p', 'watch', true, false],
    ['live voice mode', 'talk', 'voice', null, 'talk', true, true],
  ])('%s', async (_n, text, live, project, task, isLive, voice) => {
    localStorage.setItem('trovik-live-mode', live);
    const { result } = setup({ agent_run: () => ({ text: '' }) }, project);
    await act(() => result.current.send(text));
    const [args] = native.argsOf('agent_run');
    expect(args).toEqual({ task, source: `main:${result.current.currentKey}`, autonomous: true, imageDataUrl: null, live: isLive, voice });
    const last = result.current.messages.at(-1)!;
    expect(last).toMatchObject({ kind: 'assistant', content: '(done)' });
    expect(result.current.messages[1]).toMatchObject({ kind: 'agent', status: 'done' });
  });

  it('takes progress steps for its own run only, and flags a confirmation', async () => {
    const run = deferred();
    const { result } = setup({ agent_run: () => run.promise });
    act(() => void result.current.send('do it'));
    await act(flush);
    const key = result.current.currentKey!;
    act(() => {
      native.emit('agent-progress', { source: `main:${key}`, kind: 'tool', message: 'run_command ls' });
      native.emit('agent-progress', { source: 'main:other', kind: 'tool', message: 'x' });
      native.emit('agent-progress', { source: `copilot:${key}`, kind: 'tool', message: 'y' });
      native.emit('agent-progress', { source: `main:${key}`, kind: 'done', message: 'z' });
      native.emit('agent-progress', { source: `main:${key}`, kind: 'confirm', message: 'Delete?', request_id: 'r1' });
    });
    const agent = result.current.messages[1];
    expect(agent.kind === 'agent' && agent.steps).toEqual([
      { kind: 'tool', message: 'run_command ls', requestId: null },
      { kind: 'confirm', message: 'Delete?', requestId: 'r1' },
    ]);
    expect(result.current.backgroundSessions).toEqual([]);
    act(() => result.current.clear());
    expect(result.current.backgroundSessions[0]).toMatchObject({ key, needsYou: true, running: true });
    // Answered while another chat is open: the answer stays with that run's step.
    act(() => result.current.recordConfirmAnswer('r1', 'deny'));
    const answered = result.current.backgroundSessions[0].messages[1];
    expect(answered.kind === 'agent' && answered.steps[1]).toMatchObject({ requestId: 'r1', answer: 'deny' });
    await act(async () => run.reject('boom'));
    expect(result.current.backgroundSessions[0]).toMatchObject({ key, running: false, unseen: true, needsYou: false });
    act(() => result.current.openSession(key));
    expect(result.current.messages.at(-1)).toMatchObject({ kind: 'assistant', content: '⚠️ boom' });
    expect(result.current.messages[1]).toMatchObject({ kind: 'agent', status: 'failed' });
  });

  it('a progress event for a chat-mode send changes nothing', async () => {
    chatMode();
    const reply = deferred();
    const { result } = setup({ send_chat: () => reply.promise });
    act(() => void result.current.send('q'));
    await act(flush);
    const before = result.current.messages;
    act(() => native.emit('agent-progress', { source: `main:${result.current.currentKey}`, kind: 'tool', message: 'x' }));
    expect(result.current.messages).toBe(before);
  });
});

describe('typing while a run is busy', () => {
  it('a steered text is a plain user message', async () => {
    const run = deferred();
    const { result } = setup({ agent_run: () => run.promise, agent_steer: () => true });
    act(() => void result.current.send('first'));
    await act(flush);
    await act(() => result.current.send('also this'));
    expect(contents(result.current.messages)).toEqual(['first', 'agent', 'also this']);
    expect(native.argsOf('agent_steer')).toEqual([{ source: `main:${result.current.currentKey}`, text: 'also this' }]);
  });

  it('a follow-up not taken is sent into its own chat 80 ms after the run ends, even when another chat is open', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const runs = [deferred(), deferred()];
    let n = 0;
    const { result } = setup({
      agent_run: () => runs[n++].promise,
      agent_steer: () => false,
      get_conversation_messages: () => [],
    });
    act(() => void result.current.send('first'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    const keyA = result.current.currentKey!;
    await act(() => result.current.send('second'));
    expect(contents(result.current.messages).at(-1)).toBe(`second\n\n${QUEUED_NOTE}`);
    // The user opens another chat while the run goes on.
    act(() => result.current.clear());
    const keyB = result.current.currentKey!;
    await act(async () => runs[0].resolve({ text: 'ok', conversation_id: 'cA' }));
    await act(() => vi.advanceTimersByTimeAsync(79));
    expect(native.argsOf('agent_run')).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(native.argsOf('agent_run').map((a) => [a.task, a.source])).toEqual([
      ['first', `main:${keyA}`],
      ['second', `main:${keyA}`],
    ]);
    expect(result.current.currentKey).toBe(keyB);
    expect(result.current.messages).toEqual([]);
    // Bound right before the follow-up: to the first chat's conversation.
    expect(native.argsOf('set_conversation_id').at(-1)).toEqual({ id: 'cA' });
  });

  it('attachments added while busy are queued with the text and sent when the run ends', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const runs = [deferred(), deferred()];
    let n = 0;
    const { result } = setup({ agent_run: () => runs[n++].promise, agent_steer: () => true, fs_extract_text: () => 'DOC' });
    act(() => void result.current.send('first'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    await act(() => result.current.send('with file', [{ id: 'f', kind: 'file', path: '/a/notes.txt', name: 'notes.txt' }]));
    expect(native.commands('agent_steer')).toHaveLength(0);
    expect(result.current.messages.at(-1)).toMatchObject({ content: `with file\n\n${QUEUED_NOTE}`, attachments: [{ id: 'f' }] });
    await act(async () => runs[0].resolve({ text: 'ok' }));
    await act(() => vi.advanceTimersByTimeAsync(80));
    expect(native.argsOf('agent_run')[1].task).toBe('[Attached file: /a/notes.txt]\n```\nDOC\n```\n\nwith file');
  });
});

describe('a failed conversation bind', () => {
  it.each([['chat', chatMode], ['agent', () => {}]])('ends the %s send: nothing is sent and the bind error shows', async (_mode, mode) => {
    mode();
    const { result } = setup({
      set_conversation_id: () => {
        throw new Error('Conversation not found');
      },
    });
    await act(async () => result.current.send('hello'));
    expect(native.commands('send_chat')).toEqual([]);
    expect(native.commands('agent_run')).toEqual([]);
    expect(contents(result.current.messages).at(-1)).toBe('⚠️ Conversation not found');
    expect(result.current.isLoading).toBe(false);
  });
});

describe('several chats', () => {
  it('each reply lands in the chat that sent it, and the bindings never cross', async () => {
    chatMode();
    const replies: ReturnType<typeof deferred>[] = [];
    const order: string[] = [];
    const { result } = setup({
      set_conversation_id: ({ id }) => void order.push(`bind ${id}`),
      send_chat: ({ text }) => {
        order.push(`send ${text}`);
        const d = deferred();
        replies.push(d);
        return d.promise;
      },
    });
    act(() => result.current.loadMessages([{ id: 'm', kind: 'user', content: 'old' }], 'cA'));
    const keyA = result.current.currentKey!;
    act(() => void result.current.send('to A'));
    act(() => result.current.loadMessages([{ id: 'n', kind: 'user', content: 'older' }], 'cB'));
    act(() => void result.current.send('to B'));
    await act(flush);
    expect(order).toEqual(['bind cA', 'send to A', 'bind cB', 'send to B']);
    await act(async () => replies[0].resolve({ text: 'answer A' }));
    expect(contents(result.current.messages)).toEqual(['older', 'to B', 'thinking']);
    act(() => result.current.openSession(keyA));
    expect(contents(result.current.messages)).toEqual(['old', 'to A', 'answer A']);
    expect(result.current.openConversation('cB')).toBe(true);
    expect(result.current.openConversation('zz')).toBe(false);
    expect(result.current.runningConversationIds).toEqual(['cB']);
  });

  it('new chat with 25 finished chats keeps only the new empty one', () => {
    const { result } = setup();
    for (let i = 0; i < 25; i++) act(() => result.current.loadMessages([{ id: `${i}`, kind: 'user', content: `m${i}` }], `c${i}`));
    act(() => result.current.clear());
    expect(result.current.messages).toEqual([]);
    expect(result.current.openConversation('c3')).toBe(false);
  });

  it('new chat keeps chats with messages while there are at most 20', () => {
    const { result } = setup();
    act(() => result.current.loadMessages([{ id: '1', kind: 'user', content: 'x' }], 'c1'));
    act(() => result.current.clear());
    expect(result.current.openConversation('c1')).toBe(true);
  });

  it.each([
    [null, true],
    ['off', false],
    ['garbage', true],
  ])('agent mode stored as %j reads %s', (stored, on) => {
    if (stored) localStorage.setItem('trovik-agent-mode', stored);
    const { result } = setup();
    expect(result.current.agentMode).toBe(on);
  });

  it('switching modes stores them', () => {
    const { result } = setup();
    act(() => result.current.setAgentMode(false));
    act(() => result.current.setLiveMode('voice'));
    expect([localStorage.getItem('trovik-agent-mode'), localStorage.getItem('trovik-live-mode')]).toEqual(['off', 'voice']);
    expect(result.current.agentMode).toBe(false);
  });
});
