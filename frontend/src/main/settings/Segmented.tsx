// A radio group of small buttons, each with an optional tooltip.
import { cx } from '../../shortcuts';

export function Segmented<T extends string | number>({
  name,
  options,
  value,
  onChange,
}: {
  name: string;
  options: { value: T; label: string; title?: string }[];
  value: T;
  onChange: (value: T) => void;
}) {
  return (
    <div role="radiogroup" aria-label={name} className="inline-flex rounded-lg border border-default bg-secondary p-0.5">
      {options.map((o) => (
        <button
          key={String(o.value)}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          title={o.title}
          onClick={() => onChange(o.value)}
          className={cx(
            'h-7 rounded-md px-2.5 text-[12px] font-medium transition-colors',
            o.value === value ? 'bg-elevated text-primary shadow-sm' : 'text-secondary hover:text-primary',
          )}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}
