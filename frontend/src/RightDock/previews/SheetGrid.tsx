// A table that draws only the rows in view, with a fixed header and labels.
import { useEffect, useMemo, useRef, useState } from 'react';
import { cx } from '../../shortcuts';
import { columnCount, columnWidths, labelWidth, looksNumeric, ROW_HEIGHT, visibleRows } from './grid';

export interface SheetGridProps {
  header: string[];
  rows: string[][];
  rowLabel: (index: number) => string;
  cellRef: (row: number, col: number) => string;
}

export function SheetGrid({ header, rows, rowLabel, cellRef }: SheetGridProps) {
  const box = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(600);
  const [selected, setSelected] = useState<{ r: number; c: number } | null>(null);
  const count = useMemo(() => columnCount(header, rows), [header, rows]);
  const widths = useMemo(() => columnWidths(header, rows, count), [header, rows, count]);
  const labelW = labelWidth(rows.length ? rowLabel(rows.length - 1) : '');

  useEffect(() => {
    setSelected(null);
    setScrollTop(0);
    if (box.current) box.current.scrollTo(0, 0);
  }, [rows]);

  useEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ob = new ResizeObserver(() => setViewport(el.clientHeight || 600));
    ob.observe(el);
    return () => ob.disconnect();
  }, []);

  const { from, to } = visibleRows(scrollTop, viewport, rows.length);
  const value = selected ? (rows[selected.r]?.[selected.c] ?? '') : null;
  const total = labelW + widths.reduce((a, b) => a + b, 0);

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="sheet-grid">
      <div className="flex h-7 shrink-0 items-center gap-2 border-b border-default px-2 text-[12px]">
        <span className="min-w-10 font-mono text-accent">{selected ? cellRef(selected.r, selected.c) : '-'}</span>
        <span className="truncate text-secondary">{selected ? value || '(empty)' : 'Click a cell to see its value'}</span>
      </div>
      <div ref={box} className="min-h-0 flex-1 overflow-auto" onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}>
        <table className="border-separate border-spacing-0 text-[12px]" style={{ tableLayout: 'fixed', width: total }}>
          <colgroup>
            <col style={{ width: labelW }} />
            {widths.map((w, i) => (
              <col key={i} style={{ width: w }} />
            ))}
          </colgroup>
          <thead>
            <tr style={{ height: ROW_HEIGHT }}>
              <th className="sticky left-0 top-0 z-20 border-b border-r border-default bg-tertiary" />
              {Array.from({ length: count }, (_, c) => (
                <th key={c} className={cx('sticky top-0 z-10 truncate border-b border-r border-default bg-tertiary px-2 text-left font-medium', selected?.c === c ? 'text-accent' : 'text-secondary')}>
                  {header[c] ?? ''}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {from > 0 && <tr style={{ height: from * ROW_HEIGHT }} />}
            {rows.slice(from, to).map((row, i) => {
              const r = from + i;
              return (
                <tr key={r} style={{ height: ROW_HEIGHT }} data-row={r}>
                  <td className={cx('sticky left-0 z-10 border-b border-r border-default bg-tertiary px-2 text-right', selected?.r === r ? 'text-accent' : 'text-muted')}>{rowLabel(r)}</td>
                  {Array.from({ length: count }, (_, c) => {
                    const text = row[c] ?? '';
                    return (
                      <td
                        key={c}
                        title={text.length > 30 ? text : undefined}
                        onClick={() => setSelected({ r, c })}
                        className={cx(
                          'truncate border-b border-r border-[var(--mx-border-soft)] px-2',
                          looksNumeric(text) && 'text-right tabular-nums',
                          selected?.r === r && selected?.c === c && 'outline outline-1 outline-[var(--mx-accent)]',
                        )}
                      >
                        {text}
                      </td>
                    );
                  })}
                </tr>
              );
            })}
            {to < rows.length && <tr style={{ height: (rows.length - to) * ROW_HEIGHT }} />}
          </tbody>
        </table>
      </div>
    </div>
  );
}
