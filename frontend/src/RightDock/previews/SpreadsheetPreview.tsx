// A workbook's sheet in the grid, with its sheet tabs; the newest answer wins.
import { Loader2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { cx, docReadSheet } from '../../shortcuts';
import { columnLetters, errorText, friendlyReadError } from '../shared/format';
import { useStatusReport, type StatusSink } from '../shared/hooks';
import { CantPreview, Centred, ErrorStrip, InfoBanner, Skeleton } from '../shared/pieces';
import { SheetGrid } from './SheetGrid';
import type { SheetPreview } from '../../shortcuts';

export function SpreadsheetPreview({ path, onStatus }: { path: string; onStatus: StatusSink }) {
  const [data, setData] = useState<SheetPreview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loadingSheet, setLoadingSheet] = useState<string | null>(null);
  const request = useRef(0);

  const load = (sheet: string | null) => {
    const mine = ++request.current;
    setLoadingSheet(sheet);
    docReadSheet(path, sheet).then(
      (d) => {
        if (mine !== request.current) return;
        setData(d);
        setError(null);
        setLoadingSheet(null);
      },
      (e) => {
        if (mine !== request.current) return;
        setError(errorText(e));
        setLoadingSheet(null);
      },
    );
  };

  useEffect(() => {
    setData(null);
    setError(null);
    load(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path]);

  useStatusReport(onStatus, data ? [`${data.total_rows.toLocaleString()} rows × ${data.total_cols} cols`, 'Read-only'] : null);

  if (!data) {
    if (error) return <CantPreview path={path} title="Can't preview this spreadsheet" detail={friendlyReadError(error)} />;
    return <Skeleton />;
  }
  const header = Array.from({ length: Math.max(1, ...data.rows.slice(0, 2000).map((r) => r.length)) }, (_, i) => columnLetters(data.first_col + i));
  return (
    <div className="flex h-full flex-col">
      {error && <ErrorStrip text={friendlyReadError(error)} />}
      {data.truncated && (
        <InfoBanner>
          Showing the first {data.rows.length.toLocaleString()} of {data.total_rows.toLocaleString()} rows{data.total_cols > 200 ? ' and 200 columns' : ''} - open it in Excel for everything.
        </InfoBanner>
      )}
      <div className="min-h-0 flex-1">
        {data.rows.length === 0 ? (
          <Centred>This sheet is empty.</Centred>
        ) : (
          <SheetGrid header={header} rows={data.rows} rowLabel={(i) => String(data.first_row + i)} cellRef={(r, c) => `${columnLetters(data.first_col + c)}${data.first_row + r}`} />
        )}
      </div>
      {data.sheets.length > 1 && (
        <div className="flex h-8 shrink-0 items-stretch overflow-x-auto border-t border-default bg-secondary" role="tablist" data-testid="sheet-tabs">
          {data.sheets.map((name) => (
            <button
              key={name}
              type="button"
              role="tab"
              aria-selected={name === data.sheet}
              onClick={() => name !== data.sheet && load(name)}
              className={cx('flex items-center gap-1.5 border-r border-default px-3 text-[12px]', name === data.sheet ? 'bg-primary text-accent' : 'text-secondary hover:bg-hover')}
            >
              {loadingSheet === name && <Loader2 size={11} aria-hidden className="animate-spin" />}
              {name}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
