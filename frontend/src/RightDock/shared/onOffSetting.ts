// An on/off setting in local storage that every view of the dock follows.
import { useSyncExternalStore } from 'react';
import { readOnOff, writeOnOff } from '../../shortcuts';

export interface OnOffSetting {
  get: () => boolean;
  set: (next: boolean) => void;
  toggle: () => void;
  subscribe: (listener: () => void) => () => void;
}

export function onOffSetting(key: string, defaultOn: boolean): OnOffSetting {
  let on = readOnOff(key, defaultOn);
  const listeners = new Set<() => void>();
  const setting: OnOffSetting = {
    get: () => on,
    set(next) {
      on = next;
      writeOnOff(key, next);
      for (const l of [...listeners]) l();
    },
    toggle: () => setting.set(!on),
    subscribe(l) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
  return setting;
}

export const useOnOff = (setting: OnOffSetting) => useSyncExternalStore(setting.subscribe, setting.get);
