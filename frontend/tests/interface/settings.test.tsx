import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { avatarInitial } from '../../src/main/settings/blocks';
import { groupPages, searchPages, SETTINGS_PAGE_KEY, storedPage } from '../../src/main/settings/pages';
import { SettingsView } from '../../src/main/settings/SettingsView';
import { idleAgents } from '../idleAgents';
import { flush, installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative;
beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  native?.uninstall();
});

const blocks = (query: string) => groupPages(searchPages(query)).map((g) => [g.group, g.pages.map((p) => p.label)]);

describe('search and grouping', () => {
  it.each<[string, unknown[]]>([
    [
      '',
      [
        ['', ['General', 'Appearance', 'Keyboard shortcuts', 'About & updates']],
        ['AI', ['My AI model', 'Agent & safety', 'Memory', 'Skills', 'Tools & MCP']],
        ['Connections', ['Browser link', 'Agent API']],
      ],
    ],
    ['pairing code', [['Connections', ['Browser link']]]],
    ['  PAIRING   Code ', [['Connections', ['Browser link']]]],
    ['tessor', [['', ['Appearance']], ['Connections', ['Browser link']]]],
    ['token', [['AI', ['My AI model']], ['Connections', ['Agent API']]]],
    ['zzz', []],
    [
      'agent',
      [
        ['AI', ['Agent & safety', 'Skills', 'Tools & MCP']],
        ['Connections', ['Browser link', 'Agent API']],
      ],
    ],
    ['about', [['', ['About & updates']], ['AI', ['Memory']]]],
  ])('%j lists %j', (query, expected) => {
    expect(blocks(query)).toEqual(expected);
  });

  it.each<[string | null, string]>([
    [null, 'general'],
    ['about', 'about'],
    ['nope', 'general'],
    ['General', 'general'],
  ])('stored page %j opens %s', (stored, page) => {
    if (stored !== null) localStorage.setItem(SETTINGS_PAGE_KEY, stored);
    expect(storedPage()).toBe(page);
  });

  it.each([
    [{ id: 'g', name: null, email: 'zed@x.io', picture: null, plan: null }, 'Z'],
    [{ id: 'g', name: 'ada', email: 'zed@x.io', picture: null, plan: null }, 'A'],
    [null, 'G'],
  ])('avatar initial of %j is %s', (user, initial) => {
    expect(avatarInitial(user)).toBe(initial);
  });
});

describe('the settings view', () => {
  const open = () => {
    native = installFakeNative({
      window_prefs_get: () => new Promise(() => {}),
      stealth_get: () => true,
      'plugin:app|version': () => '0.2.26',
      install_kind: () => 'appimage',
    });
    const onClose = vi.fn();
    render(<SettingsView user={null} agents={idleAgents()} onClose={onClose} onSignedOut={() => {}} />);
    return { onClose, search: screen.getByRole('textbox', { name: 'Search settings' }) as HTMLInputElement };
  };
  const title = () => screen.getByRole('heading', { level: 1 }).textContent;

  it('the Browser link page is the link card of the agents state, loaded on first use', async () => {
    localStorage.setItem(SETTINGS_PAGE_KEY, 'browser');
    native = installFakeNative({});
    const info = { connected: true, paired: false, port: 47832, pair_code: 'AB12-CD34-EF56', accept_tasks: true, via: null, browsers: 1 };
    const agents = { ...idleAgents(), info: { ...info, port_held_by_other_user: null } };
    const { rerender } = render(<SettingsView user={null} agents={agents} onClose={() => {}} onSignedOut={() => {}} />);
    expect(await screen.findByText('Connected - not paired yet')).toBeTruthy();
    expect(screen.getByText('AB12-CD34-EF56')).toBeTruthy();
    expect(screen.queryByTestId('port-held')).toBeNull();
    // Another user's program on the first port: the extension may be talking to it.
    rerender(<SettingsView user={null} agents={{ ...agents, info: { ...info, port_held_by_other_user: 47821 } }} onClose={() => {}} onSignedOut={() => {}} />);
    expect(screen.getByTestId('port-held').textContent).toBe(
      'Port 47821 is held by a program of another user of this computer: a browser extension that tries it first may be talking to that program instead of Nolari Zuvavez.',
    );
  });

  it('Enter opens the first match in table order, not the first listed', () => {
    const { search } = open();
    fireEvent.change(search, { target: { value: 'about' } });
    fireEvent.keyDown(search, { key: 'Enter' });
    expect(title()).toBe('Memory');
    expect(localStorage.getItem(SETTINGS_PAGE_KEY)).toBe('memory');
  });

  it('Enter with no match does nothing; the list says nothing matches, with no dividers', () => {
    const { search } = open();
    fireEvent.change(search, { target: { value: 'zzz' } });
    fireEvent.keyDown(search, { key: 'Enter' });
    expect(title()).toBe('General');
    expect(screen.getByText('No settings match “zzz”.')).toBeTruthy();
    expect(document.querySelector('[data-divider]')).toBeNull();
  });

  it('Escape in the search clears it and keeps the view; Escape in the page closes it', () => {
    const { search, onClose } = open();
    fireEvent.change(search, { target: { value: 'theme' } });
    fireEvent.keyDown(search, { key: 'Escape' });
    expect(search.value).toBe('');
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(screen.getByRole('heading', { level: 1 }), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('Escape in a text field of a page does not close it', () => {
    const { onClose } = open();
    const input = document.createElement('input');
    screen.getByRole('heading', { level: 1 }).parentElement!.appendChild(input);
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each([
    [{ key: 'f', ctrlKey: true }, true],
    [{ key: 'F', ctrlKey: true }, true],
    [{ key: 'f', ctrlKey: true, shiftKey: true }, false],
    [{ key: 'f', ctrlKey: true, metaKey: true }, false],
    [{ key: 'f' }, false],
  ])('%j focuses the search: %s', (keys, focused) => {
    const { search } = open();
    fireEvent.change(search, { target: { value: 'x' } });
    (document.activeElement as HTMLElement)?.blur?.();
    const e = new KeyboardEvent('keydown', { ...keys, bubbles: true, cancelable: true });
    window.dispatchEvent(e);
    expect(document.activeElement === search).toBe(focused);
    expect(e.defaultPrevented).toBe(focused);
  });

  it('the page list marks the current page; the narrow select lists every page', () => {
    localStorage.setItem(SETTINGS_PAGE_KEY, 'shortcuts');
    open();
    const nav = screen.getByRole('navigation', { name: 'Settings pages' });
    expect(within(nav).getByRole('button', { name: 'Keyboard shortcuts' }).getAttribute('aria-current')).toBe('page');
    const options = within(screen.getByRole('combobox', { name: 'Settings page' })).getAllByRole('option');
    expect(options.map((o) => o.textContent)).toEqual([
      'General',
      'Appearance',
      'Keyboard shortcuts',
      'AI · My AI model',
      'AI · Agent & safety',
      'AI · Memory',
      'AI · Skills',
      'AI · Tools & MCP',
      'Connections · Browser link',
      'Connections · Agent API',
      'About & updates',
    ]);
    fireEvent.click(within(nav).getByTitle('Account'));
    expect(title()).toBe('General');
    expect(within(nav).getByText('Guest')).toBeTruthy();
    expect(within(nav).getByText('Not signed in')).toBeTruthy();
  });

  it('the About page shows the version from the framework', async () => {
    localStorage.setItem(SETTINGS_PAGE_KEY, 'about');
    open();
    await act(flush);
    expect(screen.getAllByText('Version 0.2.26').length).toBeGreaterThan(0);
  });
});
