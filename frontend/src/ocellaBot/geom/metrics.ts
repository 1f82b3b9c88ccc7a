// Where accessories sit on an outline: its top, widest middle, sides, bottom,
// row widths and convex hull, from a 128-pixel coverage raster.
import { flatten, parsePath } from './path';
import { rasterize } from './raster';

export interface OutlineMetrics {
  top: number;
  bottom: number;
  topLeft: number; // ends of the row 8 units below the top
  topRight: number;
  middle: number; // y of the widest row between 36 and 70
  left: number; // extent over the rows 45 to 61
  right: number;
  width: number; // right − left
  topWidth: number;
  rowWidths: Float32Array; // per raster row
  hull: [number, number][];
}

const N = 128;
const UNIT = 100 / N;
const cache = new Map<string, OutlineMetrics>();

function rowExtent(cov: Float32Array, row: number): [number, number] | null {
  let lo = -1;
  let hi = -1;
  for (let x = 0; x < N; x++)
    if (cov[row * N + x] >= 0.5) {
      if (lo < 0) lo = x;
      hi = x;
    }
  return lo < 0 ? null : [lo * UNIT, (hi + 1) * UNIT];
}

function convexHull(points: [number, number][]): [number, number][] {
  const pts = [...points].sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  const cross = (o: number[], a: number[], b: number[]) => (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
  const lower: [number, number][] = [];
  for (const p of pts) {
    while (lower.length >= 2 && cross(lower[lower.length - 2], lower[lower.length - 1], p) <= 0) lower.pop();
    lower.push(p);
  }
  const upper: [number, number][] = [];
  for (const p of pts.reverse()) {
    while (upper.length >= 2 && cross(upper[upper.length - 2], upper[upper.length - 1], p) <= 0) upper.pop();
    upper.push(p);
  }
  return [...lower.slice(0, -1), ...upper.slice(0, -1)];
}

export function outlineMetrics(outline: string): OutlineMetrics {
  const hit = cache.get(outline);
  if (hit) return hit;
  const polys = flatten(parsePath(outline), 0.5);
  const cov = rasterize(polys, { n: N, origin: 0, span: 100 });
  const rowWidths = new Float32Array(N);
  let topRow = -1;
  let bottomRow = -1;
  for (let r = 0; r < N; r++) {
    const e = rowExtent(cov, r);
    if (!e) continue;
    rowWidths[r] = e[1] - e[0];
    if (topRow < 0) topRow = r;
    bottomRow = r;
  }
  const top = topRow < 0 ? 0 : topRow * UNIT;
  const bottom = bottomRow < 0 ? 100 : (bottomRow + 1) * UNIT;
  const row8 = Math.min(N - 1, Math.round((top + 8) / UNIT));
  const [topLeft, topRight] = rowExtent(cov, row8) ?? [50, 50];
  let middle = 50;
  let widest = -1;
  for (let r = Math.round(36 / UNIT); r <= Math.round(70 / UNIT); r++)
    if (rowWidths[r] > widest) {
      widest = rowWidths[r];
      middle = (r + 0.5) * UNIT;
    }
  let left = 100;
  let right = 0;
  for (let r = Math.round(45 / UNIT); r <= Math.round(61 / UNIT); r++) {
    const e = rowExtent(cov, r);
    if (!e) continue;
    left = Math.min(left, e[0]);
    right = Math.max(right, e[1]);
  }
  if (left > right) [left, right] = [0, 100];
  const points: [number, number][] = [];
  for (const p of polys) for (let k = 0; k < p.length; k += 2) points.push([p[k], p[k + 1]]);
  const m: OutlineMetrics = {
    top,
    bottom,
    topLeft,
    topRight,
    middle,
    left,
    right,
    width: right - left,
    topWidth: topRight - topLeft,
    rowWidths,
    hull: convexHull(points),
  };
  cache.set(outline, m);
  return m;
}

// The y of the first row from the top that is at least f × the body width wide.
export function rowAtFraction(m: OutlineMetrics, f: number): number {
  const need = f * m.width;
  for (let r = 0; r < N; r++) if (m.rowWidths[r] >= need) return (r + 0.5) * UNIT;
  return m.middle;
}
