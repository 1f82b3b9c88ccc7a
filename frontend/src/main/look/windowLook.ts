// Opacity, blur, zoom and accent of the main window, kept as JSON in local
// storage and applied to the root element, the native glass and the zoom.
import { useSyncExternalStore } from 'react';
import { getCurrentWebview } from '../../platform';
import { glassSet, isPlainObject, readJson, writeJson } from '../../shortcuts';

export type Accent = 'nolari' | 'teal' | 'violet' | 'amber' | 'rose';
export type Zoom = 0.9 | 1 | 1.1 | 1.25;

export interface WindowLook {
  opacity: number;
  blur: boolean;
  zoom: Zoom;
  accent: Accent;
}

export const WINDOW_LOOK_KEY = 'trovik-window-look';
export const DEFAULT_WINDOW_LOOK: WindowLook = { opacity: 100, blur: true, zoom: 1, accent: 'nolari' };
export const ZOOMS: Zoom[] = [0.9, 1, 1.1, 1.25];
export const ACCENTS: { id: Accent; label: string; swatch: string }[] = [
  { id: 'nolari', label: 'Nolari blue', swatch: '#8fb3dc' },
  { id: 'teal', label: 'Teal', swatch: '#5ec4b6' },
  { id: 'violet', label: 'Violet', swatch: '#a99cf0' },
  { id: 'amber', label: 'Amber', swatch: '#e7b15f' },
  { id: 'rose', label: 'Rose', swatch: '#ec8fa6' },
];

export function clampOpacity(value: unknown): number {
  const n = typeof value === 'number' ? value : Number.NaN;
  if (!Number.isFinite(n)) return 100;
  return Math.min(100, Math.max(40, Math.round(n)));
}

export function normalizeWindowLook(value: unknown): WindowLook {
  if (!isPlainObject(value)) return { ...DEFAULT_WINDOW_LOOK };
  return {
    opacity: clampOpacity(value.opacity),
    blur: value.blur !== false,
    zoom: ZOOMS.includes(value.zoom as Zoom) ? (value.zoom as Zoom) : 1,
    accent: ACCENTS.some((a) => a.id === value.accent) ? (value.accent as Accent) : 'nolari',
  };
}

export function readWindowLook(): WindowLook {
  return normalizeWindowLook(readJson(WINDOW_LOOK_KEY));
}

interface GlassAnswer {
  supported?: boolean;
}

export interface WindowLookSnapshot {
  look: WindowLook;
  blurSupported: boolean;
}

export function createWindowLookStore(root: HTMLElement = document.documentElement) {
  let snapshot: WindowLookSnapshot = { look: readWindowLook(), blurSupported: false };
  let lastBlurSent: boolean | undefined;
  const listeners = new Set<() => void>();
  const notify = () => {
    for (const l of listeners) l();
  };

  const apply = (look: WindowLook) => {
    snapshot = { ...snapshot, look };
    root.style.setProperty('--win-a', String(look.opacity / 100));
    if (look.opacity < 100) root.setAttribute('data-win-glass', '');
    else root.removeAttribute('data-win-glass');
    if (look.accent === 'nolari') root.removeAttribute('data-accent');
    else root.setAttribute('data-accent', look.accent);

    const wantBlur = look.opacity < 100 && look.blur;
    if (wantBlur !== lastBlurSent) {
      lastBlurSent = wantBlur;
      let pending: Promise<GlassAnswer>;
      try {
        pending = glassSet(wantBlur, []);
      } catch (e) {
        pending = Promise.reject(e);
      }
      pending.then(
        (answer) => {
          snapshot = { ...snapshot, blurSupported: answer?.supported === true };
          notify();
        },
        () => {
          snapshot = { ...snapshot, blurSupported: false };
          notify();
        },
      );
    }
    try {
      getCurrentWebview()
        .setZoom(look.zoom)
        .catch(() => {});
    } catch {
      // Outside the app there is no webview to zoom.
    }
    notify();
  };

  const onStorage = (e: StorageEvent) => {
    if (e.key === WINDOW_LOOK_KEY) apply(readWindowLook());
  };

  return {
    start() {
      apply(readWindowLook());
      window.addEventListener('storage', onStorage);
    },
    stop() {
      window.removeEventListener('storage', onStorage);
    },
    get: () => snapshot,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    update(partial: Partial<WindowLook>) {
      const look = { ...snapshot.look, ...partial };
      writeJson(WINDOW_LOOK_KEY, look);
      apply(look);
    },
  };
}

export type WindowLookStore = ReturnType<typeof createWindowLookStore>;

export const windowLookStore = createWindowLookStore();

export function useWindowLook() {
  const snap = useSyncExternalStore(windowLookStore.subscribe, windowLookStore.get);
  return { look: snap.look, blurSupported: snap.blurSupported, update: windowLookStore.update };
}
