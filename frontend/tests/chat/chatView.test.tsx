import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ChatView, NEWS_TEXT, TOUR_TEXT, type ChatViewProps } from '../../src/main/chat/ChatView';
import { useChatSessions } from '../../src/main/chat/useChatSessions';
import { flush, installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative;
beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  native?.uninstall();
  vi.useRealTimers();
});

function Harness(props: Omit<ChatViewProps, 'chat'>) {
  const chat = useChatSessions();
  return <ChatView chat={chat} {...props} />;
}

const base = (over: Partial<Omit<ChatViewProps, 'chat'>> = {}): Omit<ChatViewProps, 'chat'> => ({
  aiActive: false,
  workspaceRoot: null,
  conversations: [],
  projects: [],
  activeProject: null,
  onSelectProject: vi.fn(),
  onAddProject: vi.fn(),
  onOpenMeeting: vi.fn(),
  browserLinked: false,
  ...over,
});

describe('chat view', () => {
  it.each([
    [null, 'What should we work on?', 'Add a project', null],
    [{ path: '/w/site', name: 'site' }, 'What should we do in site?', 'Tour site', TOUR_TEXT],
  ])('empty screen with project %j', async (project, heading, card, sent) => {
    native = installFakeNative({ set_conversation_id: () => null, agent_run: () => ({ text: 'ok' }) });
    const p = base({ activeProject: project });
    render(<Harness {...p} />);
    expect(screen.getByRole('heading').textContent).toBe(heading);
    fireEvent.click(screen.getByText(card));
    await act(flush);
    if (sent) expect(String(native.argsOf('agent_run')[0].task)).toBe(sent);
    else expect(p.onAddProject).toHaveBeenCalled();
  });

  it('"Tarvo the web" sends the news search', async () => {
    localStorage.setItem('trovik-agent-mode', 'off');
    native = installFakeNative({ set_conversation_id: () => null, send_chat: () => ({ text: 'news' }) });
    render(<Harness {...base()} />);
    expect(screen.getByText('Chat mode only answers; nothing on your computer is touched.')).toBeTruthy();
    fireEvent.click(screen.getByText('Tarvo the web'));
    await act(flush);
    expect(native.argsOf('send_chat')).toEqual([{ text: NEWS_TEXT, imageDataUrl: null, webSearch: true }]);
  });

  it.each([
    [{ text: 'A button' }, 'A button'],
    [null, '⚠️ Too many requests right now - wait a few seconds and try again.'],
  ])('explaining the screen ends in %j', async (reply, shown) => {
    native = installFakeNative({
      analyze_at_cursor: () => {
        if (!reply) throw new Error('429');
        return reply;
      },
    });
    render(<Harness {...base()} />);
    fireEvent.click(screen.getByText('Explain my screen'));
    await act(flush);
    expect(await screen.findByText("What's on my screen around the cursor?")).toBeTruthy();
    expect(await screen.findByText(shown)).toBeTruthy();
    expect(screen.queryByLabelText('Nolari is thinking')).toBeNull();
    expect(native.argsOf('analyze_at_cursor')).toEqual([{ userQuestion: null, radius: 300 }]);
  });

  it('the cursor-app chip polls only while the switch is on, and ignores the app itself', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const ctx = [{ process_name: 'nolari-zuvavez', window_title: 'x' }, { process_name: 'Code.EXE', window_title: 'main.rs' }];
    native = installFakeNative({ get_cursor_context: () => ctx.shift() ?? { process_name: 'Code.EXE', window_title: 'main.rs' } });
    const { rerender } = render(<Harness {...base()} />);
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(native.commands('get_cursor_context')).toEqual([]);
    rerender(<Harness {...base({ aiActive: true })} />);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.queryByText('Code')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByText('Code')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.queryByText('Code')).toBeNull();
    rerender(<Harness {...base({ aiActive: false })} />);
    const n = native.commands('get_cursor_context').length;
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(native.commands('get_cursor_context').length).toBe(n);
  });
});

