// Small controls shared by the main window and its lazily loaded views.
import { forwardRef, useEffect, type ButtonHTMLAttributes, type ReactNode } from 'react';
import { comboParts, cx, defaultShortcut, type ShortcutId, SHORTCUT_IDS } from '../shortcuts';

export interface IconButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  title: string;
  size?: 'sm' | 'md';
  active?: boolean;
}

export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { title, size = 'md', active = false, className, children, type = 'button', ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      title={title}
      aria-label={title}
      data-active={active || undefined}
      className={cx(
        'inline-flex shrink-0 items-center justify-center rounded-md text-secondary transition-colors',
        'hover:bg-hover hover:text-primary disabled:pointer-events-none disabled:opacity-40',
        size === 'sm' ? 'h-6 w-6' : 'h-7 w-7',
        active && 'bg-accent-soft text-accent',
        className,
      )}
      {...rest}
    >
      {children}
    </button>
  );
});

export interface ToggleSwitchProps {
  on: boolean;
  onChange: (on: boolean) => void;
  label: string;
  disabled?: boolean;
  className?: string;
}

export function ToggleSwitch({ on, onChange, label, disabled = false, className }: ToggleSwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      onClick={(e) => {
        e.stopPropagation();
        onChange(!on);
      }}
      className={cx(
        'relative inline-flex h-4 w-7 shrink-0 items-center rounded-full transition-colors disabled:opacity-40',
        // Off is the muted text colour: the white knob must stand out on the light theme too.
        on ? 'bg-accent' : 'bg-[var(--mx-text-muted)]',
        className,
      )}
    >
      <span
        aria-hidden
        className={cx(
          'absolute left-0.5 h-3 w-3 rounded-full bg-white shadow transition-transform',
          on ? 'translate-x-[14px]' : 'translate-x-0',
        )}
      />
    </button>
  );
}

export function Kbd({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <kbd
      className={cx(
        'inline-flex h-5 min-w-5 items-center justify-center rounded border border-default bg-tertiary px-1.5',
        'font-sans text-[11px] font-medium text-secondary',
        className,
      )}
    >
      {children}
    </kbd>
  );
}

// A combination ("Mod+K") or a global shortcut id ("ask"), one key cap per key.
export function ShortcutKeys({ combo, className }: { combo: string; className?: string }) {
  const text = (SHORTCUT_IDS as string[]).includes(combo) ? defaultShortcut(combo as ShortcutId) : combo;
  return (
    <span className={cx('inline-flex items-center gap-1', className)}>
      {comboParts(text).map((part, i) => (
        <Kbd key={i}>{part}</Kbd>
      ))}
    </span>
  );
}

export function SectionHeader({ title, action }: { title: string; action?: ReactNode }) {
  return (
    <div className="flex items-center justify-between px-2 pb-1 pt-3">
      <span className="text-[11px] font-semibold uppercase tracking-wide text-muted">{title}</span>
      {action}
    </div>
  );
}

export function formatDuration(ms: number): string {
  const seconds = Math.max(1, Math.round(ms / 1000));
  const m = Math.floor(seconds / 60);
  return m >= 1 ? `${m}m ${seconds % 60}s` : `${seconds}s`;
}

// Escape closes what is open and is marked handled, so closing is all that
// Escape does (a pending confirmation card leaves it alone).
export function useEscapeCloses(onClose: () => void, open = true) {
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      onClose();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onClose, open]);
}
