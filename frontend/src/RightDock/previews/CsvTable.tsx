// Comma- or tab-separated text as a table.
import { useMemo } from 'react';
import { parseDelimited, sniffDelimiter } from '../../ui/files/delimited';
import { columnLetters } from '../shared/format';
import { useStatusReport, type StatusSink } from '../shared/hooks';
import { Centred, InfoBanner } from '../shared/pieces';
import { csvStatus } from './grid';
import { SheetGrid } from './SheetGrid';

const ROW_LIMIT = 5000;

export function CsvTable({ text, extension, onStatus }: { text: string; extension: string; onStatus: StatusSink }) {
  const table = useMemo(() => {
    const delimiter = sniffDelimiter(text, extension);
    const { rows, truncated } = parseDelimited(text, delimiter, ROW_LIMIT + 1);
    return { delimiter, header: rows[0] ?? [], body: rows.slice(1), truncated, empty: rows.length === 0 };
  }, [text, extension]);
  useStatusReport(onStatus, csvStatus(table.body.length, table.truncated, table.delimiter));
  if (table.empty) return <Centred>This file is empty.</Centred>;
  return (
    <div className="flex h-full flex-col">
      {table.truncated && <InfoBanner>Showing the first {ROW_LIMIT.toLocaleString()} rows - switch to Raw to see the whole file.</InfoBanner>}
      <div className="min-h-0 flex-1">
        <SheetGrid
          header={table.header}
          rows={table.body}
          rowLabel={(i) => String(i + 1)}
          cellRef={(r, c) => `${table.header[c] || columnLetters(c + 1)} · ${r + 1}`}
        />
      </div>
    </div>
  );
}
