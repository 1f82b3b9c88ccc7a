// SheetGrid's arithmetic: which rows are drawn, how wide columns are, and
// which cells read as numbers.
export const ROW_HEIGHT = 26;
export const OVERSCAN = 12;

export function visibleRows(scrollTop: number, viewport: number, count: number): { from: number; to: number } {
  const from = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const to = Math.min(count, Math.ceil((scrollTop + viewport) / ROW_HEIGHT) + OVERSCAN);
  return { from, to: Math.max(from, to) };
}

export function columnCount(header: string[], rows: string[][]): number {
  let n = Math.max(header.length, 1);
  for (const r of rows.slice(0, 2000)) n = Math.max(n, r.length);
  return n;
}

export function columnWidths(header: string[], rows: string[][], count: number): number[] {
  const sample = rows.slice(0, 300);
  return Array.from({ length: count }, (_, c) => {
    let longest = (header[c] ?? '').length;
    for (const r of sample) longest = Math.max(longest, (r[c] ?? '').length);
    return Math.min(300, Math.max(64, 7.2 * longest + 20));
  });
}

export const labelWidth = (lastLabel: string) => Math.max(40, 8 * lastLabel.length + 18);

const NUMBER = /^[+-]?[$€£¥]?\d[\d,. ]*%?$/;
export const looksNumeric = (text: string) => NUMBER.test(text.trim());

export function csvStatus(rows: number, truncated: boolean, delimiter: string): string[] {
  const names: Record<string, string> = { ',': 'Comma', ';': 'Semicolon', '\t': 'Tab', '|': 'Pipe' };
  return [`${rows.toLocaleString()}${truncated ? '+' : ''} rows`, `${names[delimiter] ?? 'Comma'}-separated`];
}
