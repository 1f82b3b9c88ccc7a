import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Update } from '../../src/platform/plugins';
import { fakeUpdateDeps } from './updateDeps';
import { createUpdateStore, type UpdateDeps, type UpdateState } from '../../src/main/update/updateStore';
import { progressText, toastVisible, UpdatesPanel, UpdateToast } from '../../src/main/update/UpdateViews';

const base: UpdateState = {
  phase: 'available',
  version: '0.2.27',
  notes: null,
  downloaded: 0,
  total: null,
  error: null,
  errorFrom: null,
  installKind: 'appimage',
  dismissed: null,
  autoCheck: true,
  manualOnly: false,
};

function storeWith(over: Partial<UpdateDeps> = {}) {
  const update = { rid: 1, version: '0.2.27', body: '## Fixes', close: async () => {}, downloadAndInstall: async () => {} };
  return createUpdateStore(fakeUpdateDeps({ check: vi.fn(async () => update as unknown as Update), ...over }));
}

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe('progress and toast rules', () => {
  it.each<[Partial<UpdateState>, string]>([
    [{ phase: 'downloading', downloaded: 370, total: 1000 }, 'Downloading… 37%'],
    [{ phase: 'downloading', downloaded: 2000, total: 1000 }, 'Downloading… 100%'],
    [{ phase: 'downloading', downloaded: 3_774_874, total: null }, 'Downloading… 3.6 MB'],
    [{ phase: 'installing', downloaded: 1000, total: 1000 }, "Installing… Nolari Zuvavez restarts when it's done."],
  ])('%j reads %s', (s, text) => {
    expect(progressText({ ...base, ...s })).toBe(text);
  });

  it.each<[Partial<UpdateState>, boolean]>([
    [{}, true],
    [{ dismissed: '0.2.27' }, false],
    [{ dismissed: '0.2.26' }, true],
    [{ phase: 'downloading', dismissed: '0.2.27' }, true],
    [{ phase: 'restart', dismissed: '0.2.27' }, true],
    [{ phase: 'error', errorFrom: 'install', dismissed: '0.2.27' }, true],
    [{ phase: 'error', errorFrom: 'check' }, false],
    [{ phase: 'uptodate', version: null }, false],
    [{ phase: 'checking' }, false],
  ])('toast for %j: %s', (s, visible) => {
    expect(toastVisible({ ...base, ...s })).toBe(visible);
  });
});

describe('the toast and the About panel', () => {
  it('offers the update, and after "Not now" only the panel still does', async () => {
    const store = storeWith();
    render(
      <>
        <UpdateToast store={store} />
        <UpdatesPanel appVersion="0.2.26" store={store} />
      </>,
    );
    await act(() => store.checkForUpdate());
    expect(screen.getByRole('status').textContent).toContain('Nolari Zuvavez v0.2.27 is available');
    expect(screen.getAllByRole('button', { name: 'Update & restart' })).toHaveLength(2);
    expect(screen.getByText('Version 0.2.27 is available.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Not now' }));
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getAllByRole('button', { name: 'Update & restart' })).toHaveLength(1);
    fireEvent.click(screen.getAllByRole('button', { name: "What's new" })[0]);
    expect(screen.getByRole('dialog', { name: "What's new in v0.2.27" }).textContent).toContain('## Fixes');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a package installation gets the package sentence, not an install button', async () => {
    const store = storeWith({ installKind: vi.fn(async () => 'package' as const) });
    render(<UpdateToast store={store} />);
    await act(() => store.checkForUpdate());
    expect(screen.getByRole('status').textContent).toContain(
      'This copy was installed from a .deb/.rpm package - update it with your package manager or download it from the website.',
    );
    expect(screen.queryByRole('button', { name: 'Update & restart' })).toBeNull();
  });

  it('a failed manual check shows its text with the website link', async () => {
    const store = storeWith({ check: vi.fn(async () => Promise.reject('no release for linux-x86_64')) });
    render(<UpdatesPanel appVersion="0.2.26" store={store} />);
    await act(() => store.checkForUpdate({ manual: true }));
    expect(screen.getByText(/Couldn't check for updates: no release for linux-x86_64/)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Download from the website' })).toBeTruthy();
  });

  it('the automatic-check switch writes the setting', async () => {
    const store = storeWith();
    render(<UpdatesPanel appVersion="0.2.26" store={store} />);
    fireEvent.click(screen.getByRole('switch', { name: 'Automatically check for updates' }));
    expect(localStorage.getItem('trovik-update-auto')).toBe('off');
    expect(screen.getByRole('switch', { name: 'Automatically check for updates' }).getAttribute('aria-checked')).toBe('false');
  });
});
