// The light/dark/system preference, kept in local storage and applied as
// data-theme on the root element.
import { useSyncExternalStore } from 'react';
import { readText, writeText } from '../shortcuts';

export type ThemePref = 'light' | 'dark' | 'system';
export type Theme = 'light' | 'dark';

export const THEME_KEY = 'trovik-theme';

export function parseThemePref(value: string | null): ThemePref {
  return value === 'light' || value === 'system' || value === 'dark' ? value : 'dark';
}

export function resolveTheme(pref: ThemePref, prefersLight: boolean): Theme {
  if (pref === 'system') return prefersLight ? 'light' : 'dark';
  return pref;
}

const LIGHT_QUERY = '(prefers-color-scheme: light)';

function lightQuery(): MediaQueryList | null {
  try {
    return typeof window.matchMedia === 'function' ? window.matchMedia(LIGHT_QUERY) : null;
  } catch {
    return null;
  }
}

export interface ThemeSnapshot {
  theme: Theme;
  themePref: ThemePref;
}

export function createThemeStore(root: HTMLElement = document.documentElement) {
  let snapshot: ThemeSnapshot = { theme: 'dark', themePref: parseThemePref(readText(THEME_KEY)) };
  const listeners = new Set<() => void>();
  let query: MediaQueryList | null = null;

  const apply = () => {
    const theme = resolveTheme(snapshot.themePref, query?.matches ?? lightQuery()?.matches ?? false);
    root.setAttribute('data-theme', theme);
    if (theme !== snapshot.theme) snapshot = { ...snapshot, theme };
    for (const l of listeners) l();
  };

  // While the preference is "system" the desktop's scheme is followed live.
  const onDesktopChange = () => {
    if (snapshot.themePref === 'system') apply();
  };

  return {
    start() {
      query = lightQuery();
      query?.addEventListener?.('change', onDesktopChange);
      apply();
    },
    get: () => snapshot,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    setThemePref(pref: ThemePref) {
      writeText(THEME_KEY, pref);
      snapshot = { ...snapshot, themePref: pref };
      apply();
    },
    toggleTheme() {
      this.setThemePref(snapshot.theme === 'dark' ? 'light' : 'dark');
    },
  };
}

export type ThemeStore = ReturnType<typeof createThemeStore>;

export const themeStore = createThemeStore();

export function useTheme() {
  const snap = useSyncExternalStore(themeStore.subscribe, themeStore.get);
  return {
    theme: snap.theme,
    themePref: snap.themePref,
    setThemePref: (pref: ThemePref) => themeStore.setThemePref(pref),
    toggleTheme: () => themeStore.toggleTheme(),
  };
}
