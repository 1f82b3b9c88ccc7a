import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { MainApp } from '../../src/main/MainApp';
import { flush, installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative;
beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  native?.uninstall();
});

const ANSWER = [
  '| a | b |',
  '|---|---|',
  '| 1 | 2 |',
  '',
  '- [x] done',
  '',
  '```ts',
  'const x = 1;',
  '```',
].join('\n');

// A backend that remembers one conversation once a message was sent.
function start() {
  const stored: { id: string; title: string; updated_at: string }[] = [];
  native = installFakeNative({
    ensure_session: () => ({ signed_in: true, user: { id: 'u', email: 'a@b.c', name: 'Ada', picture: null, plan: null } }),
    verify_session: () => null,
    get_ai_active: () => false,
    window_prefs_get: () => new Promise(() => {}),
    stealth_get: () => false,
    get_history_changes: () => ({ now: 'c' }),
    fs_home_dir: () => '/home/ada',
    set_conversation_id: () => null,
    new_conversation: () => null,
    get_conversations: () => stored,
    get_conversation_messages: () => [
      { role: 'user', content: 'show me a table' },
      { role: 'assistant', content: ANSWER },
    ],
    delete_conversation: ({ id }) => {
      stored.splice(stored.findIndex((c) => c.id === id), 1);
      return null;
    },
    send_chat: ({ text }) => {
      if (text === 'fail') throw new Error('401 Unauthorized: Session expired - please sign in again.');
      stored.push({ id: 'c1', title: 'Tables', updated_at: new Date().toISOString() });
      return { text: ANSWER, conversation_id: 'c1' };
    },
  });
  render(<MainApp />);
}

const sendText = (text: string) => {
  const box = screen.getByRole('textbox');
  fireEvent.change(box, { target: { value: text, selectionStart: text.length } });
  fireEvent.keyDown(box, { key: 'Enter' });
};

describe('chat in the main window', () => {
  it('sends in Chat mode, renders the answer, lists, reopens and deletes the conversation', async () => {
    localStorage.setItem('trovik-agent-mode', 'off');
    start();
    await act(flush);
    expect(screen.getByText('What should we work on?')).toBeTruthy();
    expect(screen.getByText('No chats yet.')).toBeTruthy();
    sendText('show me a table');
    await act(flush);
    await act(flush);
    // The thread's module loads on first use, which takes a while on a busy machine.
    const thread = await screen.findByTestId('thread', {}, { timeout: 10000 });
    expect(within(thread).getByText('show me a table')).toBeTruthy();
    expect(thread.querySelectorAll('th')).toHaveLength(2);
    expect(thread.querySelector('input[type=checkbox]')).toBeTruthy();
    expect(thread.querySelector('[data-language="ts"]')).toBeTruthy();
    const nav = screen.getByRole('navigation', { name: 'Workspace' });
    expect(within(nav).getByText('Tables')).toBeTruthy();

    // A new chat, then the conversation again from the sidebar: the session that holds it comes back.
    fireEvent.click(within(nav).getByText('New chat'));
    await act(flush);
    expect(screen.queryByTestId('thread')).toBeNull();
    fireEvent.click(within(nav).getByText('Tables'));
    await act(flush);
    expect(within(await screen.findByTestId('thread')).getByText('show me a table')).toBeTruthy();
    expect(native.argsOf('set_conversation_id').at(-1)).toEqual({ id: 'c1' });

    fireEvent.click(within(nav).getByRole('button', { name: 'Delete chat' }));
    fireEvent.click(within(nav).getByText('Delete'));
    await act(flush);
    expect(within(nav).queryByText('Tables')).toBeNull();
    expect(native.argsOf('delete_conversation')).toEqual([{ id: 'c1' }]);
    // The open conversation was deleted, so a new chat started.
    expect(native.commands('new_conversation')).toHaveLength(2);
    expect(screen.queryByTestId('thread')).toBeNull();
  });

  it('a conversation no session holds opens from its stored messages via the event', async () => {
    start();
    await act(flush);
    act(() => native.emit('open-conversation', 'c7'));
    await act(flush);
    expect(native.argsOf('get_conversation_messages')).toEqual([{ id: 'c7', limit: 200 }]);
    expect((await screen.findByTestId('thread')).querySelectorAll('th')).toHaveLength(2);
  });

  it('a 401 shows its text', async () => {
    localStorage.setItem('trovik-agent-mode', 'off');
    start();
    await act(flush);
    sendText('fail');
    await act(flush);
    expect(await screen.findByText(/Session expired - please sign in again\./)).toBeTruthy();
  });

  it('Agent mode is the default and sends through agent_run with the session source', async () => {
    start();
    await act(flush);
    native.handlers.agent_run = () => ({ text: 'All set' });
    sendText('tidy my desktop');
    await act(flush);
    await act(flush);
    const [args] = native.argsOf('agent_run');
    expect(args).toMatchObject({ task: 'tidy my desktop', autonomous: true, live: false, voice: false });
    expect(String(args.source)).toMatch(/^main:[0-9a-f-]{36}$/);
    expect(await screen.findByText('All set')).toBeTruthy();
  });
});
