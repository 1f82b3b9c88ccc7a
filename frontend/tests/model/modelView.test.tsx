import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadChat, metaLine, MODEL_CHAT_KEY, parseStoredChat, saveChat } from '../../src/main/model/modelChat';
import { ModelView } from '../../src/main/model/ModelView';
import { installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative;
beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  native?.uninstall();
});

const msg = (i: number, extra = {}) => ({ id: `m${i}`, role: i % 2 ? 'assistant' : 'user', content: `text ${i}`, ...extra });

describe('the stored conversation', () => {
  it.each([
    ['not an array', { a: 1 }, []],
    ['a text', 'x', []],
    ['nothing', undefined, []],
    ['malformed entries', [msg(0), 7, null, [], { id: 'x', content: 3 }, msg(1)], [msg(0), msg(1)]],
  ])('%s reads as %j', (_, value, result) => expect(parseStoredChat(value)).toEqual(result));

  it('keeps the last 40, and a corrupt text reads as empty', () => {
    localStorage.setItem(MODEL_CHAT_KEY, JSON.stringify(Array.from({ length: 45 }, (_, i) => msg(i))));
    expect(loadChat().map((m) => m.id)).toEqual(Array.from({ length: 40 }, (_, i) => `m${i + 5}`));
    localStorage.setItem(MODEL_CHAT_KEY, '[{"id":');
    expect(loadChat()).toEqual([]);
  });

  it('drops messages with a status note when saving', () => {
    saveChat([msg(0), { ...msg(1), note: 'Starting your model…' }] as never);
    expect(JSON.parse(localStorage.getItem(MODEL_CHAT_KEY)!)).toEqual([msg(0)]);
  });
});

describe('the meta line', () => {
  it.each([
    [{ seconds: 12.4, tokens: 310, thinking: false }, '12.4s · 310 tokens · 25.0/s'],
    [{ seconds: 3, tokens: 0, thinking: true }, '3.0s · thought first'],
    [{ seconds: 0.01, tokens: 5, thinking: false }, '0.0s · 5 tokens · 50.0/s'],
    [{ seconds: 2, tokens: null }, '2.0s'],
    [{ seconds: null, tokens: 40, thinking: true }, '40 tokens · thought first'],
  ])('%o reads %s', (outcome, line) => expect(metaLine(outcome)).toBe(line));
});

describe('the model view', () => {
  type Chat = { resolve: (v: unknown) => void; reject: (e: unknown) => void; args: Record<string, unknown> };
  let chats: Chat[];
  function open(config: Record<string, unknown> = {}) {
    chats = [];
    native = installFakeNative({
      research_config_get: () => ({ enabled: true, has_kaggle_token: true, thinking: false, ...config }),
      research_status: () => ({ state: 'ready', message: '', latency_ms: 90 }),
      research_chat: (args) => new Promise((resolve, reject) => chats.push({ resolve, reject, args })),
      research_cancel: ({ id }) => {
        chats.find((c) => c.args.id === id)?.reject('Stopped.');
        return null;
      },
      research_start: () => {
        throw 'Add your Kaggle token first (Settings -> My AI model).';
      },
    });
    const onOpenSettings = vi.fn();
    render(<ModelView onOpenSettings={onOpenSettings} />);
    return onOpenSettings;
  }
  const box = () => screen.getByRole('textbox') as HTMLTextAreaElement;
  const ask = (text: string) => {
    fireEvent.change(box(), { target: { value: text } });
    fireEvent.keyDown(box(), { key: 'Enter' });
  };
  const delta = (id: unknown, kind: string, text: string) => act(() => native.emit('research-delta', { id, kind, text }));

  it('streams the answer of its own id only, then shows the meta line', async () => {
    open();
    expect(await screen.findByText('Ready · 90 ms')).toBeTruthy();
    ask('What is 2+2?');
    await act(async () => {});
    const id = chats[0].args.id as string;
    expect(chats[0].args).toMatchObject({ messages: [{ role: 'user', content: 'What is 2+2?' }], system: null, thinking: false });
    delta(id, 'status', 'Waking your model…');
    expect(screen.getByText('Waking your model…')).toBeTruthy();
    delta(id, 'reasoning', 'Adding.');
    expect(screen.getByText('Thinking…', { selector: 'summary' })).toBeTruthy();
    delta('main-chat', 'content', 'not mine');
    delta(id, 'content', 'It is **4**.');
    expect(screen.queryByText('not mine')).toBeNull();
    expect(screen.getByText('Thought process')).toBeTruthy();
    expect(screen.getByText('4').tagName).toBe('STRONG');
    await act(async () => chats[0].resolve({ seconds: 2, tokens: 10, thinking: true, reasoning_chars: 7 }));
    expect(screen.getByTestId('answer-meta').textContent).toBe('2.0s · 10 tokens · 5.0/s · thought first');
    expect(JSON.parse(localStorage.getItem(MODEL_CHAT_KEY)!).at(-1)).toMatchObject({ id, content: 'It is **4**.' });
  });

  it('Stop keeps the partial answer and reads "stopped"; sending while streaming does nothing', async () => {
    open();
    await screen.findByText('Ready · 90 ms');
    ask('Tell me a story');
    await act(async () => {});
    delta(chats[0].args.id, 'content', 'Once upon');
    ask('another');
    await act(async () => {});
    expect(chats).toHaveLength(1);
    fireEvent.click(screen.getByText('Stop'));
    await act(async () => {});
    expect(screen.getByTestId('answer-meta').textContent).toBe('stopped');
    expect(screen.getByText('Once upon')).toBeTruthy();
    expect(screen.queryByText('Stopped.')).toBeNull();
  });

  it('a failed answer shows its error and is left out of the next history', async () => {
    open();
    await screen.findByText('Ready · 90 ms');
    ask('first');
    await act(async () => {});
    await act(async () => chats[0].reject('The model server answered 500.'));
    expect(screen.getByText('The model server answered 500.')).toBeTruthy();
    ask('second');
    await act(async () => {});
    expect(chats[1].args.messages).toEqual([
      { role: 'user', content: 'first' },
      { role: 'user', content: 'second' },
    ]);
  });

  it('Thinking applies to the next questions only; a failed Start turns the state into Problem', async () => {
    open({ thinking: true });
    const toggle = await screen.findByRole('button', { name: /Thinking on/ });
    fireEvent.click(toggle);
    expect(toggle.getAttribute('aria-pressed')).toBe('false');
    ask('quick one');
    await act(async () => {});
    expect(chats[0].args.thinking).toBe(false);
    expect(native.commands('research_config_set')).toEqual([]);
    await act(async () => chats[0].resolve({ seconds: 1, tokens: 0, thinking: false }));
    act(() => native.emit('research-progress', { state: 'off', message: '' }));
    fireEvent.click(screen.getByText('Start'));
    expect(await screen.findByText('Problem')).toBeTruthy();
  });

  it('switched off: the setup message, a disabled box and the settings link', async () => {
    const onOpenSettings = open({ enabled: false });
    expect(await screen.findByText('My AI model is switched off.')).toBeTruthy();
    expect(box().disabled).toBe(true);
    expect(box().placeholder).toBe('Set up your model first…');
    fireEvent.click(screen.getByText('Open My AI settings'));
    expect(onOpenSettings).toHaveBeenCalled();
  });

  it('the conversation is there again on the next mount; Shift+Enter does not send', async () => {
    open();
    await screen.findByText('Ready · 90 ms');
    ask('remember me');
    await act(async () => {});
    delta(chats[0].args.id, 'content', 'I will.');
    await act(async () => chats[0].resolve({ seconds: 1, tokens: 0 }));
    cleanup();
    open();
    expect(await screen.findByText('remember me')).toBeTruthy();
    expect(screen.getByText('I will.')).toBeTruthy();
    fireEvent.change(box(), { target: { value: 'draft' } });
    fireEvent.keyDown(box(), { key: 'Enter', shiftKey: true });
    expect(chats).toHaveLength(0);
  });
});
