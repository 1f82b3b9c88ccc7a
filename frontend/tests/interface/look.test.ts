import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFrameFollower } from '../../src/main/look/frame';
import { createThemeStore, parseThemePref, THEME_KEY } from '../../src/ui/theme';
import { createWindowLookStore, normalizeWindowLook, WINDOW_LOOK_KEY } from '../../src/main/look/windowLook';
import {
  COPILOT_OPACITY_KEY,
  OCELLA_LOOK_KEY,
  readCopilotLook,
  readOcellaLook,
  writeCopilotLook,
  writeOcellaLook,
} from '../../src/main/settings/floatingLooks';
import { readOnOff } from '../../src/shortcuts';
import { flush, installFakeNative, type FakeNative } from '../fakeNative';

// A desktop colour-scheme query the test can flip.
function fakeDesktop(light: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: light,
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  };
  window.matchMedia = vi.fn(() => query as unknown as MediaQueryList);
  return {
    set(lightNow: boolean) {
      query.matches = lightNow;
      for (const l of listeners) l();
    },
  };
}

let native: FakeNative;
let root: HTMLElement;
beforeEach(() => {
  localStorage.clear();
  root = document.createElement('html');
});
afterEach(() => native?.uninstall());

describe('stored values give their defaults when unreadable', () => {
  it.each([
    [null, 'dark'],
    ['light', 'light'],
    ['system', 'system'],
    ['dark', 'dark'],
    ['Light', 'dark'],
    ['', 'dark'],
  ])('theme %j reads as %s', (value, pref) => {
    expect(parseThemePref(value)).toBe(pref);
  });

  it.each<[unknown, object]>([
    [{ opacity: 12.6, zoom: 2 }, { opacity: 40, blur: true, zoom: 1, accent: 'nolari' }],
    [{ opacity: 84.4, blur: false, zoom: 1.25, accent: 'teal' }, { opacity: 84, blur: false, zoom: 1.25, accent: 'teal' }],
    [{ opacity: 250, blur: 0, accent: 'green' }, { opacity: 100, blur: true, zoom: 1, accent: 'nolari' }],
    [{ opacity: '80' }, { opacity: 100, blur: true, zoom: 1, accent: 'nolari' }],
    [[1, 2], { opacity: 100, blur: true, zoom: 1, accent: 'nolari' }],
    ['text', { opacity: 100, blur: true, zoom: 1, accent: 'nolari' }],
    [null, { opacity: 100, blur: true, zoom: 1, accent: 'nolari' }],
  ])('window look %j reads as %j', (stored, look) => {
    expect(normalizeWindowLook(stored)).toEqual(look);
  });

  it.each<[string | null, boolean, boolean]>([
    [null, true, true],
    ['off', true, false],
    ['on', true, true],
    ['garbage', true, true],
    [null, false, false],
    ['on', false, true],
    ['yes', false, false],
  ])('on/off value %j with default %s reads as %s', (value, def, out) => {
    if (value !== null) localStorage.setItem('trovik-x', value);
    expect(readOnOff('trovik-x', def)).toBe(out);
  });

  it.each<[string | null, object]>([
    [null, { opacity: 72, shine: true, halo: true, blur: true }],
    ['not json', { opacity: 72, shine: true, halo: true, blur: true }],
    ['"text"', { opacity: 72, shine: true, halo: true, blur: true }],
    ['{"alpha":0}', { opacity: 72, shine: true, halo: true, blur: true }],
    ['{"alpha":5}', { opacity: 10, shine: true, halo: true, blur: true }],
    ['{"alpha":250,"halo":false}', { opacity: 100, shine: true, halo: false, blur: true }],
    ['{"alpha":55.6,"shine":false,"blur":false}', { opacity: 56, shine: false, halo: true, blur: false }],
  ])('Ocella look %j', (stored, look) => {
    if (stored !== null) localStorage.setItem(OCELLA_LOOK_KEY, stored);
    expect(readOcellaLook()).toEqual(look);
  });

  it.each<[string | null, number]>([
    ['0.4', 40],
    ['0', 72],
    [null, 72],
    ['abc', 72],
    ['0.05', 10],
    ['3', 100],
  ])('Navari bar opacity %j reads as %i', (stored, opacity) => {
    if (stored !== null) localStorage.setItem(COPILOT_OPACITY_KEY, stored);
    expect(readCopilotLook().opacity).toBe(opacity);
  });

  it('floating looks are written whole and read back', () => {
    writeOcellaLook({ opacity: 40, shine: false, halo: true, blur: false });
    expect(JSON.parse(localStorage.getItem(OCELLA_LOOK_KEY)!)).toEqual({ alpha: 40, shine: false, halo: true, blur: false });
    writeCopilotLook({ opacity: 72, shine: true, halo: false, blur: true });
    expect(localStorage.getItem(COPILOT_OPACITY_KEY)).toBe('0.72');
    expect(localStorage.getItem('trovik-copilot-halo')).toBe('off');
    expect(readCopilotLook()).toEqual({ opacity: 72, shine: true, halo: false, blur: true });
  });
});

describe('theme store', () => {
  it('starts dark when nothing is stored, also on a light desktop', () => {
    fakeDesktop(true);
    const store = createThemeStore(root);
    store.start();
    expect(root.getAttribute('data-theme')).toBe('dark');
  });

  it('"system" follows the desktop at once, and the frame follower tells the native side', async () => {
    native = installFakeNative({ window_frame: () => true });
    const desktop = fakeDesktop(true);
    localStorage.setItem(THEME_KEY, 'system');
    const store = createThemeStore(root);
    store.start();
    const stop = startFrameFollower(root);
    await flush();
    expect(root.getAttribute('data-theme')).toBe('light');
    expect(native.argsOf('window_frame')).toEqual([{ dark: false }]);
    expect(root.hasAttribute('data-native-frame')).toBe(true);
    desktop.set(false);
    expect(root.getAttribute('data-theme')).toBe('dark');
    await flush();
    expect(native.argsOf('window_frame')).toEqual([{ dark: false }, { dark: true }]);
    stop();
  });

  it.each([
    [false, 'a false answer'],
    [null, 'a failure'],
  ])('the native frame mark goes with %s', async (answer, _name) => {
    native = installFakeNative(answer === null ? {} : { window_frame: () => answer });
    root.setAttribute('data-native-frame', '');
    const stop = startFrameFollower(root);
    await flush();
    expect(root.hasAttribute('data-native-frame')).toBe(false);
    stop();
  });

  it.each<[string, boolean, string]>([
    ['system', false, 'light'],
    ['system', true, 'dark'],
    ['dark', true, 'light'],
    ['light', false, 'dark'],
  ])('toggleTheme from %s (desktop light %s) stores %s', (pref, light, stored) => {
    fakeDesktop(light);
    localStorage.setItem(THEME_KEY, pref);
    const store = createThemeStore(root);
    store.start();
    store.toggleTheme();
    expect(localStorage.getItem(THEME_KEY)).toBe(stored);
    expect(root.getAttribute('data-theme')).toBe(stored);
  });

  it('a fixed preference ignores the desktop', () => {
    const desktop = fakeDesktop(false);
    const store = createThemeStore(root);
    store.start();
    store.setThemePref('dark');
    desktop.set(true);
    expect(root.getAttribute('data-theme')).toBe('dark');
  });
});

describe('window look store', () => {
  it('applies the look to the root element and the zoom', async () => {
    native = installFakeNative({ glass_set: () => ({ supported: false }) });
    localStorage.setItem(WINDOW_LOOK_KEY, JSON.stringify({ opacity: 62, accent: 'rose', zoom: 1.1 }));
    const store = createWindowLookStore(root);
    store.start();
    await flush();
    expect(root.style.getPropertyValue('--win-a')).toBe('0.62');
    expect(root.hasAttribute('data-win-glass')).toBe(true);
    expect(root.getAttribute('data-accent')).toBe('rose');
    expect(native.zoom).toEqual([1.1]);
    store.update({ opacity: 100, accent: 'nolari' });
    expect(root.hasAttribute('data-win-glass')).toBe(false);
    expect(root.hasAttribute('data-accent')).toBe(false);
    expect(JSON.parse(localStorage.getItem(WINDOW_LOOK_KEY)!)).toEqual({ opacity: 100, blur: true, zoom: 1.1, accent: 'nolari' });
    store.stop();
  });

  it('calls glass_set only when the wish for blur changes', async () => {
    native = installFakeNative({ glass_set: () => ({ supported: true }) });
    const store = createWindowLookStore(root);
    store.start();
    await flush();
    store.update({ opacity: 80 });
    await flush();
    store.update({ opacity: 60 });
    store.update({ accent: 'teal' });
    await flush();
    expect(native.argsOf('glass_set')).toEqual([
      { blur: false, rects: [] },
      { blur: true, rects: [] },
    ]);
    expect(store.get().blurSupported).toBe(true);
    store.update({ blur: false });
    await flush();
    expect(native.argsOf('glass_set').at(-1)).toEqual({ blur: false, rects: [] });
    store.stop();
  });

  it('a failed glass_set leaves blur unsupported, silently', async () => {
    native = installFakeNative();
    const store = createWindowLookStore(root);
    store.start();
    store.update({ opacity: 70 });
    await flush();
    expect(store.get().blurSupported).toBe(false);
    store.stop();
  });

  it('follows a change made in another window', () => {
    native = installFakeNative({ glass_set: () => ({ supported: false }) });
    const store = createWindowLookStore(root);
    store.start();
    localStorage.setItem(WINDOW_LOOK_KEY, JSON.stringify({ accent: 'amber' }));
    window.dispatchEvent(new StorageEvent('storage', { key: WINDOW_LOOK_KEY }));
    expect(root.getAttribute('data-accent')).toBe('amber');
    expect(store.get().look.accent).toBe('amber');
    store.stop();
  });
});
