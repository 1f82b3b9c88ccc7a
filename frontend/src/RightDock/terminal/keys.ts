// The keys a terminal takes before the shell sees them (Linux and Windows:
// Mod is Ctrl; Ctrl+C alone always reaches the shell on Linux).
import { IS_MAC, isModKey, PLATFORM } from '../../shortcuts';
import type { PanelShortcut } from './types';

export type KeyAction = { shortcut: PanelShortcut } | { act: 'find' | 'copy' | 'paste' | 'clear' } | null;

export function terminalKey(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>, hasSelection: boolean, mac = IS_MAC, platform = PLATFORM): KeyAction {
  const mod = isModKey(e, mac);
  const key = e.key.toLowerCase();
  if (mod && e.shiftKey) {
    if (key === 'f') return { act: 'find' };
    if (key === 't') return { shortcut: 'new' };
    if (key === 'w') return { shortcut: 'close' };
    if (key === 'd') return { shortcut: 'split' };
    if (key === 'c') return hasSelection ? { act: 'copy' } : null;
    if (key === 'v') return { act: 'paste' };
  }
  if (e.ctrlKey && !e.shiftKey && !e.altKey && (e.key === 'PageUp' || e.key === 'PageDown')) return { shortcut: e.key === 'PageUp' ? 'prev' : 'next' };
  if (mod && !e.shiftKey && (key === '=' || key === '+')) return { shortcut: 'zoomIn' };
  if (mod && !e.shiftKey && key === '-') return { shortcut: 'zoomOut' };
  if (mod && !e.shiftKey && key === '0') return { shortcut: 'zoomReset' };
  if (mac && e.metaKey && !e.shiftKey) {
    if (key === 'c') return hasSelection ? { act: 'copy' } : null;
    if (key === 'v') return { act: 'paste' };
    if (key === 'k') return { act: 'clear' };
  }
  if (platform === 'windows' && e.ctrlKey && !e.shiftKey && !e.altKey) {
    if (key === 'c' && hasSelection) return { act: 'copy' };
    if (key === 'v') return { act: 'paste' };
  }
  return null;
}
