// The rendered looks' geometry of one outline: coverage, signed distance,
// inflated height, normals, occlusion and the slice profiles of the side.
// Built as a generator so the idle queue can run it in slices.
import { distanceTransform } from './distance';
import { binomialBlur } from './filters';
import { inflate } from './inflate';
import { flatten, parsePath } from './path';
import { rasterizeInSteps } from './raster';

export const GEOM_ORIGIN = -3;
export const GEOM_SPAN = 106;

export interface Geometry {
  n: number;
  px: number; // box units per pixel
  cov: Float32Array;
  sdf: Float32Array; // units, positive inside
  height: Float32Array; // units
  peak: number;
  valid: Uint8Array; // inside, or outside within 8 px of it
  nx: Float32Array;
  ny: Float32Array;
  nz: Float32Array;
  ao: Uint8Array;
  centroid: [number, number]; // box units
  area: number; // units²
  inradius: number;
  profiles: Map<string, SliceProfile>;
}

export interface SliceLevel {
  height: number; // how far back the slice sits
  scale: number;
  cx: number;
  cy: number;
  inset: number;
  edgePixels: Int32Array; // per direction, the pixel whose shade colours the side
}

export interface SliceProfile {
  levels: SliceLevel[];
}

export const SIDE_DIRECTIONS = 24;

export function resolutionFor(devicePx: number): 64 | 96 | 128 {
  return devicePx <= 100 ? 64 : devicePx <= 224 ? 96 : 128;
}

export function sliceCountFor(devicePx: number): number {
  return devicePx <= 100 ? 14 : devicePx <= 224 ? 20 : 26;
}

const AO_RADII: Record<number, number[]> = { 64: [1, 2, 3, 5, 8], 96: [1, 2, 4, 7, 11], 128: [1, 2, 4, 7, 11, 15] };
const DIRS = Array.from({ length: 8 }, (_, k) => [Math.cos((k * Math.PI) / 4), Math.sin((k * Math.PI) / 4)]);

export function* buildGeometry(outline: string, n: number, halfDepth: number): Generator<void, Geometry> {
  const px = GEOM_SPAN / n;
  const polys = flatten(parsePath(outline), 0.35);
  yield;
  const cov = yield* rasterizeInSteps(polys, { n, origin: GEOM_ORIGIN, span: GEOM_SPAN });
  yield;
  const N2 = n * n;
  const inside = new Uint8Array(N2);
  for (let i = 0; i < N2; i++) inside[i] = cov[i] >= 0.5 ? 1 : 0;
  const outsideSeed = new Uint8Array(N2);
  for (let i = 0; i < N2; i++) outsideSeed[i] = inside[i] ? 0 : 1;
  yield;
  const toOutside = yield* distanceTransform(outsideSeed, n);
  yield;
  const toInside = yield* distanceTransform(inside, n);
  yield;

  // Signed distance in units; partly covered pixels know it better.
  let sdf: Float32Array = new Float32Array(N2);
  for (let i = 0; i < N2; i++) {
    let d = inside[i] ? Math.sqrt(toOutside.dist2[i]) - 0.5 : -(Math.sqrt(toInside.dist2[i]) - 0.5);
    if (cov[i] > 0 && cov[i] < 1) d = cov[i] - 0.5;
    sdf[i] = d * px;
  }
  yield;
  sdf = binomialBlur(sdf, n);
  yield;
  sdf = binomialBlur(sdf, n);
  yield;

  const u = yield* inflate(inside, n, px);
  let umax = 0;
  for (let i = 0; i < N2; i++) if (u[i] > umax) umax = u[i];
  const w = 2 * Math.sqrt(umax);
  const peak = Math.max(1e-3, Math.min(1.5 * halfDepth + 0.32 * w, 1.4 * w));
  const k = umax > 0 ? peak / Math.sqrt(umax) : 0;
  let height: Float32Array = new Float32Array(N2);
  for (let i = 0; i < N2; i++) height[i] = inside[i] ? k * Math.sqrt(Math.max(0, u[i])) : 0;
  height = binomialBlur(height, n);
  yield;

  // Normals and occlusion, borrowed by the ring of pixels just outside.
  const valid = new Uint8Array(N2);
  const nx = new Float32Array(N2);
  const ny = new Float32Array(N2);
  const nz = new Float32Array(N2);
  const ao = new Uint8Array(N2);
  const h = (x: number, y: number) => (x < 0 || y < 0 || x >= n || y >= n ? 0 : height[y * n + x]);
  const s = (x: number, y: number) => sdf[Math.min(n - 1, Math.max(0, y)) * n + Math.min(n - 1, Math.max(0, x))];
  const radii = AO_RADII[n] ?? AO_RADII[64];
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      const i = y * n + x;
      if (!inside[i]) continue;
      valid[i] = 1;
      let gx = (h(x + 1, y) - h(x - 1, y)) / (2 * px);
      let gy = (h(x, y + 1) - h(x, y - 1)) / (2 * px);
      let vx = -gx;
      let vy = -gy;
      let vz = 1;
      const d = sdf[i];
      if (d < 2) {
        gx = s(x + 1, y) - s(x - 1, y);
        gy = s(x, y + 1) - s(x, y - 1);
        const gl = Math.hypot(gx, gy) || 1;
        const b = 0.7 * (1 - Math.max(0, d) / 2);
        const len = Math.hypot(vx, vy, vz);
        vx = (vx / len) * (1 - b) - (gx / gl) * b;
        vy = (vy / len) * (1 - b) - (gy / gl) * b;
        vz = (vz / len) * (1 - b);
      }
      const len = Math.hypot(vx, vy, vz) || 1;
      nx[i] = vx / len;
      ny[i] = vy / len;
      nz[i] = vz / len;
      const h0 = height[i];
      let sum = 0;
      for (const [dx, dy] of DIRS) {
        let best = 0;
        for (const r of radii) {
          const rise = h(Math.round(x + dx * r), Math.round(y + dy * r)) - h0;
          if (rise > 0) best = Math.max(best, rise / Math.hypot(rise, r * px));
        }
        sum += best;
      }
      let occ = (1 - (0.9 * sum) / 8) ** 1.5;
      occ *= 1 - 0.2 * (1 - Math.min(1, Math.max(0, d / 3)));
      ao[i] = Math.max(1, Math.round(255 * occ ** (1 / 2.2)));
    }
    if (y % 2 === 1) yield;
  }
  for (let i = 0; i < N2; i++) {
    if (inside[i] || toInside.dist2[i] > 64) continue;
    const j = toInside.nearest[i];
    if (j < 0) continue;
    valid[i] = 1;
    nx[i] = nx[j];
    ny[i] = ny[j];
    nz[i] = nz[j];
    ao[i] = ao[j];
  }

  let area = 0;
  let cx = 0;
  let cy = 0;
  let inradius = 0;
  for (let y = 0; y < n; y++)
    for (let x = 0; x < n; x++) {
      const c = cov[y * n + x];
      area += c;
      cx += c * x;
      cy += c * y;
      if (sdf[y * n + x] > inradius) inradius = sdf[y * n + x];
    }
  const centroid: [number, number] = area > 0 ? [GEOM_ORIGIN + ((cx / area + 0.5) * px), GEOM_ORIGIN + ((cy / area + 0.5) * px)] : [50, 50];
  return { n, px, cov, sdf, height, peak, valid, nx, ny, nz, ao, centroid, area: area * px * px, inradius, profiles: new Map() };
}

// The side of the extruded body: for each slice the part higher than its
// level, where it sits and which edge shade colours it.
export function sliceProfile(g: Geometry, count: number, roundness: number): SliceProfile {
  const key = `${count}|${roundness}`;
  const hit = g.profiles.get(key);
  if (hit) return hit;
  const { n, px, height, sdf, peak } = g;
  const exponent = roundness > 0 ? 1 / roundness : Infinity;
  const thresholds = Array.from({ length: count + 1 }, (_, d) => (d === 0 ? 0 : peak * (d / count) ** exponent));
  const levels: SliceLevel[] = [];
  let area0 = 0;
  let prevScale = 1;
  let prevInset = 0;
  for (let d = 0; d < count; d++) {
    const lo = thresholds[d];
    const hi = thresholds[d + 1];
    let area = 0;
    let sx = 0;
    let sy = 0;
    let insetSum = 0;
    let insetCount = 0;
    for (let i = 0; i < n * n; i++) {
      const hv = height[i];
      if (hv <= lo && !(d === 0 && g.cov[i] >= 0.5)) continue;
      area++;
      sx += i % n;
      sy += Math.floor(i / n);
      if (hv < hi || d === count - 1) {
        insetSum += sdf[i];
        insetCount++;
      }
    }
    if (d === 0) area0 = Math.max(1, area);
    const scale = Math.min(prevScale, Math.sqrt(area / area0));
    const inset = Math.max(prevInset, insetCount ? insetSum / insetCount : prevInset);
    prevScale = scale;
    prevInset = inset;
    const cx = area ? GEOM_ORIGIN + (sx / area + 0.5) * px : g.centroid[0];
    const cy = area ? GEOM_ORIGIN + (sy / area + 0.5) * px : g.centroid[1];
    levels.push({ height: lo, scale, cx, cy, inset, edgePixels: edgePixels(g, inset) });
  }
  if (g.profiles.size >= 7) g.profiles.delete(g.profiles.keys().next().value as string);
  const profile = { levels };
  g.profiles.set(key, profile);
  return profile;
}

// Marching out from the centroid, the first pixel whose edge distance is at
// most the inset, in each side direction.
function edgePixels(g: Geometry, inset: number): Int32Array {
  const { n, px, sdf, centroid } = g;
  const out = new Int32Array(SIDE_DIRECTIONS);
  const ox = (centroid[0] - GEOM_ORIGIN) / px - 0.5;
  const oy = (centroid[1] - GEOM_ORIGIN) / px - 0.5;
  for (let k = 0; k < SIDE_DIRECTIONS; k++) {
    const a = (2 * Math.PI * k) / SIDE_DIRECTIONS;
    const dx = Math.cos(a);
    const dy = Math.sin(a);
    let last = -1;
    for (let r = 0; r < n; r += 0.5) {
      const x = Math.round(ox + dx * r);
      const y = Math.round(oy + dy * r);
      if (x < 0 || y < 0 || x >= n || y >= n) break;
      const i = y * n + x;
      if (g.valid[i]) last = i;
      if (sdf[i] <= inset) break;
    }
    out[k] = last < 0 ? Math.round(oy) * n + Math.round(ox) : last;
  }
  return out;
}
