import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { ABOUT_NOTE_TASKBAR, ABOUT_NOTE_TRAY, AboutPage } from '../../src/main/settings/AboutPage';
import { installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative;
afterEach(() => {
  cleanup();
  native?.uninstall();
});

describe('About page', () => {
  it.each([
    ['a tray host', true, ABOUT_NOTE_TRAY, ABOUT_NOTE_TASKBAR],
    ['no tray host', false, ABOUT_NOTE_TASKBAR, ABOUT_NOTE_TRAY],
  ])('with %s the note says where the ✕ button sends the window, then follows the host', async (_n, host, first, then) => {
    native = installFakeNative({ tray_has_host: () => host, get_version: () => '1.2.3' });
    render(<AboutPage />);
    expect(await screen.findByText(first)).toBeTruthy();
    await act(async () => {
      native.emit('tray-host', !host);
    });
    expect(screen.getByText(then)).toBeTruthy();
  });
});
