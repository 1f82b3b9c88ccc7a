// The Terminal tab: terminal tabs, each a shell in a pseudo-terminal.
import { ChevronDown, Columns2, Loader2, MoreHorizontal, Play, Plus, Search, Sparkles, SquareTerminal, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { cx, formatCombo, IS_MAC, ptyBusy, readText, writeText } from '../../shortcuts';
import { IconButton } from '../../ui/controls';
import { PopoverMenu } from '../../ui/PopoverMenu';
import { onTerminalRun } from '../../ui/markdown/dockChannel';
import { shellCatalogue } from './catalogue';
import { kindColour } from './palette';
import { projectScripts, type ProjectScript } from './scripts';
import { clampFont, runText, storedFont, tabLabel } from './terminalText';
import { TerminalView } from './TerminalView';
import { useTerminalTabs } from './useTerminalTabs';
import type { PanelShortcut, ShellCatalogue } from './types';

const FONT_KEY = 'trovik-term-font';
const SHELL_KEY = 'trovik-term-shell';

export function TerminalPanel({ cwd, visible, onAskAI }: { cwd: string | null; visible: boolean; onAskAI: (text: string, label: string) => void }) {
  const [catalogue, setCatalogue] = useState<ShellCatalogue | null>(null);
  const [fontSize, setFontSizeState] = useState(() => storedFont(readText(FONT_KEY)));
  const [defaultShellId, setDefaultShellId] = useState<string | null>(() => readText(SHELL_KEY));
  const [busy, setBusy] = useState<Record<string, boolean>>({});
  const [pendingClose, setPendingClose] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [scripts, setScripts] = useState<ProjectScript[]>([]);
  const pendingTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  const defaultShell = useCallback(() => {
    const shells = catalogue?.shells ?? [];
    return (shells.find((s) => s.id === defaultShellId) ?? shells[0])?.id ?? null;
  }, [catalogue, defaultShellId]);
  const t = useTerminalTabs(catalogue, defaultShell);

  useEffect(() => {
    let alive = true;
    void shellCatalogue().then((c) => alive && setCatalogue(c));
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    if (catalogue && t.tabs.length === 0) t.add(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [catalogue]);

  const setFontSize = (n: number) => {
    const v = clampFont(n);
    setFontSizeState(v);
    writeText(FONT_KEY, String(v));
  };

  const activeHandle = () => (t.active ? t.handles.current.get(t.active) : undefined);

  // Commands wait in the channel until there is a terminal to take them.
  useEffect(() => {
    if (!t.active) return;
    return onTerminalRun((text) => {
      const h = activeHandle();
      h?.write(runText(text));
      h?.focus();
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [t.active]);

  // Busy polling, only while the panel is shown.
  const ids = t.tabs.map((x) => x.id).join(',');
  useEffect(() => {
    if (!visible || !ids) return;
    let alive = true;
    let last = '';
    const poll = () =>
      ptyBusy(ids.split(',')).then(
        (answer) => {
          const json = JSON.stringify(answer ?? {});
          if (alive && json !== last) {
            last = json;
            setBusy(answer ?? {});
          }
        },
        () => {},
      );
    void poll();
    const timer = setInterval(poll, 1500);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [visible, ids]);

  // Tabs in sight never keep their marks.
  useEffect(() => {
    if (!visible) return;
    for (const id of [t.active, t.split]) if (id) t.patch(id, { unread: false, bell: false });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [visible, t.active, t.split]);

  useEffect(() => {
    let alive = true;
    if (!cwd) setScripts([]);
    else void projectScripts(cwd).then((s) => alive && setScripts(s));
    return () => {
      alive = false;
    };
  }, [cwd]);

  const isBusy = (id: string) => busy[id] === true && !t.tabs.find((x) => x.id === id)?.exited;

  const pressClose = (id: string) => {
    if (!isBusy(id) || pendingClose === id) {
      clearTimeout(pendingTimer.current);
      setPendingClose(null);
      t.close(id);
      return;
    }
    setPendingClose(id);
    clearTimeout(pendingTimer.current);
    pendingTimer.current = setTimeout(() => setPendingClose(null), 3000);
  };

  const toggleSplit = () => (t.split ? t.setSplit(null) : t.add(null, true));

  const onShortcut = (name: PanelShortcut, id: string) => {
    if (name === 'new') t.add(null);
    else if (name === 'close') t.close(id);
    else if (name === 'split') toggleSplit();
    else if (name === 'next') t.cycle(1);
    else if (name === 'prev') t.cycle(-1);
    else if (name === 'zoomIn') setFontSize(fontSize + 1);
    else if (name === 'zoomOut') setFontSize(fontSize - 1);
    else setFontSize(13);
  };

  const ask = () => {
    const h = activeHandle();
    if (!h) return;
    const selection = h.selection().trim();
    const text = selection || h.recentText(150);
    if (!text.trim()) return;
    const tab = t.tabs.find((x) => x.id === t.active);
    onAskAI(text, `${selection ? 'Terminal selection' : 'Terminal output'} (${tab?.label ?? 'terminal'}, cwd ${cwd ?? '?'})`);
  };

  const shells = catalogue?.shells ?? [];
  const pair = [t.active, t.split !== t.active ? t.split : null].filter((x): x is string => !!x);

  return (
    <div className="flex h-full flex-col" data-testid="terminal-panel">
      <div className="flex h-9 shrink-0 items-stretch border-b border-default bg-secondary">
        <div role="tablist" aria-label="Terminals" className="flex min-w-0 flex-1 overflow-x-auto">
          {t.tabs.map((tab) => {
            const running = isBusy(tab.id);
            const inView = visible && pair.includes(tab.id);
            return (
              <div
                key={tab.id}
                role="tab"
                aria-selected={tab.id === t.active}
                title={tabLabel(tab.label, running, tab.exited, tab.exitCode)}
                onClick={() => t.select(tab.id)}
                onDoubleClick={() => setRenaming(tab.id)}
                onMouseDown={(e) => {
                  if (e.button === 1) {
                    e.preventDefault();
                    pressClose(tab.id);
                  }
                }}
                data-testid="terminal-tab"
                className={cx(
                  'group flex shrink-0 cursor-pointer items-center gap-1.5 border-r border-default px-2.5 text-[12px]',
                  tab.id === t.active ? 'bg-primary text-primary' : tab.id === t.split ? 'bg-primary/50 text-primary' : 'text-secondary hover:bg-hover',
                )}
              >
                {running ? (
                  <Loader2 size={12} aria-hidden className="animate-spin text-accent" />
                ) : (
                  <SquareTerminal size={12} aria-hidden style={{ color: tab.exited ? 'var(--mx-danger)' : kindColour(tab.kind) }} />
                )}
                {(tab.unread || tab.bell) && !inView && <span className={cx('h-1.5 w-1.5 rounded-full', tab.bell ? 'bg-warning' : 'bg-accent')} data-testid="tab-mark" />}
                {renaming === tab.id ? (
                  <input
                    autoFocus
                    defaultValue={tab.label}
                    placeholder="Tab name"
                    aria-label="Tab name"
                    className="h-5 w-[110px] rounded border border-default bg-primary px-1 text-[12px]"
                    onBlur={(e) => {
                      const name = e.currentTarget.value.trim();
                      if (name && renaming === tab.id) t.patch(tab.id, { label: name });
                      setRenaming(null);
                    }}
                    onKeyDown={(e) => {
                      if (e.key === 'Enter') e.currentTarget.blur();
                      else if (e.key === 'Escape') {
                        e.currentTarget.value = tab.label;
                        setRenaming(null);
                      }
                    }}
                  />
                ) : (
                  <span className="max-w-[130px] truncate">{tab.label}</span>
                )}
                {pendingClose === tab.id ? (
                  <button
                    type="button"
                    title={`Stop and close ${tab.label}`}
                    aria-label={`Stop and close ${tab.label}`}
                    onClick={(e) => {
                      e.stopPropagation();
                      pressClose(tab.id);
                    }}
                    className="rounded bg-danger px-1 text-[10.5px] font-semibold text-white"
                  >
                    Stop?
                  </button>
                ) : (
                  <button
                    type="button"
                    title={`Close ${tab.label}`}
                    aria-label={`Close ${tab.label}`}
                    onClick={(e) => {
                      e.stopPropagation();
                      pressClose(tab.id);
                    }}
                    className="invisible flex h-4 w-4 items-center justify-center rounded hover:bg-hover focus:visible group-hover:visible"
                  >
                    <X size={11} aria-hidden />
                  </button>
                )}
              </div>
            );
          })}
        </div>
        <div className="flex shrink-0 items-center gap-0.5 px-1">
          <IconButton size="sm" title={`New terminal (${formatCombo('Mod+Shift+T')})`} onClick={() => t.add(null)}>
            <Plus size={13} aria-hidden />
          </IconButton>
          {shells.length >= 2 && (
            <PopoverMenu
              header="New terminal"
              width={250}
              align="end"
              triggerTitle="Choose a shell"
              triggerClassName="flex h-6 w-4 items-center justify-center rounded text-secondary hover:bg-hover"
              trigger={() => <ChevronDown size={12} aria-hidden />}
              items={shells.map((s) => ({
                key: s.id,
                label: s.label,
                description: 'Default for new tabs',
                checked: s.id === defaultShell(),
                icon: <SquareTerminal size={13} aria-hidden style={{ color: kindColour(s.kind) }} />,
                onSelect: () => {
                  writeText(SHELL_KEY, s.id);
                  setDefaultShellId(s.id);
                  t.add(s.id);
                },
              }))}
            />
          )}
          <IconButton size="sm" active={!!t.split} title={t.split ? 'Close the split' : `Split (${formatCombo('Mod+Shift+D')})`} onClick={toggleSplit}>
            <Columns2 size={13} aria-hidden />
          </IconButton>
          {scripts.length > 0 && (
            <PopoverMenu
              header="Run in this terminal"
              width={250}
              align="end"
              triggerTitle="Run a project script"
              triggerClassName="flex h-6 w-6 items-center justify-center rounded text-secondary hover:bg-hover"
              trigger={() => <Play size={13} aria-hidden />}
              items={scripts.map((s) => ({
                key: s.name,
                label: s.name,
                description: s.command,
                icon: <Play size={12} aria-hidden />,
                onSelect: () => {
                  activeHandle()?.write(`${s.command}\r`);
                  activeHandle()?.focus();
                },
              }))}
            />
          )}
          <IconButton size="sm" title="Ask Nolari about the selection, or the recent output (great for errors)" onClick={ask}>
            <Sparkles size={13} aria-hidden />
          </IconButton>
          <IconButton size="sm" title={`Find (${formatCombo('Mod+Shift+F')})`} onClick={() => activeHandle()?.openSearch()}>
            <Search size={13} aria-hidden />
          </IconButton>
          <PopoverMenu
            width={230}
            align="end"
            triggerTitle="More"
            triggerClassName="flex h-6 w-6 items-center justify-center rounded text-secondary hover:bg-hover"
            trigger={() => <MoreHorizontal size={13} aria-label="More terminal actions" />}
            items={[
              { key: 'find', label: 'Find', description: formatCombo('Mod+Shift+F'), onSelect: () => activeHandle()?.openSearch() },
              { key: 'clear', label: 'Clear', onSelect: () => activeHandle()?.clear() },
              { key: 'restart', label: 'Restart this terminal', onSelect: () => activeHandle()?.restart() },
              { key: 'stop', label: 'Stop the running program', description: IS_MAC ? 'Sends ⌃C' : 'Sends Ctrl+C', onSelect: () => activeHandle()?.write('\x03') },
              { key: 'rename', label: 'Rename tab', divider: true, onSelect: () => setRenaming(t.active) },
              { key: 'bigger', label: 'Bigger text', description: formatCombo('Mod+='), onSelect: () => setFontSize(fontSize + 1) },
              { key: 'smaller', label: 'Smaller text', description: formatCombo('Mod+-'), onSelect: () => setFontSize(fontSize - 1) },
              { key: 'reset', label: 'Reset text size', description: formatCombo('Mod+0'), onSelect: () => setFontSize(13) },
            ]}
          />
        </div>
      </div>
      <div className="relative min-h-0 flex-1">
        {catalogue &&
          t.tabs.map((tab) => {
            const at = pair.indexOf(tab.id);
            const slot = pair.length === 2 ? (at === 0 ? 'left' : 'right') : 'full';
            return (
              <TerminalView
                key={tab.id}
                tab={tab}
                cwd={cwd}
                catalogue={catalogue}
                fontSize={fontSize}
                shown={visible && at >= 0}
                slot={at >= 0 ? slot : 'full'}
                focused={tab.id === t.active}
                onFocus={() => t.select(tab.id)}
                register={(h) => (h ? t.handles.current.set(tab.id, h) : t.handles.current.delete(tab.id))}
                patch={(f) => t.patch(tab.id, f)}
                onShortcut={(name) => onShortcut(name, tab.id)}
                onCloseTab={() => t.close(tab.id)}
              />
            );
          })}
      </div>
    </div>
  );
}
