// A small menu under (or over) its trigger, closed by an outside press or Escape.
import { Check } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useEscapeCloses } from './controls';

export interface PopoverItem {
  key: string;
  icon?: ReactNode;
  label: string;
  description?: string;
  checked?: boolean;
  divider?: boolean;
  onSelect: () => void;
}

export interface PopoverMenuProps {
  trigger: (open: boolean) => ReactNode;
  items: PopoverItem[];
  header?: string;
  placement?: 'top' | 'bottom';
  align?: 'start' | 'end';
  width?: number;
  triggerTitle?: string;
  triggerClassName?: string;
}

export function PopoverMenu({ trigger, items, header, placement = 'bottom', align = 'start', width = 240, triggerTitle, triggerClassName }: PopoverMenuProps) {
  const [open, setOpen] = useState(false);
  const close = useCallback(() => setOpen(false), []);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);
  useEscapeCloses(close, open);

  return (
    <div ref={box} className="relative">
      <button type="button" title={triggerTitle} aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)} className={triggerClassName}>
        {trigger(open)}
      </button>
      {open && (
        <div
          role="menu"
          style={{ width }}
          className={`absolute z-30 rounded-xl border border-default bg-elevated p-1 shadow-lg ${placement === 'top' ? 'bottom-full mb-1.5' : 'top-full mt-1.5'} ${align === 'end' ? 'right-0' : 'left-0'}`}
        >
          {header && <div className="px-2.5 pb-1 pt-1.5 text-[11px] font-semibold uppercase tracking-wide text-muted">{header}</div>}
          {items.map((item) => (
            <div key={item.key}>
              {item.divider && <div className="my-1 h-px bg-default" />}
              <button
                type="button"
                role="menuitemcheckbox"
                aria-checked={!!item.checked}
                onClick={() => {
                  setOpen(false);
                  item.onSelect();
                }}
                className="flex w-full items-start gap-2 rounded-lg px-2.5 py-1.5 text-left text-[13px] hover:bg-hover"
              >
                {item.icon && <span className="mt-0.5 shrink-0">{item.icon}</span>}
                <span className="min-w-0 flex-1">
                  <span className="block">{item.label}</span>
                  {item.description && <span className="block text-[11.5px] text-muted">{item.description}</span>}
                </span>
                {item.checked && <Check size={14} aria-label="selected" className="mt-0.5 shrink-0 text-accent" />}
              </button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
