// The window's own title bar: a drag region with the brand, the Ocella pill,
// the title, the pane toggles and the window buttons.
import { Minus, PanelLeft, PanelRight, MessageSquare, Square, X } from 'lucide-react';
import { currentWindow, cx, formatCombo, formatDefaultShortcut, toggleAiActive } from '../shortcuts';
import { IconButton } from '../ui/controls';
import type { Panes } from './panes';
import { useTrayHost } from './useTrayHost';

// Window operations never surface a failure.
function windowOp(op: () => Promise<unknown>): Promise<void> {
  try {
    return op().then(
      () => undefined,
      () => Promise.reject(),
    );
  } catch {
    return Promise.reject();
  }
}

export const CLOSE_TO_TRAY = 'Close (minimizes to tray - reopen from the tray icon or a shortcut)';
export const CLOSE_TO_TASKBAR = 'Close (minimizes to the taskbar - this desktop shows no tray icon)';

export function ocellaTooltip(on: boolean, keys: string = formatDefaultShortcut('ocella')): string {
  return on
    ? `Nolari Ocella is on: pause your mouse on anything to ask. Click to turn off (${keys})`
    : `Nolari Ocella is off. Click to turn on (${keys})`;
}

function OcellaPill({ on, inert }: { on: boolean; inert: boolean }) {
  return (
    <button
      type="button"
      disabled={inert}
      title={ocellaTooltip(on)}
      onClick={() => {
        toggleAiActive().catch(() => {});
      }}
      className={cx(
        'flex h-6 items-center gap-1.5 rounded-full border px-2 text-[11.5px] font-medium transition-colors',
        on ? 'border-accent/40 bg-accent-soft text-primary' : 'border-default text-muted',
        inert ? 'cursor-default' : 'hover:bg-hover',
      )}
    >
      <span className="relative flex h-2 w-2">
        {on && <span className="absolute inline-flex h-full w-full animate-ping rounded-full bg-success opacity-60" />}
        <span className={cx('relative inline-flex h-2 w-2 rounded-full', on ? 'bg-success' : 'bg-[var(--mx-text-muted)]')} />
      </span>
      {on ? 'Hover on' : 'Hover off'}
    </button>
  );
}

export interface TitleBarProps {
  signedIn: boolean;
  aiActive: boolean;
  title: string | null;
  panes: Panes;
  onToggleSidebar: () => void;
  onToggleChat: () => void;
  onToggleDock: () => void;
}

export function TitleBar({ signedIn, aiActive, title, panes, onToggleSidebar, onToggleChat, onToggleDock }: TitleBarProps) {
  const keysB = formatCombo('Mod+B');
  const keysChat = formatCombo('Mod+\\');
  const keysJ = formatCombo('Mod+J');
  const trayHost = useTrayHost();
  return (
    <header
      id="titlebar"
      data-trovik-drag-region
      className="relative flex h-10 w-full shrink-0 select-none items-center gap-2 border-b border-soft bg-secondary px-3"
    >
      <img src="/brand/mark.svg" alt="" draggable={false} className="h-[22px] w-[22px]" />
      <span className="text-[12.5px] font-semibold text-primary">Nolari Zuvavez</span>
      <OcellaPill on={signedIn && aiActive} inert={!signedIn} />
      {title && (
        <span
          data-testid="view-title"
          className="pointer-events-none absolute left-1/2 max-w-[40%] -translate-x-1/2 truncate text-[12.5px] font-medium text-secondary"
        >
          {title}
        </span>
      )}
      <div className="ml-auto flex items-center gap-0.5">
        {signedIn && (
          <>
            <IconButton
              size="sm"
              title={panes.sidebarOpen ? `Hide sidebar (${keysB})` : `Show sidebar (${keysB})`}
              active={panes.sidebarOpen}
              onClick={onToggleSidebar}
            >
              <PanelLeft size={14} />
            </IconButton>
            <IconButton
              size="sm"
              title={panes.chatHidden ? `Show chat (${keysChat})` : `Hide chat (${keysChat})`}
              active={!panes.chatHidden}
              onClick={onToggleChat}
            >
              <MessageSquare size={14} />
            </IconButton>
            <IconButton
              size="sm"
              title={panes.dockOpen ? `Hide editor & terminal (${keysJ})` : `Show editor & terminal (${keysJ})`}
              active={panes.dockOpen}
              onClick={onToggleDock}
            >
              <PanelRight size={14} />
            </IconButton>
          </>
        )}
        <span className="mx-1.5 h-4 w-px bg-[var(--mx-border-default)]" aria-hidden />
        <IconButton size="sm" title="Minimize" onClick={() => windowOp(() => currentWindow.minimize()).catch(() => {})}>
          <Minus size={14} />
        </IconButton>
        <IconButton size="sm" title="Maximize / Restore" onClick={() => windowOp(() => currentWindow.toggleMaximize()).catch(() => {})}>
          <Square size={12} />
        </IconButton>
        <IconButton
          size="sm"
          title={trayHost ? CLOSE_TO_TRAY : CLOSE_TO_TASKBAR}
          className="hover:bg-danger hover:text-white"
          onClick={() => {
            // The native close hides to the tray, or minimises without one.
            windowOp(() => currentWindow.close()).catch(() => windowOp(() => currentWindow.minimize()).catch(() => {}));
          }}
        >
          <X size={14} />
        </IconButton>
      </div>
    </header>
  );
}
