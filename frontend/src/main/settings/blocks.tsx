// Building blocks of the settings pages.
import type { ReactNode } from 'react';
import { cx } from '../../shortcuts';
import type { AuthUser } from '../../shortcuts';
import { ToggleSwitch } from '../../ui/controls';

export function SettingsSection({ title, description, children }: { title: string; description?: ReactNode; children?: ReactNode }) {
  return (
    <section className="flex flex-col gap-3">
      <div className="flex flex-col gap-0.5">
        <h2 className="text-[13.5px] font-semibold text-primary">{title}</h2>
        {description && <p className="text-[12px] text-muted">{description}</p>}
      </div>
      {children}
    </section>
  );
}

export function SettingsButton({
  children,
  onClick,
  danger = false,
  disabled = false,
}: {
  children: ReactNode;
  onClick?: () => void;
  danger?: boolean;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={disabled}
      className={cx(
        'inline-flex h-8 items-center gap-1.5 rounded-lg border border-default px-3 text-[12.5px] font-medium text-primary',
        'transition-colors hover:bg-hover disabled:opacity-40',
        danger && 'hover:border-danger hover:text-danger',
      )}
    >
      {children}
    </button>
  );
}

export function StatusLine({ ok, text }: { ok: boolean; text: string }) {
  return <p className={cx('text-[12px]', ok ? 'text-muted' : 'text-danger')}>{text}</p>;
}

export function avatarInitial(user: AuthUser | null | undefined): string {
  const source = user?.name || user?.email || 'G';
  return source.charAt(0).toUpperCase();
}

export function AccountAvatar({ user, size }: { user: AuthUser | null | undefined; size: number }) {
  if (user?.picture) {
    return (
      <img
        src={user.picture}
        alt=""
        width={size}
        height={size}
        referrerPolicy="no-referrer"
        className="shrink-0 rounded-full object-cover"
        style={{ width: size, height: size }}
      />
    );
  }
  return (
    <span
      aria-hidden
      className="inline-flex shrink-0 items-center justify-center rounded-full bg-accent-soft font-semibold text-accent"
      style={{ width: size, height: size, fontSize: size * 0.42 }}
    >
      {avatarInitial(user)}
    </span>
  );
}

export function Card({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={cx('rounded-xl border border-default bg-card', className)}>{children}</div>;
}

export interface RadioCardOption<V extends string> {
  value: V;
  title: string;
  hint: string;
  disabled?: boolean;
}

// A radio group of cards, each a title over a muted line.
export function RadioCards<V extends string>({
  label,
  value,
  options,
  onPick,
  disabled = false,
  className,
}: {
  label: string;
  value: V;
  options: RadioCardOption<V>[];
  onPick: (value: V) => void;
  disabled?: boolean;
  className?: string;
}) {
  return (
    <div role="radiogroup" aria-label={label} className={cx('grid gap-2', className)}>
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={value === o.value}
          disabled={disabled || o.disabled}
          onClick={() => onPick(o.value)}
          className={cx(
            'flex flex-col items-start gap-0.5 rounded-lg border px-3 py-2 text-left transition-colors disabled:opacity-40',
            value === o.value ? 'border-accent bg-accent-soft' : 'border-default hover:bg-hover',
          )}
        >
          <span className="text-[12.5px] font-medium text-primary">{o.title}</span>
          <span className="text-[11.5px] text-muted">{o.hint}</span>
        </button>
      ))}
    </div>
  );
}

// A card with a title over a muted hint and a control at the right; as a
// label, a click anywhere on it reaches the control.
export function CardRow({ title, hint, children, label = false }: { title: string; hint: string; children: ReactNode; label?: boolean }) {
  const Row = label ? 'label' : 'div';
  return (
    <Row className={cx('flex items-center gap-3 rounded-xl border border-default bg-card p-3', label && 'cursor-pointer')}>
      <span className="min-w-0 flex-1">
        <span className="block text-[12.5px] font-medium text-primary">{title}</span>
        <span className="block text-[11.5px] text-muted">{hint}</span>
      </span>
      {children}
    </Row>
  );
}

export function SettingSwitchRow({
  title,
  hint,
  on,
  onChange,
  switchLabel = title,
  switchClassName,
}: {
  title: string;
  hint: string;
  on: boolean;
  onChange: (on: boolean) => void;
  switchLabel?: string;
  switchClassName?: string;
}) {
  return (
    <CardRow label title={title} hint={hint}>
      <ToggleSwitch on={on} label={switchLabel} onChange={onChange} className={switchClassName} />
    </CardRow>
  );
}
