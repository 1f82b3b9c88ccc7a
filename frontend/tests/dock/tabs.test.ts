import { describe, expect, it } from 'vitest';
import { closeQuestion, closeTabs, compareTab, EMPTY_TABS, fileTab, openCompare, openTab, pathChanged, swapCompare, type TabsState } from '../../src/RightDock/editor/tabs';

const withFiles = (...paths: string[]): TabsState => paths.reduce((s, p) => openTab(s, fileTab(p)), EMPTY_TABS);
const ids = (s: TabsState) => s.tabs.map((t) => t.id);

describe('editor tabs', () => {
  it('opening an open file only activates it', () => {
    const s = openTab(withFiles('/p/a', '/p/b'), fileTab('/p/a'));
    expect([ids(s), s.active]).toEqual([['/p/a', '/p/b'], '/p/a']);
  });

  it('a compare of a file with itself in another case opens nothing', () => {
    expect(openCompare(withFiles('/p/a'), '/p/A.txt', '/p/a.txt').tabs).toHaveLength(1);
    expect(ids(openCompare(EMPTY_TABS, '/p/a', '/p/b'))).toEqual(['compare:/p/a|/p/b']);
  });

  it.each([
    ['the active middle tab gives way to its right', '/p/b', ['/p/b'], '/p/c'],
    ['the last tab gives way to its left', '/p/c', ['/p/c'], '/p/b'],
    ['closing others keeps the active one', '/p/b', ['/p/a', '/p/c'], '/p/b'],
    ['closing all leaves none', '/p/a', ['/p/a', '/p/b', '/p/c'], null],
  ])('%s', (_what, active, closing, want) => {
    const s = closeTabs({ ...withFiles('/p/a', '/p/b', '/p/c'), active }, closing);
    expect(s.active).toBe(want);
    expect(ids(s)).toEqual(['/p/a', '/p/b', '/p/c'].filter((p) => !closing.includes(p)));
  });

  it('asks about dirty tabs by name or by count, and drops their marks', () => {
    const s = { ...withFiles('/p/a', '/p/b', '/p/c'), dirty: { '/p/a': true, '/p/c': true } };
    expect(closeQuestion(s, ['/p/b'])).toBeNull();
    expect(closeQuestion(s, ['/p/a', '/p/b'])).toBe('a has unsaved changes. Close it anyway?');
    expect(closeQuestion(s, ['/p/a', '/p/b', '/p/c'])).toBe('2 tabs have unsaved changes. Close them anyway?');
    expect(closeTabs(s, ['/p/a']).dirty).toEqual({ '/p/c': true });
  });

  it('a renamed folder moves its file and compare tabs, keeping body keys and dirty marks', () => {
    let s = withFiles('/p/a/x.txt', '/p/c.txt');
    s = openCompare(s, '/p/a/x.txt', '/p/c.txt');
    s = { ...s, active: '/p/a/x.txt', dirty: { '/p/a/x.txt': true, 'compare:/p/a/x.txt|/p/c.txt': true } };
    const keys = s.tabs.map((t) => t.key);
    const next = pathChanged(s, '/p/a', '/p/b');
    expect(ids(next)).toEqual(['/p/b/x.txt', '/p/c.txt', 'compare:/p/b/x.txt|/p/c.txt']);
    expect(next.tabs.map((t) => t.key)).toEqual(keys);
    expect(next.active).toBe('/p/b/x.txt');
    expect(next.dirty).toEqual({ '/p/b/x.txt': true, 'compare:/p/b/x.txt|/p/c.txt': true });
  });

  it('a path that only starts like the renamed one stays', () => {
    const s = pathChanged(withFiles('/p/ab.txt', '/p/a/x'), '/p/a', '/p/z');
    expect(ids(s)).toEqual(['/p/ab.txt', '/p/z/x']);
  });

  it('a delete closes what was inside and the active tab falls back to the first', () => {
    let s = openCompare(withFiles('/p/k.txt', '/p/a/x.txt'), '/p/a/x.txt', '/p/k.txt');
    s = { ...s, active: '/p/a/x.txt' };
    const next = pathChanged(s, '/p/a', null);
    expect([ids(next), next.active]).toEqual([['/p/k.txt'], '/p/k.txt']);
  });

  it('swapping a compare keeps its place unless the swapped tab is open', () => {
    let s = openCompare(withFiles('/p/z'), '/p/a', '/p/b');
    s = swapCompare(s, 'compare:/p/a|/p/b');
    expect([ids(s), s.active]).toEqual([['/p/z', 'compare:/p/b|/p/a'], 'compare:/p/b|/p/a']);
    s = openTab(s, compareTab('/p/a', '/p/b'));
    expect(swapCompare(s, 'compare:/p/a|/p/b')).toBe(s);
  });
});
