// Default global shortcuts per platform and how key combinations are shown.

export type Platform = 'mac' | 'windows' | 'linux';

export function detectPlatform(userAgent: string | undefined = globalThis.navigator?.userAgent): Platform {
  if (!userAgent) return 'linux';
  if (/Mac|iPhone|iPad/.test(userAgent)) return 'mac';
  if (userAgent.includes('Windows')) return 'windows';
  return 'linux';
}

export const PLATFORM: Platform = detectPlatform();
export const IS_MAC = PLATFORM === 'mac';

export type ShortcutId = 'ask' | 'ocella' | 'capture' | 'suggest' | 'navari' | 'scrivo' | 'move';

export const DEFAULT_SHORTCUTS: Record<ShortcutId, Record<Platform, string>> = {
  ask: { windows: 'Ctrl+Shift+Space', mac: 'Cmd+Shift+Space', linux: 'Ctrl+Shift+Space' },
  ocella: { windows: 'Ctrl+Shift+Q', mac: 'Ctrl+Alt+Q', linux: 'Ctrl+Shift+Q' },
  capture: { windows: 'Ctrl+Shift+S', mac: 'Ctrl+Alt+S', linux: 'Ctrl+Shift+S' },
  suggest: { windows: 'Ctrl+Shift+Enter', mac: 'Ctrl+Alt+Enter', linux: 'Ctrl+Shift+Enter' },
  navari: { windows: 'Ctrl+Shift+\\', mac: 'Ctrl+Alt+\\', linux: 'Ctrl+Shift+\\' },
  scrivo: { windows: 'Ctrl+Alt+G', mac: 'Ctrl+Alt+G', linux: 'Ctrl+Alt+G' },
  move: { windows: 'Ctrl+Alt+Arrows', mac: 'Ctrl+Alt+Arrows', linux: 'Ctrl+Alt+Shift+Arrows' },
};

export const SHORTCUT_IDS = Object.keys(DEFAULT_SHORTCUTS) as ShortcutId[];

export const MAC_MODIFIER_SYMBOLS: ReadonlyArray<readonly [string, string]> = [
  ['Ctrl', '⌃'],
  ['Alt', '⌥'],
  ['Shift', '⇧'],
  ['Cmd', '⌘'],
];

const MODIFIER_ORDER = ['Ctrl', 'Alt', 'Shift', 'Cmd'];

export function defaultShortcut(id: ShortcutId, platform: Platform = PLATFORM): string {
  return DEFAULT_SHORTCUTS[id][platform];
}

export function formatDefaultShortcut(id: ShortcutId, platform: Platform = PLATFORM): string {
  return formatCombo(defaultShortcut(id, platform), platform === 'mac');
}

export function splitCombo(text: string, mac: boolean = IS_MAC): string[] {
  return text.split('+').map((part) => (part === 'Mod' ? (mac ? 'Cmd' : 'Ctrl') : part));
}

export function keyLabel(key: string, mac: boolean): string {
  if (key === 'Arrows') return 'Arrow keys';
  if (mac && key === 'Enter') return '↩';
  if (mac && key === 'Backspace') return '⌫';
  if (key === 'Esc') return mac ? 'esc' : 'Esc';
  return key;
}

export function comboParts(text: string, mac: boolean = IS_MAC): string[] {
  const parts = splitCombo(text, mac);
  const key = parts[parts.length - 1] ?? '';
  const modifiers = parts.slice(0, -1);
  const shown = mac
    ? MAC_MODIFIER_SYMBOLS.filter(([name]) => modifiers.includes(name)).map(([, symbol]) => symbol)
    : MODIFIER_ORDER.filter((name) => modifiers.includes(name)).map((name) => (name === 'Cmd' ? 'Win' : name));
  return [...shown, keyLabel(key, mac)];
}

export function formatCombo(text: string, mac: boolean = IS_MAC): string {
  const parts = comboParts(text, mac);
  if (!mac) return parts.join('+');
  const key = parts[parts.length - 1];
  const symbols = parts.slice(0, -1).join('');
  const gap = symbols && key.length > 1 && key !== '↩' ? ' ' : '';
  return symbols + gap + key;
}

export function isModKey(event: Pick<KeyboardEvent, 'ctrlKey' | 'metaKey'>, mac: boolean = IS_MAC): boolean {
  return mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
}
