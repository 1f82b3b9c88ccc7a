// Reads one side of a compare: text files up to 5 MiB only.
import { fsFileInfo, fsReadTextFile } from '../../shortcuts';
import { formatSize, toLf } from '../shared/format';
import { baseName } from '../shared/paths';
import { TEXT_LIMIT } from './fileKinds';

export interface CompareSide {
  text: string;
  crlf: boolean;
}

export async function loadCompareSide(path: string): Promise<CompareSide> {
  const info = await fsFileInfo(path);
  const name = baseName(path);
  if (info.kind !== 'text') throw new Error(`${name} is not a text file - only text files can be compared.`);
  if (info.size > TEXT_LIMIT) throw new Error(`${name} is ${formatSize(info.size)} - too large to compare here.`);
  return { text: toLf(await fsReadTextFile(path)), crlf: info.crlf };
}

// A side's label: its name when the names differ, else its path below the root.
export function sideLabel(path: string, other: string, rel: string): string {
  if (baseName(path).toLowerCase() !== baseName(other).toLowerCase()) return baseName(path);
  return rel || path;
}
