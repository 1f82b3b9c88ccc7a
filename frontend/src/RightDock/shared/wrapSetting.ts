// One word-wrap switch for every editor and diff of the dock.
import { useSyncExternalStore } from 'react';
import { readOnOff, writeOnOff } from '../../shortcuts';

const KEY = 'trovik-editor-wrap';
let on = readOnOff(KEY, false);
const listeners = new Set<() => void>();

export const wrapSetting = {
  get: () => on,
  set(next: boolean) {
    on = next;
    writeOnOff(KEY, next);
    for (const l of [...listeners]) l();
  },
  toggle() {
    wrapSetting.set(!on);
  },
  subscribe(l: () => void) {
    listeners.add(l);
    return () => listeners.delete(l);
  },
};

export const useWrap = () => useSyncExternalStore(wrapSetting.subscribe, wrapSetting.get);
