import { describe, expect, it } from 'vitest';
import { columnCount, columnWidths, csvStatus, labelWidth, looksNumeric, visibleRows } from '../../src/RightDock/previews/grid';
import { clampZoom, fitFactor } from '../../src/RightDock/previews/imageFit';

describe('sheet grid', () => {
  it.each([
    [0, 600, 10000, { from: 0, to: 36 }],
    [26 * 100, 600, 10000, { from: 88, to: 136 }],
    [26 * 9990, 600, 10000, { from: 9978, to: 10000 }],
    [0, 600, 5, { from: 0, to: 5 }],
  ])('scrolled to %d in %d px of %d rows draws %j', (top, height, count, want) => expect(visibleRows(top, height, count)).toEqual(want));

  it('columns count the first 2000 rows and widths come from the first 300', () => {
    const rows = Array.from({ length: 2500 }, (_, i) => (i === 2100 ? ['a', 'b', 'c', 'd'] : i === 400 ? ['x'.repeat(80)] : ['1', '2']));
    expect(columnCount(['h'], rows)).toBe(2);
    expect(columnWidths([], rows, 2)).toEqual([64, 64]);
    expect(columnWidths(['x'.repeat(10)], [['y'.repeat(100)]], 1)).toEqual([300]);
    expect(columnWidths(['abcdefghij'], [], 1)).toEqual([92]);
    expect(labelWidth('5000')).toBe(50);
  });

  it.each([
    ['1,234.5', true],
    ['-£12', true],
    ['€ 3', false],
    ['45%', true],
    ['12 apples', false],
    ['', false],
  ])('%j looks numeric: %s', (t, want) => expect(looksNumeric(t)).toBe(want));

  it.each([
    [12, false, ';', ['12 rows', 'Semicolon-separated']],
    [5000, true, ',', ['5,000+ rows', 'Comma-separated']],
    [3, false, '\t', ['3 rows', 'Tab-separated']],
  ])('csv status of %d rows', (n, truncated, d, want) => expect(csvStatus(n, truncated, d)).toEqual(want));
});

describe('image fit', () => {
  it.each([
    [1, 1, 0, 800, 600, 1],
    [400, 100, 0, 448, 448, 1],
    [400, 100, 90, 448, 248, 0.5],
    [400, 100, 0, 448, 248, 1],
    [2000, 1000, 0, 1048, 1048, 0.5],
    [10, 10, 0, 40, 40, 1],
  ])('%dx%d rotated %d in %dx%d fits at %d', (w, h, r, vw, vh, want) => expect(fitFactor(w, h, r, vw, vh)).toBeCloseTo(want));
  it('zoom stays between 5 % and 1600 %', () => expect([clampZoom(0.01), clampZoom(40), clampZoom(2)]).toEqual([0.05, 16, 2]));
});
