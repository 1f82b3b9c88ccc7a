// What the Changes tab says about git's answers.
export type { GitFileStatus } from '../../shortcuts';

const WORDS: Record<string, string> = { M: 'Modified', A: 'Added', D: 'Deleted', R: 'Renamed', '??': 'Untracked' };
export const statusWord = (code: string) => WORDS[code] ?? code;

export type DiffLineKind = 'file' | 'add' | 'del' | 'hunk' | 'plain';

export function diffLineKind(line: string): DiffLineKind {
  if (line.startsWith('+++') || line.startsWith('---')) return 'file';
  if (line.startsWith('+')) return 'add';
  if (line.startsWith('-')) return 'del';
  if (line.startsWith('@@')) return 'hunk';
  return 'plain';
}

export const countLabel = (n: number) => `${n} changed ${n === 1 ? 'file' : 'files'}`;
