// Local storage as the interface keeps its settings: failures never surface,
// an unreadable value gives the caller's default.

export function readText(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

// null removes the key.
export function writeText(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // Storage full or unavailable: the setting lasts for this page only.
  }
}

// "on"/"off" settings: one that is on by default stays on unless it reads "off".
export function readOnOff(key: string, defaultOn: boolean): boolean {
  const value = readText(key);
  return defaultOn ? value !== 'off' : value === 'on';
}

export function writeOnOff(key: string, on: boolean): void {
  writeText(key, on ? 'on' : 'off');
}

export function readJson(key: string): unknown {
  const text = readText(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function writeJson(key: string, value: unknown): void {
  writeText(key, JSON.stringify(value));
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
