import { describe, expect, it } from 'vitest';
import { baseName, dirName, joinPath, relativeTo } from '../../src/RightDock/shared/paths';
import { columnLetters, formatSize, friendlyReadError } from '../../src/RightDock/shared/format';
import { acceptName, stemLength } from '../../src/RightDock/files/names';
import { formatJson, typeLabel } from '../../src/RightDock/editor/fileKinds';
import { changeBadge } from '../../src/RightDock/diff/diffSettings';
import { diffLineKind, statusWord } from '../../src/RightDock/changes/changes';

describe('paths', () => {
  it.each([
    ['/a/b/', 'b'],
    ['/a/b/c.txt', 'c.txt'],
    ['C:\\x\\y', 'y'],
    ['/', '/'],
  ])('baseName(%j) is %j', (p, want) => expect(baseName(p)).toBe(want));

  it.each([
    ['/a/b/c.txt', '/a/b'],
    ['/a/b/', '/a'],
    ['C:\\x\\y.txt', 'C:\\x'],
  ])('dirName(%j) is %j', (p, want) => expect(dirName(p)).toBe(want));

  it.each([
    ['/a/b/', 'c.txt', '/a/b/c.txt'],
    ['C:\\x', 'y', 'C:\\x\\y'],
    ['/a', 'b', '/a/b'],
  ])('joinPath(%j, %j) is %j', (d, n, want) => expect(joinPath(d, n)).toBe(want));

  it.each([
    ['/A/b', '/a/B/c', 'c'],
    ['/proj', '/proj/src/x.ts', 'src/x.ts'],
    ['/proj', '/proj2/x', '/proj2/x'],
    ['/home/ann/', '/home/ann/x', 'x'],
    ['/proj', '/proj', ''],
    ['C:\\w', 'c:\\W\\f.txt', 'f.txt'],
    ['/proj', '/other/x', '/other/x'],
  ])('relativeTo(%j, %j) is %j', (root, p, want) => expect(relativeTo(root, p)).toBe(want));
});

describe('texts', () => {
  it.each([
    [999, '999 B'],
    [1536, '1.5 KB'],
    [5 * 1024 * 1024, '5.0 MB'],
  ])('formatSize(%d) is %j', (n, want) => expect(formatSize(n)).toBe(want));

  it.each([
    [0, ''],
    [1, 'A'],
    [26, 'Z'],
    [27, 'AA'],
    [28, 'AB'],
    [52, 'AZ'],
    [703, 'AAA'],
  ])('columnLetters(%d) is %j', (n, want) => expect(columnLetters(n)).toBe(want));

  it.each([
    ['Permission DENIED', "The system won't let apps read it (it's protected or in use)."],
    ['Access is denied. (os error 5)', "The system won't let apps read it (it's protected or in use)."],
    ['No such file', 'No such file'],
  ])('friendlyReadError(%j)', (t, want) => expect(friendlyReadError(t)).toBe(want));

  it.each([
    ['notes.md', 'notes.md'],
    ['  a b.txt ', 'a b.txt'],
    ['x:y', null],
    ['a/b', null],
    ['a\\b', null],
    ['q?', null],
    ['   ', null],
  ])('the name box takes %j as %j', (raw, want) => expect(acceptName(raw)).toBe(want));

  it.each([
    ['notes.md', 5],
    ['.env', 4],
    ['archive.tar.gz', 11],
    ['Makefile', 8],
  ])('a rename of %j selects %d characters', (name, n) => expect(stemLength(name)).toBe(n));

  it.each([
    [null, 'a.ts', 'TypeScript'],
    [{ kind: 'text', size: 1, crlf: false }, 'x/y.tsx', 'TypeScript JSX'],
    [{ kind: 'text', size: 1, crlf: false }, 'Makefile', 'Plain text'],
    [{ kind: 'text', size: 1, crlf: false }, 'a.toml', 'TOML'],
    [{ kind: 'docx', size: 1, crlf: false }, 'a.docx', 'Word document'],
    [{ kind: 'sheet', size: 1, crlf: false }, 'a.ods', 'Spreadsheet'],
    [{ kind: 'binary', size: 1, crlf: false }, 'a.bin', 'Binary'],
  ])('type label of %j %j is %j', (info, path, want) => expect(typeLabel(info, path)).toBe(want));

  it('formats JSON with two blanks, keeping a final line end', () => {
    expect(formatJson('{"a":[1,2]}\n')).toBe('{\n  "a": [\n    1,\n    2\n  ]\n}\n');
    expect(formatJson('{\n  "a": 1\n}')).toBe('{\n  "a": 1\n}');
    expect(() => formatJson('{oops')).toThrow();
  });

  it.each([
    [0, 0, 'No differences'],
    [1, 0, '1 change'],
    [3, 0, '3 changes'],
    [3, 2, '2 of 3 changes'],
  ])('%d changes with the cursor in %d read %j', (count, current, want) => expect(changeBadge(count, current)).toBe(want));

  it.each([
    ['M', 'Modified'],
    ['??', 'Untracked'],
    ['D', 'Deleted'],
    ['MM', 'MM'],
  ])('git status %j reads %j', (code, want) => expect(statusWord(code)).toBe(want));

  it.each([
    ['+++ b/x', 'file'],
    ['--- a/x', 'file'],
    ['+added', 'add'],
    ['-gone', 'del'],
    ['@@ -1,2 +1,3 @@', 'hunk'],
    [' same', 'plain'],
  ])('diff line %j is %j', (line, want) => expect(diffLineKind(line)).toBe(want));
});
