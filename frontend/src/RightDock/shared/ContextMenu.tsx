// A menu at the pointer, kept inside the window; any press elsewhere, the
// window losing focus or Escape closes it, and choosing an item closes it first.
import { useEffect, useRef, type ReactNode } from 'react';
import { cx } from '../../shortcuts';
import { useEscapeCloses } from '../../ui/controls';
import { menuPlace } from '../files/names';

export interface MenuItem {
  key: string;
  label: string;
  hint?: string;
  icon?: ReactNode;
  divider?: boolean;
  danger?: boolean;
  disabled?: boolean;
  onSelect: () => void;
}

export function ContextMenu({ x, y, width, rightRoom, bottomRoom, items, onClose }: { x: number; y: number; width: number; rightRoom: number; bottomRoom: number; items: MenuItem[]; onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  useEscapeCloses(onClose);
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) onClose();
    };
    document.addEventListener('mousedown', onDown, true);
    window.addEventListener('blur', onClose);
    return () => {
      document.removeEventListener('mousedown', onDown, true);
      window.removeEventListener('blur', onClose);
    };
  }, [onClose]);
  const place = menuPlace(x, y, rightRoom, bottomRoom);
  return (
    <div ref={box} role="menu" className="fixed z-50 rounded-lg border border-default bg-elevated p-1 shadow-lg" style={{ ...place, width }}>
      {items.map((item) => (
        <div key={item.key}>
          {item.divider && <div className="my-1 h-px bg-default" />}
          <button
            type="button"
            role="menuitem"
            disabled={item.disabled}
            onClick={() => {
              onClose();
              item.onSelect();
            }}
            className={cx(
              'flex w-full items-center gap-2 rounded-md px-2.5 py-1 text-left text-[12.5px] hover:bg-hover disabled:pointer-events-none disabled:opacity-40',
              item.danger && 'text-danger',
            )}
          >
            {item.icon}
            <span className="min-w-0 flex-1 truncate">{item.label}</span>
            {item.hint && <span className="text-[11px] text-muted">{item.hint}</span>}
          </button>
        </div>
      ))}
    </div>
  );
}
