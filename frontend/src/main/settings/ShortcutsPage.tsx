// The Keyboard shortcuts page: the system-wide keys and the in-window ones.
import { useEffect, useState } from 'react';
import { cx, DEFAULT_SHORTCUTS, PLATFORM, SHORTCUT_IDS, shortcutsList } from '../../shortcuts';
import type { Platform, ShortcutEntry } from '../../shortcuts';
import { ShortcutKeys } from '../../ui/controls';
import { Card } from './blocks';

export const inAppShortcuts: { combo: string; label: string }[] = [
  { combo: 'Mod+N', label: 'New chat' },
  { combo: 'Mod+K', label: 'Search chats' },
  { combo: 'Mod+B', label: 'Show / hide the sidebar' },
  { combo: 'Mod+J', label: 'Show / hide the editor and terminal' },
  { combo: 'Mod+\\', label: 'Hide / show the chat (full-width editor)' },
  { combo: 'Mod+P', label: 'Go to file (in the editor)' },
  { combo: 'Mod+S', label: 'Save the file (in the editor)' },
  { combo: 'Mod+Shift+E', label: "Show / hide the editor's file tree" },
  { combo: 'Mod+Enter', label: 'Navari bar: Assist with what was just said' },
];

// What the page shows of a shortcut: the native list, or this page's own until it arrives.
type ShownShortcut = Omit<ShortcutEntry, 'display'>;

export function fallbackShortcuts(platform: Platform = PLATFORM): ShownShortcut[] {
  return SHORTCUT_IDS.map((id) => ({ id, label: id, combo: DEFAULT_SHORTCUTS[id][platform], available: true, error: null }));
}

const PLATFORM_NAMES: Record<Platform, string> = { mac: 'macOS', windows: 'Windows', linux: 'Linux' };

export function platformLine(platform: Platform = PLATFORM): string {
  const note =
    platform === 'mac'
      ? 'Nolari uses Control+Option (⌃⌥) for its system-wide keys, because the ⌘⇧ versions belong to macOS and your apps (⇧⌘Q logs out, ⇧⌘S is Save As).'
      : 'System-wide keys work in every app, even while Nolari Zuvavez is in the tray.';
  return `Shown for ${PLATFORM_NAMES[platform]}. ${note}`;
}

function Block({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <div className="flex flex-col gap-2">
      <h3 className="text-[12px] font-semibold uppercase tracking-wide text-muted">{title}</h3>
      <Card className="divide-y divide-[var(--mx-border-soft)]">{children}</Card>
    </div>
  );
}

export function ShortcutsPage() {
  const [entries, setEntries] = useState<ShownShortcut[]>(fallbackShortcuts);

  useEffect(() => {
    let alive = true;
    shortcutsList().then(
      (list) => {
        if (alive && Array.isArray(list)) setEntries(list);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  return (
    <div className="flex flex-col gap-6">
      <p className="text-[12px] text-muted">{platformLine()}</p>
      <Block title="Anywhere on your computer">
        {entries.map((s) => (
          <div key={s.id} data-shortcut={s.id} className="flex items-center gap-4 px-4 py-2.5">
            <div className="min-w-0 flex-1">
              <div className="text-[13px] text-primary">{s.label}</div>
              {!s.available && (
                <div className="text-[12px] text-warning" title={s.error ?? undefined}>
                  Another app already uses this combination, so it does nothing here. Close that app's shortcut, then restart
                  Nolari Zuvavez.
                </div>
              )}
            </div>
            <ShortcutKeys combo={s.combo} className={cx(!s.available && 'opacity-50')} />
          </div>
        ))}
      </Block>
      <Block title="Inside Nolari Zuvavez">
        {inAppShortcuts.map((s) => (
          <div key={s.combo} className="flex items-center gap-4 px-4 py-2.5">
            <div className="min-w-0 flex-1 text-[13px] text-primary">{s.label}</div>
            <ShortcutKeys combo={s.combo} />
          </div>
        ))}
      </Block>
    </div>
  );
}
