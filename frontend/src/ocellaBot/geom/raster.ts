// Anti-aliased coverage of filled polygons (non-zero rule) on a square grid.
export interface Grid {
  n: number;
  origin: number; // box coordinate of the grid's left and top edge
  span: number; // box units covered by the grid
}

// Coverage 0..1 of each of n×n pixels; rows of sub-scanlines, each span's
// horizontal extent counted exactly.
export function rasterize(polys: Float64Array[], grid: Grid, subRows = 5): Float32Array {
  const steps = rasterizeInSteps(polys, grid, subRows);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

// The same, a few rows a step. Each row looks only at the edges that reach
// it, in their original order, so the crossings come out as before.
export function* rasterizeInSteps(polys: Float64Array[], grid: Grid, subRows = 5): Generator<void, Float32Array> {
  const { n, origin, span } = grid;
  const scale = n / span;
  const cov = new Float32Array(n * n);
  type Edge = { x0: number; y0: number; x1: number; y1: number; dir: number };
  const byRow: Edge[][] = Array.from({ length: n }, () => []);
  for (const poly of polys) {
    const m = poly.length / 2;
    for (let k = 0; k < m; k++) {
      const ax = (poly[2 * k] - origin) * scale;
      const ay = (poly[2 * k + 1] - origin) * scale;
      const j = (k + 1) % m;
      const bx = (poly[2 * j] - origin) * scale;
      const by = (poly[2 * j + 1] - origin) * scale;
      if (ay === by) continue;
      const e = ay < by ? { x0: ax, y0: ay, x1: bx, y1: by, dir: 1 } : { x0: bx, y0: by, x1: ax, y1: ay, dir: -1 };
      const first = Math.max(0, Math.floor(e.y0));
      const last = Math.min(n - 1, Math.floor(e.y1));
      for (let row = first; row <= last; row++) byRow[row].push(e);
    }
  }
  const weight = 1 / subRows;
  const hits: { x: number; dir: number }[] = [];
  for (let row = 0; row < n; row++) {
    for (let s = 0; s < subRows; s++) {
      const y = row + (s + 0.5) / subRows;
      hits.length = 0;
      for (const e of byRow[row]) {
        if (y < e.y0 || y >= e.y1) continue;
        hits.push({ x: e.x0 + ((y - e.y0) / (e.y1 - e.y0)) * (e.x1 - e.x0), dir: e.dir });
      }
      if (hits.length < 2) continue;
      hits.sort((a, b) => a.x - b.x);
      let winding = 0;
      for (let h = 0; h < hits.length - 1; h++) {
        winding += hits[h].dir;
        if (winding !== 0) addSpan(cov, row * n, n, hits[h].x, hits[h + 1].x, weight);
      }
    }
    if (row % 16 === 15) yield;
  }
  for (let i = 0; i < cov.length; i++) if (cov[i] > 1) cov[i] = 1;
  return cov;
}

function addSpan(cov: Float32Array, base: number, n: number, xa: number, xb: number, w: number) {
  const a = Math.max(0, xa);
  const b = Math.min(n, xb);
  if (b <= a) return;
  const ia = Math.floor(a);
  const ib = Math.min(n - 1, Math.floor(b));
  if (ia === ib) {
    cov[base + ia] += (b - a) * w;
    return;
  }
  cov[base + ia] += (ia + 1 - a) * w;
  for (let i = ia + 1; i < ib; i++) cov[base + i] += w;
  if (ib < n) cov[base + ib] += (b - ib) * w;
}
