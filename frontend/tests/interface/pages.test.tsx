import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppearancePage, blurHint } from '../../src/main/settings/AppearancePage';
import { AccountSection, ZuvavezSection } from '../../src/main/settings/GeneralPage';
import { fallbackShortcuts, platformLine, ShortcutsPage } from '../../src/main/settings/ShortcutsPage';
import { windowLookStore } from '../../src/main/look/windowLook';
import { flush, installFakeNative, type FakeNative } from '../fakeNative';

const stored = {
  hide_from_taskbar: false,
  start_in_background: true,
  hide_from_screen_share: true,
  share_usage_stats: true,
  working_banner: 'always',
  banner_pos: [40, 12],
  ocella_on: true,
};

let native: FakeNative;
beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  native?.uninstall();
});

const sw = (name: string) => screen.getByRole('switch', { name }) as HTMLButtonElement;
const checked = (name: string) => sw(name).getAttribute('aria-checked') === 'true';
const banner = () =>
  within(screen.getByRole('radiogroup', { name: 'Working banner' }))
    .getAllByRole('radio')
    .find((r) => r.getAttribute('aria-checked') === 'true')?.textContent;

describe('General page: the Zuvavez section', () => {
  it('shows the defaults, dimmed and disabled, until the record arrives; nothing can be saved before', async () => {
    let answer!: (v: unknown) => void;
    native = installFakeNative({ window_prefs_get: () => new Promise((r) => (answer = r)), stealth_get: () => false, window_prefs_set: (a) => a.prefs });
    render(<ZuvavezSection />);
    await act(flush);
    expect([checked('Show in taskbar'), checked('Start in the background'), checked('Share anonymous usage statistics')]).toEqual([true, false, true]);
    expect(banner()).toContain('Auto');
    for (const name of ['Show in taskbar', 'Start in the background', 'Share anonymous usage statistics']) expect(sw(name).disabled).toBe(true);
    fireEvent.click(sw('Start in the background'));
    fireEvent.click(screen.getByRole('radio', { name: /Never/ }));
    expect(native.commands('window_prefs_set')).toHaveLength(0);
    // The screen-share row follows its own command, not the record.
    expect(sw('Hide from screen share').disabled).toBe(false);
    expect(checked('Hide from screen share')).toBe(false);
    await act(async () => {
      answer(stored);
      await flush();
    });
    expect(sw('Start in the background').disabled).toBe(false);
    expect(checked('Start in the background')).toBe(true);
    expect(banner()).toContain('Always');
  });

  it('a failed load keeps the controls disabled and shows its text; a "window-prefs" event then enables them', async () => {
    native = installFakeNative({
      window_prefs_get: () => {
        throw 'Command window_prefs_get not found';
      },
      stealth_get: () => true,
      window_prefs_set: (a) => a.prefs,
    });
    render(<ZuvavezSection />);
    await act(flush);
    expect(screen.getByText('Command window_prefs_get not found')).toBeTruthy();
    expect(sw('Show in taskbar').disabled).toBe(true);
    act(() => native.emit('window-prefs', { ...stored, hide_from_taskbar: true }));
    expect(screen.queryByText('Command window_prefs_get not found')).toBeNull();
    expect(sw('Show in taskbar').disabled).toBe(false);
    expect(checked('Show in taskbar')).toBe(false);
  });

  it.each<[string, () => void, Record<string, unknown>]>([
    ['turning "Show in taskbar" off', () => fireEvent.click(sw('Show in taskbar')), { hide_from_taskbar: true }],
    ['turning "Start in the background" off', () => fireEvent.click(sw('Start in the background')), { start_in_background: false }],
    ['choosing "Never"', () => fireEvent.click(screen.getByRole('radio', { name: /Never/ })), { working_banner: 'never' }],
    ['turning statistics off', () => fireEvent.click(sw('Share anonymous usage statistics')), { share_usage_stats: false }],
    [
      'clicking the row of a switch anywhere',
      () => fireEvent.click(screen.getByText('Start with no window. With no tray icon on this desktop, start Nolari Zuvavez again to open this window.')),
      { start_in_background: false },
    ],
  ])('%s saves the whole record as last received', async (_name, act_, change) => {
    native = installFakeNative({ window_prefs_get: () => stored, stealth_get: () => true, window_prefs_set: (a) => a.prefs });
    render(<ZuvavezSection />);
    await act(flush);
    await act(async () => {
      act_();
      await flush();
    });
    expect(native.argsOf('window_prefs_set')).toEqual([{ prefs: { ...stored, ...change } }]);
  });

  it('a failed save shows the native text under the card and rolls the switch back; the next save clears it', async () => {
    let fail = true;
    native = installFakeNative({
      window_prefs_get: () => stored,
      stealth_get: () => true,
      window_prefs_set: (a) => {
        if (fail) throw 'Failed to save window preferences: Permission denied';
        return a.prefs;
      },
    });
    render(<ZuvavezSection />);
    await act(flush);
    await act(async () => {
      fireEvent.click(sw('Start in the background'));
      await flush();
    });
    expect(screen.getByText('Failed to save window preferences: Permission denied')).toBeTruthy();
    expect(checked('Start in the background')).toBe(true);
    fail = false;
    await act(async () => {
      fireEvent.click(sw('Start in the background'));
      await flush();
    });
    expect(screen.queryByText(/Failed to save/)).toBeNull();
    expect(checked('Start in the background')).toBe(false);
  });

  it('"Hide from screen share" goes through stealth_set only; the events that follow update the rows', async () => {
    native = installFakeNative({ window_prefs_get: () => stored, stealth_get: () => true, stealth_set: (a) => a.enabled });
    render(<ZuvavezSection />);
    await act(flush);
    await act(async () => {
      fireEvent.click(sw('Hide from screen share'));
      await flush();
    });
    expect(native.argsOf('stealth_set')).toEqual([{ enabled: false }]);
    expect(native.commands('window_prefs_set')).toHaveLength(0);
    expect(checked('Hide from screen share')).toBe(false);
    // A change from the tray: both events arrive.
    act(() => {
      native.emit('stealth-changed', true);
      native.emit('window-prefs', { ...stored, hide_from_taskbar: true, hide_from_screen_share: true });
    });
    expect(checked('Hide from screen share')).toBe(true);
    expect(checked('Show in taskbar')).toBe(false);
  });

  it('a failed stealth_set leaves the switch and shows why', async () => {
    native = installFakeNative({
      window_prefs_get: () => stored,
      stealth_get: () => true,
      stealth_set: () => {
        throw 'nope';
      },
    });
    render(<ZuvavezSection />);
    await act(flush);
    await act(async () => {
      fireEvent.click(sw('Hide from screen share'));
      await flush();
    });
    expect(checked('Hide from screen share')).toBe(true);
    expect(screen.getByText('nope')).toBeTruthy();
  });

  it.each<[Record<string, unknown>, string, boolean]>([
    [{ ...stored, working_banner: undefined, share_usage_stats: undefined }, 'Auto', true],
    [{ ...stored, working_banner: 'never', share_usage_stats: false }, 'Never', false],
  ])('record %j marks %s, statistics %s', async (record, mark, stats) => {
    native = installFakeNative({ window_prefs_get: () => record, stealth_get: () => true });
    render(<ZuvavezSection />);
    await act(flush);
    expect(banner()).toContain(mark);
    expect(checked('Share anonymous usage statistics')).toBe(stats);
  });

  it('the subscriptions are released on unmount', async () => {
    native = installFakeNative({ window_prefs_get: () => stored, stealth_get: () => true });
    const { unmount } = render(<ZuvavezSection />);
    await act(flush);
    expect([native.listening('window-prefs'), native.listening('stealth-changed')]).toEqual([1, 1]);
    unmount();
    await act(flush);
    expect([native.listening('window-prefs'), native.listening('stealth-changed')]).toEqual([0, 0]);
  });
});

describe('General page: the account', () => {
  it.each<[unknown, string, string]>([
    [{ id: 'u', name: 'Ada', email: 'ada@x.io', picture: null, plan: null }, 'Ada', 'ada@x.io'],
    [{ id: 'u', name: null, email: 'ada@x.io', picture: null, plan: null }, 'ada@x.io', 'ada@x.io'],
    [null, 'Guest', 'Not signed in with Google'],
  ])('%j shows %s / %s', (user, first, second) => {
    native = installFakeNative();
    render(<AccountSection user={user as never} onSignedOut={() => {}} />);
    expect(screen.getAllByText(first).length).toBeGreaterThan(0);
    expect(screen.getAllByText(second).length).toBeGreaterThan(0);
  });

  it.each([
    [true, 1],
    [false, 0],
  ])('Sign out succeeding %s calls onSignedOut %i time(s)', async (ok, times) => {
    native = installFakeNative({
      sign_out: () => {
        if (!ok) throw 'Network error: x';
        return null;
      },
    });
    const onSignedOut = vi.fn();
    render(<AccountSection user={null} onSignedOut={onSignedOut} />);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: /Sign out/ }));
      await flush();
    });
    expect(onSignedOut).toHaveBeenCalledTimes(times);
  });
});

describe('Keyboard shortcuts page', () => {
  it('lists what shortcuts_list returns, warning only on the unavailable one', async () => {
    native = installFakeNative({
      shortcuts_list: () => [
        { id: 'ask', label: 'Nolari Ocella: ask at cursor (anywhere)', combo: 'Ctrl+Shift+Space', display: 'x', available: true, error: null },
        { id: 'scrivo', label: 'Nolari Scrivo: check the text you are writing', combo: 'Ctrl+Alt+G', display: 'x', available: false, error: 'BadAccess' },
      ],
    });
    render(<ShortcutsPage />);
    await act(flush);
    const ask = document.querySelector('[data-shortcut="ask"]')!;
    const scrivo = document.querySelector('[data-shortcut="scrivo"]')!;
    expect(ask.textContent).toContain('Nolari Ocella: ask at cursor (anywhere)');
    expect(ask.textContent).not.toContain('Another app');
    expect(ask.textContent).toContain('CtrlShiftSpace');
    const warning = within(scrivo as HTMLElement).getByText(/Another app already uses this combination/);
    expect(warning.getAttribute('title')).toBe('BadAccess');
    expect(document.querySelectorAll('[data-shortcut]')).toHaveLength(2);
    expect(screen.getByText('Inside Nolari Zuvavez')).toBeTruthy();
    expect(screen.getByText('Hide / show the chat (full-width editor)')).toBeTruthy();
  });

  it('a failed list leaves the fallback: every id, available, with this platform\'s keys', async () => {
    native = installFakeNative();
    render(<ShortcutsPage />);
    await act(flush);
    expect([...document.querySelectorAll('[data-shortcut]')].map((e) => e.getAttribute('data-shortcut'))).toEqual([
      'ask',
      'ocella',
      'capture',
      'suggest',
      'navari',
      'scrivo',
      'move',
    ]);
    expect(screen.queryByText(/Another app/)).toBeNull();
  });

  it.each([
    ['linux', 'Shown for Linux. System-wide keys work in every app, even while Nolari Zuvavez is in the tray.'],
    ['windows', 'Shown for Windows. System-wide keys work in every app, even while Nolari Zuvavez is in the tray.'],
    ['mac', 'Shown for macOS. Nolari uses Control+Option (⌃⌥) for its system-wide keys, because the ⌘⇧ versions belong to macOS and your apps (⇧⌘Q logs out, ⇧⌘S is Save As).'],
  ] as const)('platform line on %s', (platform, line) => {
    expect(platformLine(platform)).toBe(line);
  });

  it.each([
    ['mac', 'ocella', 'Ctrl+Alt+Q'],
    ['linux', 'move', 'Ctrl+Alt+Shift+Arrows'],
  ] as const)('fallback on %s: %s is %s', (platform, id, combo) => {
    expect(fallbackShortcuts(platform).find((s) => s.id === id)).toEqual({ id, label: id, combo, available: true, error: null });
  });
});

describe('Appearance page', () => {
  it.each<[boolean, number, string]>([
    [false, 62, 'Needs Windows. Here the window is tinted, not frosted.'],
    [true, 100, 'Used when the window is see-through (Glass or Clear).'],
    [true, 84, 'Frosts the apps behind the window, like real glass.'],
  ])('blur hint (supported %s, opacity %i)', (supported, opacity, hint) => {
    expect(blurHint(supported, opacity)).toBe(hint);
  });

  const marked = (group: string) =>
    within(screen.getByRole('radiogroup', { name: group }))
      .queryAllByRole('radio')
      .filter((r) => r.getAttribute('aria-checked') === 'true')
      .map((r) => r.textContent || r.getAttribute('aria-label'));

  it('window styles mark only an exact opacity; on Linux the blur switch stays off while the stored flag flips', async () => {
    native = installFakeNative({ glass_set: () => ({ supported: false }) });
    windowLookStore.update({ opacity: 84, blur: false });
    render(<AppearancePage />);
    await act(flush);
    expect(marked('Window style')).toEqual(['Glass']);
    fireEvent.change(screen.getByRole('slider', { name: 'Window opacity' }), { target: { value: '85' } });
    expect(marked('Window style')).toEqual([]);
    fireEvent.change(screen.getByRole('slider', { name: 'Window opacity' }), { target: { value: '40' } });
    expect(screen.getByText('40%')).toBeTruthy();
    fireEvent.click(sw("Blur what's behind"));
    await act(flush);
    expect(JSON.parse(localStorage.getItem('trovik-window-look')!).blur).toBe(true);
    expect(checked("Blur what's behind")).toBe(false);
    fireEvent.click(screen.getByRole('radio', { name: 'Violet' }));
    expect(document.documentElement.getAttribute('data-accent')).toBe('violet');
    fireEvent.click(screen.getByRole('radio', { name: '125%' }));
    expect(native.zoom.at(-1)).toBe(1.25);
  });

  it('the theme cards set the preference', () => {
    native = installFakeNative({ glass_set: () => ({ supported: false }) });
    render(<AppearancePage />);
    fireEvent.click(screen.getByRole('radio', { name: /Light/ }));
    expect(localStorage.getItem('trovik-theme')).toBe('light');
    expect(marked('Theme')).toEqual(['Light']);
  });

  it('floating looks write their keys at once and follow a change made in another window', () => {
    native = installFakeNative({ glass_set: () => ({ supported: false }) });
    localStorage.setItem('trovik-copilot-opacity', '0.4');
    render(<AppearancePage />);
    expect(marked('Navari bar look style')).toEqual(['Clear']);
    expect(marked('Nolari Ocella look style')).toEqual(['Glass']);
    fireEvent.click(within(screen.getByRole('radiogroup', { name: 'Nolari Ocella look style' })).getByRole('radio', { name: 'Solid' }));
    expect(JSON.parse(localStorage.getItem('trovik-ocella-look')!)).toEqual({ alpha: 100, shine: true, halo: true, blur: true });
    localStorage.setItem('trovik-ocella-look', JSON.stringify({ alpha: 100, halo: false }));
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'trovik-ocella-look' }));
    });
    const halos = screen.getAllByRole('switch', { name: 'Readable text when see-through' });
    expect(halos.map((h) => h.getAttribute('aria-checked'))).toEqual(['false', 'true']);
    fireEvent.click(halos[1]);
    expect(localStorage.getItem('trovik-copilot-halo')).toBe('off');
    expect(localStorage.getItem('trovik-copilot-opacity')).toBe('0.4');
  });
});
