// The update store's outside world for tests: every dependency a spy, no update offered.
import { vi } from 'vitest';
import type { Update } from '../../src/platform/plugins';
import type { UpdateDeps } from '../../src/main/update/updateStore';

export function fakeUpdateDeps(over: Partial<UpdateDeps> = {}, window: EventTarget = new EventTarget()) {
  return {
    check: vi.fn(async () => null as Update | null),
    installKind: vi.fn(async () => 'appimage' as const),
    feedVersion: vi.fn(async () => '0.2.26'),
    appVersion: vi.fn(async () => '0.2.26'),
    restart: vi.fn(async () => {}),
    openUrl: vi.fn(async () => {}),
    track: vi.fn(async () => {}),
    now: () => Date.now(),
    window: window as unknown as Window,
    ...over,
  };
}
