// Self-update: one store per main window that checks the signed release feed
// through the framework's updater, downloads and installs on the user's click,
// and restarts the process.
import { useSyncExternalStore } from 'react';
import { getVersion } from '../../platform';
import { check, openUrl, relaunch, type DownloadEvent, type Update } from '../../platform/plugins';
import { installKind, readOnOff, readText, trackEvent, updateFeedVersion, writeOnOff, writeText } from '../../shortcuts';
import type { InstallKind } from '../../shortcuts';

export type UpdatePhase = 'idle' | 'checking' | 'available' | 'uptodate' | 'downloading' | 'installing' | 'restart' | 'error';

export interface UpdateState {
  phase: UpdatePhase;
  version: string | null;
  notes: string | null;
  downloaded: number;
  total: number | null;
  error: string | null;
  errorFrom: 'check' | 'install' | null;
  installKind: InstallKind | null;
  dismissed: string | null;
  autoCheck: boolean;
  manualOnly: boolean;
}

export const UPDATE_AUTO_KEY = 'trovik-update-auto';
export const UPDATE_DISMISSED_KEY = 'trovik-update-dismissed';
export const FIRST_CHECK_MS = 4_000;
export const CHECK_EVERY_MS = 3_600_000;
export const FOCUS_CHECK_AFTER_MS = 600_000;
export const CHECK_TIMEOUT_MS = 30_000;
// The maker's download page, for installs the updater cannot replace.
export const DOWNLOAD_PAGE_URL = import.meta.env.VITE_DOWNLOAD_PAGE_URL || 'https://nolari.app/zuvavez/download';

export function compareVersions(a: string, b: string): number {
  const parts = (v: string) =>
    v
      .replace(/^v/, '')
      .split(/[.+-]/)
      .map((p) => {
        const m = /^\d+/.exec(p);
        return m ? Number(m[0]) : 0;
      });
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d > 0 ? 1 : -1;
  }
  return 0;
}

export function errorText(e: unknown): string {
  const text = e instanceof Error ? e.message : e === undefined || e === null ? '' : String(e);
  return text || 'Unknown error';
}

// Everything the store reaches outside itself.
export interface UpdateDeps {
  check(options: { timeout: number }): Promise<Update | null>;
  installKind(): Promise<InstallKind>;
  feedVersion(): Promise<string>;
  appVersion(): Promise<string>;
  restart(): Promise<void>;
  openUrl(url: string): Promise<void>;
  track(name: string, params: Record<string, unknown>): Promise<void>;
  now(): number;
  window: Pick<Window, 'addEventListener' | 'removeEventListener'>;
}

export const realDeps: UpdateDeps = {
  check: (options) => check(options),
  installKind: () => installKind(),
  feedVersion: () => updateFeedVersion(),
  appVersion: () => getVersion(),
  restart: () => relaunch(),
  openUrl: (url) => openUrl(url),
  track: (name, params) => trackEvent(name, params),
  now: () => Date.now(),
  window,
};

const BUSY: UpdatePhase[] = ['checking', 'downloading', 'installing', 'restart'];

export function createUpdateStore(deps: UpdateDeps = realDeps) {
  let state: UpdateState = {
    phase: 'idle',
    version: null,
    notes: null,
    downloaded: 0,
    total: null,
    error: null,
    errorFrom: null,
    installKind: null,
    dismissed: readText(UPDATE_DISMISSED_KEY),
    autoCheck: readOnOff(UPDATE_AUTO_KEY, true),
    manualOnly: false,
  };
  let held: Update | null = null;
  let lastCheckAt = 0;
  let running = false;
  const listeners = new Set<() => void>();

  const set = (patch: Partial<UpdateState>) => {
    state = { ...state, ...patch };
    for (const l of listeners) l();
  };

  async function checkForUpdate({ manual = false }: { manual?: boolean } = {}): Promise<void> {
    if (BUSY.includes(state.phase)) return;
    set({ phase: 'checking', error: null, errorFrom: null });
    if (state.installKind === null) {
      const kind = await deps.installKind().catch(() => null);
      set({ installKind: kind });
    }
    lastCheckAt = deps.now();
    let found: Update | null;
    try {
      found = await withDeadline(deps.check({ timeout: CHECK_TIMEOUT_MS }), CHECK_TIMEOUT_MS);
    } catch (e) {
      const fallback = await Promise.all([deps.feedVersion(), deps.appVersion()]).catch(() => null);
      if (fallback && compareVersions(fallback[0], fallback[1]) === 1) {
        set({ phase: 'available', version: fallback[0], notes: null, manualOnly: true, error: null, errorFrom: null });
        return;
      }
      if (manual) set({ phase: 'error', error: errorText(e), errorFrom: 'check' });
      else set({ phase: held ? 'available' : 'idle', error: null, errorFrom: null });
      return;
    }
    if (held && held.rid !== found?.rid) held.close().catch(() => {});
    held = found;
    if (found) {
      const notes = found.body?.trim() || null;
      set({ phase: 'available', version: found.version, notes, downloaded: 0, total: null, manualOnly: false });
    } else {
      set({ phase: 'uptodate', version: null, notes: null });
    }
  }

  async function restartApp(): Promise<void> {
    try {
      await deps.restart();
    } catch (e) {
      set({ phase: 'restart', error: `Restart failed: ${errorText(e)}. Quit and reopen Nolari Zuvavez to finish.` });
    }
  }

  async function installUpdate(): Promise<void> {
    if (state.manualOnly) {
      deps.openUrl(DOWNLOAD_PAGE_URL).catch(() => {});
      return;
    }
    if (!held || state.installKind === 'package' || state.phase === 'downloading' || state.phase === 'installing') return;
    const update = held;
    set({ phase: 'downloading', downloaded: 0, total: null, error: null, errorFrom: null });
    deps.track('update_install', { to_version: update.version }).catch(() => {});
    let received = 0;
    const onEvent = (event: DownloadEvent) => {
      if (event.event === 'Started') {
        const length = event.data?.contentLength;
        set({ total: typeof length === 'number' && length > 0 ? length : null });
      } else if (event.event === 'Progress') {
        received += event.data?.chunkLength ?? 0;
        set({ downloaded: received });
      } else if (event.event === 'Finished') {
        set({ phase: 'installing' });
      }
    };
    try {
      await update.downloadAndInstall(onEvent);
    } catch (e) {
      set({ phase: 'error', error: errorText(e), errorFrom: 'install' });
      return;
    }
    set({ phase: 'restart' });
    await restartApp();
  }

  function dismissUpdate(): void {
    if (!state.version) return;
    writeText(UPDATE_DISMISSED_KEY, state.version);
    set({ dismissed: state.version });
  }

  function setAutoCheck(on: boolean): void {
    writeOnOff(UPDATE_AUTO_KEY, on);
    set({ autoCheck: on });
    if (on) void checkForUpdate();
  }

  function startUpdateScheduler(): () => void {
    if (running) return () => {};
    running = true;
    const tick = () => {
      if (state.autoCheck) void checkForUpdate();
    };
    const onFocus = () => {
      if (deps.now() - lastCheckAt > FOCUS_CHECK_AFTER_MS) tick();
    };
    let hourly: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      tick();
      hourly = setInterval(tick, CHECK_EVERY_MS);
    }, FIRST_CHECK_MS);
    deps.window.addEventListener('focus', onFocus);
    return () => {
      deps.window.removeEventListener('focus', onFocus);
      clearTimeout(first);
      if (hourly !== undefined) clearInterval(hourly);
      running = false;
    };
  }

  return {
    get: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    checkForUpdate,
    installUpdate,
    restartApp,
    dismissUpdate,
    setAutoCheck,
    startUpdateScheduler,
  };
}

// The framework's own time-out may not fire on a stalled feed; this one always does.
function withDeadline<T>(promise: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error('Request timed out.')), ms + 1_000);
  });
  return Promise.race([promise, deadline]).finally(() => clearTimeout(timer));
}

export type UpdateStore = ReturnType<typeof createUpdateStore>;

export const updateStore = createUpdateStore();

export function useUpdateState(store: UpdateStore = updateStore): UpdateState {
  return useSyncExternalStore(store.subscribe, store.get);
}

export function isBusy(s: UpdateState): boolean {
  return s.phase === 'downloading' || s.phase === 'installing' || s.phase === 'restart';
}
