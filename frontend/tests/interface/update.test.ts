import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DownloadEvent, Update } from '../../src/platform/plugins';
import { fakeUpdateDeps } from './updateDeps';
import {
  compareVersions,
  createUpdateStore,
  DOWNLOAD_PAGE_URL,
  errorText,
  UPDATE_AUTO_KEY,
  UPDATE_DISMISSED_KEY,
  type UpdateDeps,
} from '../../src/main/update/updateStore';

function fakeUpdate(version: string, body = '', rid = 1, install?: (on: (e: DownloadEvent) => void) => Promise<void>) {
  return {
    rid,
    version,
    body,
    currentVersion: '0.2.26',
    date: null,
    rawJson: {},
    close: vi.fn(async () => {}),
    download: vi.fn(),
    install: vi.fn(),
    downloadAndInstall: vi.fn(install ?? (async () => {})),
  } as unknown as Update & { close: ReturnType<typeof vi.fn>; downloadAndInstall: ReturnType<typeof vi.fn> };
}

function deps(over: Partial<UpdateDeps> = {}) {
  const target = new EventTarget();
  const d = fakeUpdateDeps(over, target);
  return { d, focus: () => target.dispatchEvent(new Event('focus')) };
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-02-01T10:00:00Z'));
});
afterEach(() => vi.useRealTimers());

describe('compareVersions and errorText', () => {
  it.each([
    ['v0.2.27', '0.2.26', 1],
    ['0.2.26', '0.2.27', -1],
    ['1.0.0-beta', '1.0.0', 0],
    ['1.0', '1.0.0', 0],
    ['0.10.0', '0.9.9', 1],
    ['0.2.26+build.5', '0.2.26', 1],
    ['x.1', '0.1', 0],
    ['2', '10', -1],
  ])('%s vs %s gives %i', (a, b, out) => {
    expect(compareVersions(a, b)).toBe(out);
  });

  it.each<[unknown, string]>([
    [new Error('boom'), 'boom'],
    ['native text', 'native text'],
    ['', 'Unknown error'],
    [new Error(''), 'Unknown error'],
    [undefined, 'Unknown error'],
  ])('errorText(%j) is %j', (e, text) => {
    expect(errorText(e)).toBe(text);
  });
});

describe('scheduler', () => {
  it('checks 4 s after start, then hourly', async () => {
    const { d } = deps();
    const store = createUpdateStore(d);
    const stop = store.startUpdateScheduler();
    await vi.advanceTimersByTimeAsync(3_999);
    expect(d.check).toHaveBeenCalledTimes(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(d.check).toHaveBeenCalledTimes(1);
    expect(d.check).toHaveBeenCalledWith({ timeout: 30_000 });
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(d.check).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(d.check).toHaveBeenCalledTimes(3);
    stop();
    await vi.advanceTimersByTimeAsync(3_600_000 * 3);
    expect(d.check).toHaveBeenCalledTimes(3);
  });

  it.each([
    [11 * 60_000, 2],
    [5 * 60_000, 1],
  ])('focusing the window %i ms after the last check gives %i checks', async (after, count) => {
    const { d, focus } = deps();
    const store = createUpdateStore(d);
    const stop = store.startUpdateScheduler();
    await vi.advanceTimersByTimeAsync(4_000);
    await vi.advanceTimersByTimeAsync(after);
    focus();
    await vi.advanceTimersByTimeAsync(0);
    expect(d.check).toHaveBeenCalledTimes(count);
    stop();
  });

  it('a focus within the first 4 s checks too: nothing has been checked yet', async () => {
    const { d, focus } = deps();
    const store = createUpdateStore(d);
    const stop = store.startUpdateScheduler();
    await vi.advanceTimersByTimeAsync(1_000);
    focus();
    await vi.advanceTimersByTimeAsync(0);
    expect(d.check).toHaveBeenCalledTimes(1);
    stop();
  });

  it('a second start does not run a second scheduler', async () => {
    const { d } = deps();
    const store = createUpdateStore(d);
    const stop = store.startUpdateScheduler();
    const stop2 = store.startUpdateScheduler();
    stop2();
    await vi.advanceTimersByTimeAsync(4_000);
    expect(d.check).toHaveBeenCalledTimes(1);
    stop();
  });

  it.each<[string | null, boolean]>([
    ['off', false],
    ['on', true],
    [null, true],
    ['junk', true],
  ])('"trovik-update-auto" %j: automatic checks %s', async (stored, on) => {
    if (stored !== null) localStorage.setItem(UPDATE_AUTO_KEY, stored);
    const { d } = deps();
    const store = createUpdateStore(d);
    expect(store.get().autoCheck).toBe(on);
    const stop = store.startUpdateScheduler();
    await vi.advanceTimersByTimeAsync(4_000);
    expect(d.check).toHaveBeenCalledTimes(on ? 1 : 0);
    stop();
  });

  it('turning the switch off stores "off" and mutes the timer; on stores "on" and checks at once', async () => {
    const { d } = deps();
    const store = createUpdateStore(d);
    const stop = store.startUpdateScheduler();
    store.setAutoCheck(false);
    expect(localStorage.getItem(UPDATE_AUTO_KEY)).toBe('off');
    await vi.advanceTimersByTimeAsync(4_000 + 3_600_000);
    expect(d.check).not.toHaveBeenCalled();
    store.setAutoCheck(true);
    expect(localStorage.getItem(UPDATE_AUTO_KEY)).toBe('on');
    await vi.advanceTimersByTimeAsync(0);
    expect(d.check).toHaveBeenCalledTimes(1);
    stop();
  });
});

describe('checking', () => {
  it.each([
    ['an update', () => fakeUpdate('0.2.27', '  notes \n'), { phase: 'available', version: '0.2.27', notes: 'notes', manualOnly: false }],
    ['an update with blank notes', () => fakeUpdate('0.2.27', ' \n '), { phase: 'available', version: '0.2.27', notes: null }],
    ['no update', () => null, { phase: 'uptodate', version: null, notes: null }],
  ])('%s', async (_name, answer, expected) => {
    const { d } = deps({ check: vi.fn(async () => answer()) });
    const store = createUpdateStore(d);
    await store.checkForUpdate({ manual: true });
    expect(store.get()).toMatchObject(expected);
    expect(store.get().installKind).toBe('appimage');
  });

  it.each<[string, Partial<UpdateDeps>, boolean, object]>([
    [
      'feed newer: offered for download by hand',
      { feedVersion: vi.fn(async () => '0.2.27') },
      false,
      { phase: 'available', version: '0.2.27', manualOnly: true, error: null },
    ],
    ['feed same, manual: the error', {}, true, { phase: 'error', error: 'no release for linux', errorFrom: 'check' }],
    ['feed same, automatic: quiet idle', {}, false, { phase: 'idle', error: null, errorFrom: null }],
    [
      'feed unreachable, manual: the error',
      { feedVersion: vi.fn(async () => Promise.reject('Release feed has no version')) },
      true,
      { phase: 'error', error: 'no release for linux' },
    ],
  ])('a failed check, %s', async (_name, over, manual, expected) => {
    const { d } = deps({ check: vi.fn(async () => Promise.reject('no release for linux')), ...over });
    const store = createUpdateStore(d);
    await store.checkForUpdate({ manual });
    expect(store.get()).toMatchObject(expected);
  });

  it('a failed automatic check keeps an earlier offer', async () => {
    const check = vi.fn<UpdateDeps['check']>(async () => fakeUpdate('0.2.27'));
    const { d } = deps({ check });
    const store = createUpdateStore(d);
    await store.checkForUpdate();
    check.mockImplementation(async () => Promise.reject('offline'));
    await store.checkForUpdate();
    expect(store.get()).toMatchObject({ phase: 'available', version: '0.2.27', error: null });
  });

  it('a check that never answers ends after the time-out', async () => {
    const { d } = deps({ check: vi.fn(() => new Promise<Update | null>(() => {})) });
    const store = createUpdateStore(d);
    const done = store.checkForUpdate({ manual: true });
    await vi.advanceTimersByTimeAsync(32_000);
    await done;
    expect(store.get()).toMatchObject({ phase: 'error', errorFrom: 'check', error: 'Request timed out.' });
  });

  it('releases the update it held when a different one replaces it', async () => {
    const first = fakeUpdate('0.2.27', '', 1);
    const second = fakeUpdate('0.2.28', '', 2);
    const check = vi.fn<UpdateDeps['check']>().mockResolvedValueOnce(first).mockResolvedValueOnce(second);
    const { d } = deps({ check });
    const store = createUpdateStore(d);
    await store.checkForUpdate();
    await store.checkForUpdate();
    expect(first.close).toHaveBeenCalledTimes(1);
    expect(second.close).not.toHaveBeenCalled();
  });

  it('ignores a check while one runs', async () => {
    let answer!: (u: Update | null) => void;
    const check = vi.fn(() => new Promise<Update | null>((r) => (answer = r)));
    const { d } = deps({ check });
    const store = createUpdateStore(d);
    const one = store.checkForUpdate();
    await vi.advanceTimersByTimeAsync(0);
    await store.checkForUpdate({ manual: true });
    answer(null);
    await one;
    expect(check).toHaveBeenCalledTimes(1);
  });
});

describe('installing', () => {
  it('shows progress, installs, then restarts', async () => {
    const seen: string[] = [];
    const update = fakeUpdate('0.2.27', '', 3, async (on) => {
      on({ event: 'Started', data: { contentLength: 1000 } });
      on({ event: 'Progress', data: { chunkLength: 370 } });
      seen.push(`${store.get().phase} ${store.get().downloaded}/${store.get().total}`);
      on({ event: 'Progress', data: { chunkLength: 630 } });
      on({ event: 'Finished' });
      seen.push(store.get().phase);
    });
    const { d } = deps({ check: vi.fn(async () => update) });
    const store = createUpdateStore(d);
    await store.checkForUpdate();
    await store.installUpdate();
    expect(seen).toEqual(['downloading 370/1000', 'installing']);
    expect(d.track).toHaveBeenCalledWith('update_install', { to_version: '0.2.27' });
    expect(d.restart).toHaveBeenCalledTimes(1);
    expect(store.get().phase).toBe('restart');
  });

  it('a failed restart says so and offers to try again', async () => {
    const { d } = deps({ check: vi.fn(async () => fakeUpdate('0.2.27')), restart: vi.fn(async () => Promise.reject('could not restart: gone')) });
    const store = createUpdateStore(d);
    await store.checkForUpdate();
    await store.installUpdate();
    expect(store.get()).toMatchObject({
      phase: 'restart',
      error: 'Restart failed: could not restart: gone. Quit and reopen Nolari Zuvavez to finish.',
    });
  });

  it('a failed download ends in an install error', async () => {
    const update = fakeUpdate('0.2.27', '', 1, async () => Promise.reject('Refusing to install the update: bad signature'));
    const { d } = deps({ check: vi.fn(async () => update) });
    const store = createUpdateStore(d);
    await store.checkForUpdate();
    await store.installUpdate();
    expect(store.get()).toMatchObject({ phase: 'error', errorFrom: 'install', error: 'Refusing to install the update: bad signature' });
    expect(d.restart).not.toHaveBeenCalled();
  });

  it.each<[string, Partial<UpdateDeps>]>([
    ['a package installation', { installKind: vi.fn(async () => 'package' as const) }],
    ['no update held', { check: vi.fn(async () => null) }],
  ])('does nothing for %s', async (_name, over) => {
    const update = fakeUpdate('0.2.27');
    const { d } = deps({ check: vi.fn(async () => update), ...over });
    const store = createUpdateStore(d);
    await store.checkForUpdate();
    await store.installUpdate();
    expect(update.downloadAndInstall).not.toHaveBeenCalled();
    expect(d.openUrl).not.toHaveBeenCalled();
  });

  it('an offer from the feed opens the download page instead', async () => {
    const { d } = deps({ check: vi.fn(async () => Promise.reject('x')), feedVersion: vi.fn(async () => '0.3.0') });
    const store = createUpdateStore(d);
    await store.checkForUpdate();
    await store.installUpdate();
    expect(d.openUrl).toHaveBeenCalledWith(DOWNLOAD_PAGE_URL);
    expect(store.get().phase).toBe('available');
  });

  it('a second click while downloading starts nothing', async () => {
    let finish!: () => void;
    const update = fakeUpdate('0.2.27', '', 1, () => new Promise<void>((r) => (finish = r)));
    const { d } = deps({ check: vi.fn(async () => update) });
    const store = createUpdateStore(d);
    await store.checkForUpdate();
    const one = store.installUpdate();
    await store.installUpdate();
    await store.checkForUpdate({ manual: true });
    finish();
    await one;
    expect(update.downloadAndInstall).toHaveBeenCalledTimes(1);
    expect(d.check).toHaveBeenCalledTimes(1);
  });
});

describe('dismissal', () => {
  it('remembers the dismissed version across stores', async () => {
    const { d } = deps({ check: vi.fn(async () => fakeUpdate('0.2.27')) });
    const store = createUpdateStore(d);
    store.dismissUpdate();
    expect(localStorage.getItem(UPDATE_DISMISSED_KEY)).toBeNull();
    await store.checkForUpdate();
    store.dismissUpdate();
    expect(localStorage.getItem(UPDATE_DISMISSED_KEY)).toBe('0.2.27');
    expect(createUpdateStore(d).get().dismissed).toBe('0.2.27');
  });
});
