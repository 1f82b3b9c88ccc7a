import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openConversationInChat, storedToThread } from '../../src/main/chat/openConversation';
import { badgeOf, dateGroup, displayTitle, mergeChanges } from '../../src/main/sidebar/history';
import type { HistoryConversation } from '../../src/shortcuts';
import { Sidebar, type SidebarProps } from '../../src/main/sidebar/Sidebar';
import { projectName, readProjects, useProjects } from '../../src/main/sidebar/useProjects';
import { useThreads } from '../../src/main/sidebar/useThreads';
import { flush, installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative | undefined;
// A row as get_conversations writes it: every key, null where the backend had none.
const conversation = (row: Pick<HistoryConversation, 'id'> & Partial<HistoryConversation>): HistoryConversation => ({
  title: null,
  created_at: '',
  updated_at: '',
  message_count: null,
  app: null,
  kind: null,
  ...row,
});
beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  native?.uninstall();
  native = undefined;
  vi.useRealTimers();
});

describe('conversation titles and groups', () => {
  it.each([
    ['  ', 'Untitled'],
    ['Nolari chat', 'New chat'],
    [' CALVEX CHAT ', 'New chat'],
    ['The user is hovering over a button and asked: "what does this do?"', 'Hover · what does this do?'],
    ['the user is hovering over code, asked “why?”', 'Hover · why?'],
    ['The user is hovering over a link', 'Hover question'],
    ['Rust lifetimes', 'Rust lifetimes'],
  ])('%j shows as %j', (title, shown) => expect(displayTitle({ title })).toBe(shown));

  it.each([
    [{ kind: 'handoff', app: 'extension' }, 'From browser'],
    [{ kind: 'handoff', app: 'desktop' }, 'Hand-off'],
    [{ kind: null, app: 'extension' }, 'Browser'],
    [{ kind: null, app: 'web' }, 'Web'],
    [{ kind: null, app: 'desktop' }, null],
  ])('%j has badge %s', (c, badge) => expect(badgeOf(c)).toBe(badge));

  const now = new Date(2026, 11, 28, 15, 0, 0);
  it.each([
    [new Date(2026, 11, 28, 0, 0, 0), 'Today'],
    [new Date(2026, 11, 27, 23, 59, 0), 'Yesterday'],
    [new Date(2026, 11, 27, 0, 0, 0), 'Yesterday'],
    [new Date(2026, 11, 22, 12, 0, 0), 'Previous 7 days'],
    [new Date(2026, 11, 1, 12, 0, 0), 'Previous 30 days'],
    [new Date(2026, 5, 1), 'Older'],
  ])('%s is in %s', (d, group) => expect(dateGroup(d.toISOString(), now)).toBe(group));
  it('an unreadable date is Older', () => expect(dateGroup('soon', now)).toBe('Older'));

  it('merging changes drops deleted ids, updates fields, sorts newest first and keeps 100', () => {
    const at = (i: number) => new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString();
    const list = Array.from({ length: 110 }, (_, i) => conversation({ id: `c${i}`, title: `t${i}`, updated_at: at(i) }));
    const merged = mergeChanges(list, {
      now: 'n',
      deleted: ['c109'],
      conversations: [
        conversation({ id: 'c0', title: 't0 renamed', updated_at: at(500) }),
        ...Array.from({ length: 10 }, (_, i) => conversation({ id: `n${i}`, title: 'new', updated_at: at(200 + i) })),
      ],
    });
    expect(merged).toHaveLength(100);
    expect(merged[0]).toEqual(conversation({ id: 'c0', title: 't0 renamed', updated_at: at(500) }));
    expect(merged.some((c) => c.id === 'c109')).toBe(false);
  });
});

describe('useThreads', () => {
  it('a fresh placeholder-titled conversation brings follow-ups at 3.5 s, 9 s and 18 s, no more', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval', 'Date'] });
    vi.setSystemTime(new Date('2026-12-28T12:00:00Z'));
    const fresh = [{ id: 'c', title: 'Nolari chat', updated_at: '2026-12-28T11:59:50Z' }];
    native = installFakeNative({ get_conversations: () => fresh, get_history_changes: () => ({ now: 'x' }) });
    const { result } = renderHook(() => useThreads());
    await act(() => result.current.refresh());
    const count = () => native!.commands('get_conversations').length;
    expect(count()).toBe(1);
    for (const [wait, total] of [[3499, 1], [1, 2], [9000, 3], [18000, 4], [60000, 4]]) {
      await act(() => vi.advanceTimersByTimeAsync(wait));
      expect(count()).toBe(total);
    }
  });

  it('changes: the first answer only sets the cursor; later ones merge', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval'] });
    const answers = [
      { now: 'a', conversations: [{ id: 'x', title: 'ignored' }] },
      { now: 'b', conversations: [{ id: 'y', title: 'Y', updated_at: '2026-01-01T00:00:00Z' }], deleted: ['c1'] },
    ];
    native = installFakeNative({
      get_conversations: () => [{ id: 'c1', title: 'one' }],
      get_history_changes: () => answers.shift() ?? { now: 'z' },
    });
    const { result } = renderHook(() => useThreads());
    await act(() => result.current.refresh());
    expect(result.current.threads.map((t) => t.id)).toEqual(['c1']);
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    expect(result.current.threads.map((t) => t.id)).toEqual(['y']);
    expect(native.argsOf('get_history_changes')).toEqual([{ since: null }, { since: 'a' }]);
  });

  it('a failed delete brings the row back', async () => {
    native = installFakeNative({
      get_conversations: () => [{ id: 'c1' }, { id: 'c2' }],
      get_history_changes: () => ({ now: 'n' }),
      delete_conversation: () => {
        throw new Error('no');
      },
    });
    const { result } = renderHook(() => useThreads());
    await act(() => result.current.refresh());
    await act(() => result.current.remove('c1'));
    expect(result.current.threads.map((t) => t.id)).toEqual(['c1', 'c2']);
  });
});

describe('projects', () => {
  it.each([
    ['not json', []],
    ['{"path":"/a"}', []],
    ['[{"path":"/a","name":"a"},{"name":"x"},3,{"path":"/b/"}]', [{ path: '/a', name: 'a' }, { path: '/b/', name: 'b' }]],
  ])('stored %j reads as %j', (stored, list) => {
    localStorage.setItem('trovik-projects', stored);
    expect(readProjects()).toEqual(list);
  });

  it.each([
    ['/home/u/site/', 'site'],
    ['C:\\work\\app\\', 'app'],
    ['/', '/'],
  ])('%s is named %s', (p, n) => expect(projectName(p)).toBe(n));

  it('adding a listed path (any case) only makes it active; removing the active one clears it', async () => {
    native = installFakeNative({ fs_home_dir: () => '/home/u' });
    const { result } = renderHook(() => useProjects());
    await act(flush);
    expect(result.current.root).toBe('/home/u');
    act(() => result.current.addPath(' /w/App '));
    act(() => result.current.addPath('/W/app'));
    expect(result.current.projects).toEqual([{ path: '/w/App', name: 'App' }]);
    expect(localStorage.getItem('trovik-active-project')).toBe('/W/app');
    act(() => result.current.selectProject('/w/App'));
    expect(result.current.root).toBe('/w/App');
    act(() => result.current.removeProject('/w/App'));
    expect([result.current.activeProject, localStorage.getItem('trovik-active-project'), localStorage.getItem('trovik-projects')]).toEqual([null, null, '[]']);
  });

  it('the folder dialog adds its choice; a cancelled one adds nothing', async () => {
    native = installFakeNative({ 'plugin:dialog|open': () => '/srv/proj', fs_home_dir: () => '/h' });
    const { result } = renderHook(() => useProjects());
    let got: string | null = null;
    await act(async () => void (got = await result.current.addFolder()));
    expect(got).toBe('/srv/proj');
    expect(native.argsOf('plugin:dialog|open')).toEqual([{ options: { directory: true, multiple: false, title: 'Add a project folder' } }]);
    native.handlers['plugin:dialog|open'] = () => null;
    await act(async () => void (got = await result.current.addFolder()));
    expect(got).toBeNull();
    expect(result.current.projects).toHaveLength(1);
  });
});

describe('sidebar', () => {
  const base = (over: Partial<SidebarProps> = {}): SidebarProps => ({
    user: null,
    threads: [conversation({ id: 'c1', title: 'First chat', updated_at: new Date().toISOString() })],
    activeId: null,
    runningConversationIds: [],
    backgroundSessions: [],
    projects: [],
    activeProjectPath: null,
    aiActive: false,
    onNewChat: vi.fn(),
    onOpenThread: vi.fn(),
    onDeleteThread: vi.fn(),
    onOpenSession: vi.fn(),
    onOpenSettings: vi.fn(),
    onAddProject: vi.fn(),
    onSelectProject: vi.fn(),
    onRemoveProject: vi.fn(),
    ...over,
  });

  it('deleting takes two clicks within 3 s, and neither opens the chat', () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const p = base();
    render(<Sidebar {...p} />);
    fireEvent.click(screen.getByRole('button', { name: 'Delete chat' }));
    act(() => vi.advanceTimersByTime(3000));
    expect(screen.queryByText('Delete')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Delete chat' }));
    fireEvent.click(screen.getByText('Delete'));
    expect(p.onDeleteThread).toHaveBeenCalledWith('c1');
    expect(p.onOpenThread).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('First chat'));
    expect(p.onOpenThread).toHaveBeenCalledWith('c1');
  });

  it('search filters by display title and says when nothing matches', () => {
    render(<Sidebar {...base()} />);
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    const field = screen.getByPlaceholderText('Search chats');
    fireEvent.change(field, { target: { value: 'zzz' } });
    expect(screen.getByText('No chats match “zzz”.')).toBeTruthy();
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(screen.getByText('First chat')).toBeTruthy();
  });

  it('Mod+N starts a new chat; background sessions list with their state', () => {
    const p = base({
      backgroundSessions: [
        { key: 'k1', title: 'Deploy', running: true, needsYou: true, unseen: false, messages: [], agentMsgId: 'a', conversationId: null },
        { key: 'k2', title: '', running: false, needsYou: false, unseen: true, messages: [], agentMsgId: null, conversationId: null },
      ],
    });
    render(<Sidebar {...p} />);
    fireEvent.keyDown(window, { key: 'n', ctrlKey: true });
    expect(p.onNewChat).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Needs you')).toBeTruthy();
    fireEvent.click(screen.getByText('New chat', { selector: 'section[aria-label="In progress"] span' }));
    expect(p.onOpenSession).toHaveBeenCalledWith('k2');
  });
});

describe('opening a conversation', () => {
  const chat = () => ({ openConversation: vi.fn(() => false), loadMessages: vi.fn(), addSystemMessage: vi.fn() });

  it('binds it, then loads its messages cleaned', async () => {
    native = installFakeNative({
      set_conversation_id: () => null,
      get_conversation_messages: () => [
        { role: 'user', content: '[Project folder: /p - work inside this folder and use absolute paths under it for files and shell commands.]\n\nhello' },
        { role: 'assistant', content: '**hi**' },
      ],
    });
    const c = chat();
    const bound = vi.fn();
    await openConversationInChat('c1', c, bound);
    expect(bound).toHaveBeenCalledWith('c1');
    expect(native.argsOf('get_conversation_messages')).toEqual([{ id: 'c1', limit: 200 }]);
    const [msgs, id] = c.loadMessages.mock.calls[0] as unknown as [{ kind: string; content: string }[], string];
    expect([msgs.map((m) => [m.kind, m.content]), id]).toEqual([[['user', 'hello'], ['assistant', '**hi**']], 'c1']);
  });

  it('a chat already holding it is switched to without fetching', async () => {
    native = installFakeNative({ set_conversation_id: () => null });
    const c = { ...chat(), openConversation: vi.fn(() => true) };
    await openConversationInChat('c1', c, () => {});
    expect(native.commands('get_conversation_messages')).toEqual([]);
  });

  it('a failure leaves a system note', async () => {
    native = installFakeNative({
      set_conversation_id: () => {
        throw new Error('gone');
      },
    });
    const c = chat();
    await openConversationInChat('c1', c, () => {});
    expect(c.addSystemMessage).toHaveBeenCalledWith("Couldn't open that conversation: gone");
    expect(c.loadMessages).not.toHaveBeenCalled();
  });

  it('roles other than assistant become user messages', () => {
    expect(storedToThread([{ role: 'system', content: 'x' }]).map((m) => m.kind)).toEqual(['user']);
  });
});
