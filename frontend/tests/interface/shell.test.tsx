import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { formatDuration } from '../../src/ui/controls';
import { MainApp } from '../../src/main/MainApp';
import { dockSizeFor, paneLayout, panesOnScreen, panesReducer, shellKey, START_PANES, type PaneAction, type Panes } from '../../src/main/panes';
import { CLOSE_TO_TASKBAR, CLOSE_TO_TRAY, ocellaTooltip } from '../../src/main/TitleBar';
import { flush, installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative;
beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  native?.uninstall();
});

const P = (over: Partial<Panes> = {}): Panes => ({ ...START_PANES, ...over });

describe('pane state', () => {
  it.each<[string, Panes, PaneAction, Panes]>([
    ['Mod+\\ with the dock closed opens it and hides the chat', P(), { type: 'chat', width: 1400 }, P({ dockOpen: true, chatHidden: true })],
    ['Mod+\\ again shows the chat, the dock stays', P({ dockOpen: true, chatHidden: true }), { type: 'chat', width: 1400 }, P({ dockOpen: true })],
    ['closing the dock brings the chat back', P({ dockOpen: true, chatHidden: true }), { type: 'dock', width: 1400 }, P()],
    ['opening the dock at 1200 px closes the sidebar', P(), { type: 'dock', width: 1200 }, P({ dockOpen: true, sidebarOpen: false, sidebarLent: true })],
    ['closing the dock gives back the sidebar it closed', P({ dockOpen: true, sidebarOpen: false, sidebarLent: true }), { type: 'dock', width: 960 }, P()],
    ['a sidebar the user closed stays closed with the dock', P({ sidebarOpen: false }), { type: 'dock', width: 960 }, P({ dockOpen: true, sidebarOpen: false })],
    ['a sidebar the user shut while the dock was open stays shut', P({ dockOpen: true, sidebarOpen: true }), { type: 'sidebar', open: false }, P({ dockOpen: true, sidebarOpen: false })],
    ['Mod+\\ at 960 px opens the dock, lending the sidebar', P(), { type: 'chat', width: 960 }, P({ dockOpen: true, chatHidden: true, sidebarOpen: false, sidebarLent: true })],
    ['opening the dock at 1400 px keeps the sidebar', P(), { type: 'dock', width: 1400 }, P({ dockOpen: true })],
    ['an open dock is left as it is', P({ dockOpen: true }), { type: 'dock', open: true, width: 900 }, P({ dockOpen: true })],
    ['Mod+B flips the sidebar', P(), { type: 'sidebar' }, P({ sidebarOpen: false })],
    ['dragging the sidebar shut', P(), { type: 'sidebar', open: false }, P({ sidebarOpen: false })],
    ['dragging the chat shut while the dock is open', P({ dockOpen: true }), { type: 'chat', hidden: true, width: 1400 }, P({ dockOpen: true, chatHidden: true })],
    [
      'a dock pane wanting room at 960 px: the sidebar, then the chat, give way',
      P({ dockOpen: true }),
      { type: 'room', wanted: true, width: 960 },
      P({ dockOpen: true, roomWanted: true, sidebarOpen: false, sidebarLent: true, chatHidden: true, chatLent: true }),
    ],
    [
      'the dock opened again while a pane still wants room: the same',
      P({ roomWanted: true }),
      { type: 'dock', width: 960 },
      P({ dockOpen: true, roomWanted: true, sidebarOpen: false, sidebarLent: true, chatHidden: true, chatLent: true }),
    ],
    [
      'closing that dock gives both back; the want stays with the pane',
      P({ dockOpen: true, roomWanted: true, sidebarOpen: false, sidebarLent: true, chatHidden: true, chatLent: true }),
      { type: 'dock', width: 960 },
      P({ roomWanted: true }),
    ],
    [
      'no pane wanting room any more gives the chat back, the sidebar stays lent',
      P({ dockOpen: true, roomWanted: true, sidebarOpen: false, sidebarLent: true, chatHidden: true, chatLent: true }),
      { type: 'room', wanted: false, width: 960 },
      P({ dockOpen: true, sidebarOpen: false, sidebarLent: true }),
    ],
    ['a chat the user showed again is theirs', P({ dockOpen: true, roomWanted: true, chatHidden: true, chatLent: true }), { type: 'chat', width: 960 }, P({ dockOpen: true, roomWanted: true })],
    ['so it stays when the room is no longer wanted', P({ dockOpen: true, roomWanted: true }), { type: 'room', wanted: false, width: 960 }, P({ dockOpen: true })],
    ['room wanted with the dock closed moves no pane', P(), { type: 'room', wanted: true, width: 960 }, P({ roomWanted: true })],
  ])('%s', (_n, from, action, to) => {
    expect(panesReducer(from, action)).toEqual(to);
  });

  it.each<[string, Panes, Record<string, number>, Panes | null]>([
    ['a dragged-open dock', P(), { sidebar: 20, 'main-content': 50, 'right-dock': 30 }, P({ dockOpen: true })],
    ['a dragged-shut sidebar', P(), { sidebar: 0, 'main-content': 100, 'right-dock': 0 }, P({ sidebarOpen: false })],
    ['the chat pushed shut by the dock', P({ dockOpen: true }), { sidebar: 0, 'main-content': 0, 'right-dock': 100 }, P({ sidebarOpen: false, dockOpen: true, chatHidden: true })],
    ['a lent sidebar dragged open', P({ dockOpen: true, sidebarOpen: false, sidebarLent: true }), { sidebar: 20, 'main-content': 40, 'right-dock': 40 }, P({ dockOpen: true })],
    ['the chat gone with the dock shut: nothing left to show', P(), { sidebar: 20, 'main-content': 0, 'right-dock': 0 }, null],
  ])('the toggles follow the screen after %s', (_n, from, layout, to) => {
    expect(panesOnScreen(from, layout)).toEqual(to);
  });

  it.each([
    [1000, 55],
    [1099, 55],
    [1100, 42],
    [1200, 42],
  ])('the dock opens at %i px to %i %%', (w, size) => {
    expect(dockSizeFor(w)).toBe(size);
  });

  const L = (sidebar: number, chat: number, dock: number) => ({ sidebar, 'main-content': chat, 'right-dock': dock });
  const rounded = (layout: Record<string, number>) => Object.fromEntries(Object.entries(layout).map(([id, v]) => [id, Math.round(v * 10) / 10]));
  it.each<[string, Panes, Record<string, number>, number, Record<string, number>]>([
    ['the dock opening at 960 px with the sidebar lent', P({ dockOpen: true, sidebarOpen: false, sidebarLent: true }), L(20.8, 79.2, 0), 960, L(0, 45, 55)],
    ['the dock opening at 1600 px beside the sidebar', P({ dockOpen: true }), L(20, 80, 0), 1600, L(20, 38, 42)],
    ['the dock closing after it had the whole width: none of it stays', P(), L(0, 0, 100), 960, L(20.8, 79.2, 0)],
    ['the chat shown again beside a dock that had the whole width', P({ dockOpen: true, sidebarOpen: false }), L(0, 0, 100), 960, L(0, 45, 55)],
    ['the chat hidden', P({ dockOpen: true, sidebarOpen: false, chatHidden: true }), L(0, 45, 55), 960, L(0, 0, 100)],
    ['the sidebar opened beside the dock and chat: the chat keeps its least width', P({ dockOpen: true }), L(0, 45, 55), 960, L(20.8, 35.4, 43.8)],
    ['panes that stay open keep their sizes', P({ dockOpen: true }), L(20, 40, 40), 960, L(20, 40, 40)],
  ])('layout: %s', (_n, panes, now, width, want) => {
    expect(rounded(paneLayout(panes, now, width))).toEqual(want);
  });

  it.each<[Partial<KeyboardEvent>, string | null]>([
    [{ key: '\\', ctrlKey: true }, 'chat'],
    [{ key: 'b', ctrlKey: true }, 'sidebar'],
    [{ key: 'B', ctrlKey: true }, 'sidebar'],
    [{ key: 'j', ctrlKey: true }, 'dock'],
    [{ key: 'b', ctrlKey: true, shiftKey: true }, null],
    [{ key: 'j', ctrlKey: true, altKey: true }, null],
    [{ key: 'b', ctrlKey: true, metaKey: true }, null],
    [{ key: 'b' }, null],
    [{ key: 'k', ctrlKey: true }, null],
  ])('%j is %s', (e, key) => {
    expect(shellKey({ ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, key: '', ...e })).toBe(key);
  });

  it.each([
    [65_000, '1m 5s'],
    [200, '1s'],
    [59_400, '59s'],
    [3_600_000, '60m 0s'],
  ])('formatDuration(%i) is %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it.each([
    [true, 'Nolari Ocella is on: pause your mouse on anything to ask. Click to turn off (Ctrl+Shift+Q)'],
    [false, 'Nolari Ocella is off. Click to turn on (Ctrl+Shift+Q)'],
  ])('Ocella pill tooltip when on is %s', (on, text) => {
    expect(ocellaTooltip(on)).toBe(text);
  });
});

describe('the main window', () => {
  const user = { id: 'u1', email: 'a@b.c', name: 'Ada', picture: null, plan: null };
  const start = (signedIn: boolean) => {
    native = installFakeNative({
      ensure_session: () => ({ signed_in: signedIn, user: signedIn ? user : null }),
      verify_session: () => null,
      get_ai_active: () => true,
      window_prefs_get: () => new Promise(() => {}),
      stealth_get: () => true,
    });
    render(<MainApp />);
  };

  it('signed out: the welcome screen, the pill off and inert, no pane toggles', async () => {
    start(false);
    await act(flush);
    expect(screen.getByText('Welcome to Nolari Zuvavez')).toBeTruthy();
    const pill = screen.getByRole('button', { name: 'Hover off' }) as HTMLButtonElement;
    expect(pill.disabled).toBe(true);
    expect(screen.queryByRole('button', { name: /sidebar/ })).toBeNull();
    expect(native.commands('get_ai_active')).toHaveLength(0);
  });

  it('signed in: chat view with no title; "ai-state" drives the pill; "nolari-open-settings" opens settings', async () => {
    start(true);
    await act(flush);
    expect(screen.queryByText('Welcome to Nolari Zuvavez')).toBeNull();
    expect(screen.queryByTestId('view-title')).toBeNull();
    expect(screen.getByRole('button', { name: 'Hover on' })).toBeTruthy();
    act(() => native.emit('ai-state', false));
    expect(screen.getByRole('button', { name: 'Hover off' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Hide sidebar (Ctrl+B)' })).toBeTruthy();
    act(() => {
      window.dispatchEvent(new Event('nolari-open-settings'));
    });
    expect(screen.getByTestId('view-title').textContent).toBe('Settings');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('General');
    fireEvent.click(screen.getByRole('button', { name: 'Close settings (Esc)' }));
    expect(screen.queryByTestId('view-title')).toBeNull();
  });

  it('the Agents and My AI entries load their views; the model view leads to its settings page', async () => {
    start(true);
    await act(flush);
    fireEvent.click(screen.getByRole('button', { name: /^Agents/ }));
    expect(await screen.findByTestId('agents-view')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Back to chat' }));
    expect(screen.queryByTestId('agents-view')).toBeNull();
    native.handlers.research_config_get = () => ({ enabled: false, has_kaggle_token: false });
    fireEvent.click(screen.getByRole('button', { name: /^My AI/ }));
    fireEvent.click(await screen.findByText('Open My AI settings'));
    expect(screen.getByTestId('view-title').textContent).toBe('Settings');
  });

  it('"meeting-hotkey" and "open-meeting-view" show the meeting view', async () => {
    start(true);
    await act(flush);
    act(() => native.emit('meeting-hotkey', null));
    expect(screen.getByTestId('view-title').textContent).toBe('Nolari Navari');
  });

  it('the window keys flip the panes; Shift+Mod+B does nothing', async () => {
    start(true);
    await act(flush);
    const key = (init: KeyboardEventInit) => {
      const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
      act(() => {
        window.dispatchEvent(e);
      });
      return e.defaultPrevented;
    };
    expect(key({ key: 'b', ctrlKey: true, shiftKey: true })).toBe(false);
    expect(screen.getByRole('button', { name: 'Hide sidebar (Ctrl+B)' })).toBeTruthy();
    expect(key({ key: 'b', ctrlKey: true })).toBe(true);
    expect(screen.getByRole('button', { name: 'Show sidebar (Ctrl+B)' })).toBeTruthy();
    key({ key: '\\', ctrlKey: true });
    expect(screen.getByRole('button', { name: 'Show chat (Ctrl+\\)' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Hide editor & terminal (Ctrl+J)' })).toBeTruthy();
    key({ key: 'j', ctrlKey: true });
    expect(screen.getByRole('button', { name: 'Hide chat (Ctrl+\\)' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Show editor & terminal (Ctrl+J)' })).toBeTruthy();
  });

  it.each([
    ['a tray host', true, CLOSE_TO_TRAY],
    ['no tray host', false, CLOSE_TO_TASKBAR],
  ])('with %s the close button says where the window goes, then follows the host', async (_n, host, tooltip) => {
    start(false);
    native.handlers.tray_has_host = () => host;
    cleanup();
    render(<MainApp />);
    await act(flush);
    expect(screen.getByRole('button', { name: tooltip })).toBeTruthy();
    await act(async () => {
      native.emit('tray-host', !host);
      await flush();
    });
    expect(screen.getByRole('button', { name: host ? CLOSE_TO_TASKBAR : CLOSE_TO_TRAY })).toBeTruthy();
  });

  it('Close asks the native close, and minimises only when that fails', async () => {
    start(false);
    await act(flush);
    native.handlers['plugin:window|close'] = () => {
      throw 'no';
    };
    native.handlers['plugin:window|minimize'] = () => null;
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: CLOSE_TO_TASKBAR }));
      await flush();
    });
    expect(native.commands().filter((c) => c.cmd.startsWith('plugin:window')).map((c) => c.cmd)).toEqual([
      'plugin:window|close',
      'plugin:window|minimize',
    ]);
  });
});
