// The fabric look's fur: a lying direction field, a hair height map of
// tapered strands, lit layers, coloured strokes (guard hairs, fluff, stray
// edge hairs and tufts) and a soft haze. Built once per shape, size, light
// step and fur settings, in idle steps; tinted per bot with its colour.
import { GEOM_ORIGIN, type Geometry } from '../geom/geometry';
import { boxBlur } from '../geom/filters';
import { adjustHsl, type RGB } from './colour';
import { makeCanvas as makeScratchCanvas } from './canvas';
import type { CanvasMaker } from './rendered';
import type { FurSettings, RenderRecord } from './settings';
import type { View } from './view';

export const FUR_ORIGIN = -23;
export const FUR_SPAN = 146;
const FIELD = 112;

export interface FurKey extends FurSettings {
  outline: string;
  n: number;
  halfDepth: number;
  size: 192 | 320 | 512;
  lightStep: number; // degrees, a multiple of 15
}

export interface FurLayers {
  size: number;
  lum: Uint8ClampedArray;
  alpha: Uint8ClampedArray;
  glint: Uint8ClampedArray;
  back: Uint8ClampedArray;
  haze: Uint8ClampedArray;
}

export function furSizeFor(devicePx: number): 192 | 320 | 512 {
  return devicePx <= 200 ? 192 : devicePx <= 360 ? 320 : 512;
}

export function furKeyOf(rec: RenderRecord, g: Geometry, devicePx: number): FurKey {
  return { ...rec.fur, outline: rec.outline, n: g.n, halfDepth: Math.round(rec.halfDepth * 2) / 2, size: furSizeFor(devicePx), lightStep: (Math.round(rec.light / 15) * 15) % 360 };
}

// Value noise and a small seeded generator, so every build is the same.
function hash(x: number, y: number): number {
  const s = Math.sin(x * 12.9898 + y * 78.233) * 43758.5453;
  return s - Math.floor(s);
}

function noise(x: number, y: number): number {
  const i = Math.floor(x);
  const j = Math.floor(y);
  const fx = x - i;
  const fy = y - j;
  const u = fx * fx * (3 - 2 * fx);
  const v = fy * fy * (3 - 2 * fy);
  const a = hash(i, j);
  const b = hash(i + 1, j);
  const c = hash(i, j + 1);
  const d = hash(i + 1, j + 1);
  return a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v;
}

function rng(seed: number) {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    return (s >>> 0) / 4294967296;
  };
}

// Bilinear sample of a geometry field at a box point (0 outside the grid).
function sampler(g: Geometry) {
  return (field: Float32Array, x: number, y: number, outside = 0) => {
    const gx = (x - GEOM_ORIGIN) / g.px - 0.5;
    const gy = (y - GEOM_ORIGIN) / g.px - 0.5;
    if (gx < 0 || gy < 0 || gx > g.n - 1 || gy > g.n - 1) return outside;
    const x0 = Math.floor(gx);
    const y0 = Math.floor(gy);
    const x1 = Math.min(g.n - 1, x0 + 1);
    const y1 = Math.min(g.n - 1, y0 + 1);
    const fx = gx - x0;
    const fy = gy - y0;
    const at = (xx: number, yy: number) => field[yy * g.n + xx];
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
  };
}

const smooth = (e0: number, e1: number, x: number) => {
  const t = Math.min(1, Math.max(0, (x - e0) / (e1 - e0)));
  return t * t * (3 - 2 * t);
};

export function* buildFur(key: FurKey, g: Geometry, makeCanvas: CanvasMaker = makeScratchCanvas): Generator<void, FurLayers | null> {
  const sample = sampler(g);
  const T = key.size;
  const unitPx = T / FUR_SPAN;
  const cell = FUR_SPAN / FIELD;
  let top = 100;
  for (let y = 0; y < g.n && top === 100; y++) for (let x = 0; x < g.n; x++) if (g.cov[y * g.n + x] >= 0.5) top = GEOM_ORIGIN + y * g.px;

  // 1. Fields: the direction the hair lies in, and the side and underside masks.
  const dirX = new Float32Array(FIELD * FIELD);
  const dirY = new Float32Array(FIELD * FIELD);
  const root: [number, number] = [50, top - 17];
  for (let j = 0; j < FIELD; j++) {
    for (let i = 0; i < FIELD; i++) {
      const x = FUR_ORIGIN + (i + 0.5) * cell;
      const y = FUR_ORIGIN + (j + 0.5) * cell;
      let dx = x - root[0];
      let dy = y - root[1];
      let l = Math.hypot(dx, dy) || 1;
      dx /= l;
      dy /= l;
      dy += 1.1 * key.gravity;
      l = Math.hypot(dx, dy) || 1;
      dx /= l;
      dy /= l;
      const d = sample(g.sdf, x, y, -10);
      const comb = smooth(6, 0, d);
      if (comb > 0) {
        const ex = sample(g.sdf, x + 1, y, -10) - sample(g.sdf, x - 1, y, -10);
        const ey = sample(g.sdf, x, y + 1, -10) - sample(g.sdf, x, y - 1, -10);
        const el = Math.hypot(ex, ey) || 1;
        let tx = -ey / el;
        let ty = ex / el;
        if (tx * dx + ty * dy < 0) [tx, ty] = [-tx, -ty];
        dx += (tx - dx) * comb * 0.7;
        dy += (ty - dy) * comb * 0.7;
      }
      const turn = key.curl * Math.PI * (1.1 * (noise(x / 3.4, y / 3.4) - 0.5) + 0.7 * (noise(x / 13 + 7, y / 13 + 3) - 0.5));
      const [c, s] = [Math.cos(turn), Math.sin(turn)];
      const k = j * FIELD + i;
      l = Math.hypot(dx, dy) || 1;
      dirX[k] = (dx * c - dy * s) / l;
      dirY[k] = (dx * s + dy * c) / l;
    }
    if (j % 4 === 3) yield;
  }
  const fieldAt = (x: number, y: number): [number, number] => {
    const i = Math.min(FIELD - 1, Math.max(0, Math.floor((x - FUR_ORIGIN) / cell)));
    const j = Math.min(FIELD - 1, Math.max(0, Math.floor((y - FUR_ORIGIN) / cell)));
    return [dirX[j * FIELD + i], dirY[j * FIELD + i]];
  };

  // 2. Hair height map: tapered strands stamped by maximum.
  const hair = new Float32Array(T * T);
  const tone = new Float32Array(T * T);
  const random = rng(0x9e3779b1 ^ Math.round(key.length * 100) ^ (Math.round(key.clumps * 100) << 8));
  const spacing = (0.55 + 0.28 * key.length + 0.22 * key.clumps) / Math.sqrt(key.density / 1.6);
  const strandLength = 1.5 + 1.6 * key.length;
  const strandWidth = (0.8 + 0.45 * key.length) * (0.65 + 0.4 * key.clumps);
  const clumpCell = spacing * 3.2;
  const rows = Math.ceil(FUR_SPAN / spacing);
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < rows; c++) {
      const x = FUR_ORIGIN + (c + random()) * spacing;
      const y = FUR_ORIGIN + (r + random()) * spacing;
      if (sample(g.sdf, x, y, -10) < -0.4 * key.length) continue;
      let [dx, dy] = fieldAt(x, y);
      const cx = (Math.floor(x / clumpCell) + 0.5) * clumpCell;
      const cy = (Math.floor(y / clumpCell) + 0.5) * clumpCell;
      const [kx, ky] = fieldAt(cx, cy);
      dx += (kx - dx) * key.clumps;
      dy += (ky - dy) * key.clumps;
      const dl = Math.hypot(dx, dy) || 1;
      stampStrand(hair, tone, T, unitPx, x, y, dx / dl, dy / dl, strandLength * (0.75 + 0.5 * random()), strandWidth, 0.6 + 0.4 * random());
    }
    if (r % 3 === 2) yield;
  }
  yield;
  const blurred = boxBlur(hair, T, Math.max(1, Math.round(unitPx * 0.25)));
  yield;

  // 3. Lit layers from the hair map and a strand lighting model.
  const a = (key.lightStep * Math.PI) / 180;
  const tilt = (48 * Math.PI) / 180;
  const L = [Math.sin(a) * Math.cos(tilt), -Math.cos(a) * Math.cos(tilt), Math.sin(tilt)];
  const Hv = [L[0], L[1], L[2] + 1];
  const hl = Math.hypot(Hv[0], Hv[1], Hv[2]);
  const lum = new Uint8ClampedArray(T * T);
  const alpha = new Uint8ClampedArray(T * T);
  const glint = new Uint8ClampedArray(T * T);
  const back = new Float32Array(T * T);
  const bodyMask = new Float32Array(T * T);
  for (let py = 0; py < T; py++) {
    const y = FUR_ORIGIN + (py + 0.5) / unitPx;
    for (let px = 0; px < T; px++) {
      const x = FUR_ORIGIN + (px + 0.5) / unitPx;
      const i = py * T + px;
      const d = sample(g.sdf, x, y, -20);
      const body = smooth(-0.8, 1.2, d);
      bodyMask[i] = body;
      const hv = blurred[i];
      if (body <= 0 && hv <= 0.01) continue;
      const nx = sample(g.nx, x, y);
      const ny = sample(g.ny, x, y);
      const nz = Math.sqrt(Math.max(0, 1 - nx * nx - ny * ny));
      const nl = nx * L[0] + ny * L[1] + nz * L[2];
      const kd = Math.max(0, (nl + 0.5) / 1.5);
      const [tx, ty] = fieldAt(x, y);
      const tz = -(tx * nx + ty * ny) / Math.max(0.2, nz);
      const tl = Math.hypot(tx, ty, tz) || 1;
      const th = (tx * Hv[0] + ty * Hv[1] + tz * Hv[2]) / (tl * hl);
      const sinTH = Math.sqrt(Math.max(0, 1 - th * th));
      const under = smooth(0.2, 0.85, ny);
      const shadeV = (0.22 + 0.78 * kd) * (0.5 + 0.5 * Math.min(1, hv)) * (0.85 + 0.3 * (tone[i] - 0.5)) * (1 - 0.3 * under);
      lum[i] = 255 * Math.min(1, shadeV);
      alpha[i] = 255 * Math.min(1, body + Math.min(1, hv * 1.3) * (1 - body) * key.fuzz);
      glint[i] = 255 * Math.min(1, hv * sinTH ** 60 * kd);
      back[i] = hv * (1 - nz) ** 2 * smooth(6, 0, d);
    }
    if (py % 6 === 5) yield;
  }

  // 4. Strokes: guard hairs, fluff, stray edge hairs and tufts, in tone steps.
  const strokes = makeCanvas(T, T);
  // Read back below: a canvas kept in memory draws each stroke as it comes,
  // where a GPU one would queue them all and draw them in one long step at
  // the read.
  const sctx = strokes?.getContext('2d', { willReadFrequently: true });
  if (!strokes || !sctx) return null;
  sctx.setTransform(unitPx, 0, 0, unitPx, -FUR_ORIGIN * unitPx, -FUR_ORIGIN * unitPx);
  sctx.lineCap = 'round';
  const area = g.area;
  const guard = Math.round((area / 14) * key.density);
  const fluff = T >= 320 ? Math.round((area / 3.5) * key.density) : 0;
  const strokeRandom = rng(0x85ebca6b ^ T);
  const toneOf = (x: number, y: number) => {
    const nx = sample(g.nx, x, y);
    const ny = sample(g.ny, x, y);
    const nz = Math.sqrt(Math.max(0, 1 - nx * nx - ny * ny));
    const kd = Math.max(0, (nx * L[0] + ny * L[1] + nz * L[2] + 0.5) / 1.5);
    return Math.round(15 * Math.min(1, 0.25 + 0.75 * kd * (0.8 + 0.4 * strokeRandom()))) / 15;
  };
  const batch = 30;
  const drawCurves = (count: number, len: number, width: number) => {
    const out: (() => void)[] = [];
    for (let k = 0; k < count; k++) {
      out.push(() => {
        let x = 0;
        let y = 0;
        for (let tries = 0; tries < 6; tries++) {
          x = 50 + (strokeRandom() - 0.5) * 110;
          y = 50 + (strokeRandom() - 0.5) * 110;
          if (sample(g.sdf, x, y, -10) > 0.5) break;
        }
        if (sample(g.sdf, x, y, -10) <= 0.5) return;
        const [dx, dy] = fieldAt(x, y);
        const l = len * (0.7 + 0.6 * strokeRandom());
        const bend = (strokeRandom() - 0.5) * key.curl * 1.4;
        const t = toneOf(x, y);
        const path = () => {
          sctx.beginPath();
          sctx.moveTo(x, y);
          sctx.bezierCurveTo(x + dx * l * 0.33 - dy * bend, y + dy * l * 0.33 + dx * bend, x + dx * l * 0.66 - dy * bend, y + dy * l * 0.66 + dx * bend, x + dx * l, y + dy * l);
        };
        sctx.lineWidth = width * 1.3;
        sctx.strokeStyle = `rgba(${Math.round(t * 90)},${Math.round(t * 90)},${Math.round(t * 90)},0.35)`;
        sctx.save();
        sctx.translate(0.25, 0.45);
        path();
        sctx.stroke();
        sctx.restore();
        sctx.lineWidth = width;
        const v = Math.round(t * 255);
        sctx.strokeStyle = `rgba(${v},${v},${v},0.85)`;
        path();
        sctx.stroke();
      });
    }
    return out;
  };
  const jobs = [...drawCurves(fluff, strandLength * 0.7, 0.32), ...drawCurves(guard, strandLength * 1.6, 0.42)];
  for (let k = 0; k < jobs.length; k++) {
    jobs[k]();
    if (k % batch === batch - 1) yield;
  }
  // Stray hairs and tufts sticking out of the outline.
  const stray = Math.round(26 * key.fuzz * key.density);
  for (let k = 0; k < stray; k++) {
    const a2 = strokeRandom() * 2 * Math.PI;
    let r = 0;
    while (r < 70 && sample(g.sdf, 50 + Math.cos(a2) * r, 50 + Math.sin(a2) * r, -10) > 0) r += 0.5;
    const ex = 50 + Math.cos(a2) * (r - 0.8);
    const ey = 50 + Math.sin(a2) * (r - 0.8);
    const [dx, dy] = fieldAt(ex, ey);
    const out = [Math.cos(a2), Math.sin(a2)];
    const hairs = strokeRandom() < 0.35 ? 4 + Math.floor(strokeRandom() * 5) : 1;
    const t = toneOf(ex - out[0] * 2, ey - out[1] * 2);
    const v = Math.round(t * 255);
    sctx.strokeStyle = `rgba(${v},${v},${v},0.75)`;
    sctx.lineWidth = 0.3;
    for (let h = 0; h < hairs; h++) {
      const len = strandLength * (0.6 + 0.8 * strokeRandom()) * (0.6 + 0.6 * key.fuzz);
      const sx = ex + (strokeRandom() - 0.5) * 1.2;
      const sy = ey + (strokeRandom() - 0.5) * 1.2;
      const mx = (dx + out[0]) / 2;
      const my = (dy + out[1]) / 2;
      sctx.beginPath();
      sctx.moveTo(sx, sy);
      sctx.quadraticCurveTo(sx + mx * len * 0.6, sy + my * len * 0.6, sx + (out[0] * 0.6 + dx * 0.4) * len, sy + (out[1] * 0.6 + dy * 0.4 + 0.3 * key.gravity) * len);
      sctx.stroke();
    }
  }
  yield;
  const strokeData = sctx.getImageData(0, 0, T, T).data;
  yield;
  for (let i = 0; i < T * T; i++) {
    const sa = strokeData[4 * i + 3] / 255;
    if (sa <= 0) continue;
    lum[i] = lum[i] + (strokeData[4 * i] - lum[i]) * sa;
    alpha[i] = Math.max(alpha[i], 255 * sa);
  }
  yield;

  // 5. The soft back light and the haze around the silhouette.
  const softBack = boxBlur(back, T, Math.max(1, Math.round(unitPx * 1.2)));
  yield;
  const backOut = new Uint8ClampedArray(T * T);
  for (let i = 0; i < T * T; i++) backOut[i] = 255 * Math.min(1, 0.6 * back[i] + 0.6 * softBack[i]);
  yield;
  const spread = boxBlur(bodyMask, T, Math.max(1, Math.round(unitPx * 2.5)));
  yield;
  const haze = new Uint8ClampedArray(T * T);
  for (let i = 0; i < T * T; i++) haze[i] = 255 * Math.min(1, spread[i] * (1 - bodyMask[i]) * 0.9 * key.fuzz);
  return { size: T, lum, alpha, glint, back: backOut, haze };
}

// One strand from (x, y) along (dx, dy): a ridge that tapers toward its tip.
function stampStrand(hair: Float32Array, tone: Float32Array, T: number, unitPx: number, x: number, y: number, dx: number, dy: number, len: number, width: number, shade: number) {
  const x0 = (x - FUR_ORIGIN) * unitPx;
  const y0 = (y - FUR_ORIGIN) * unitPx;
  const lx = dx * len * unitPx;
  const ly = dy * len * unitPx;
  const half = (width * unitPx) / 2;
  const minX = Math.max(0, Math.floor(Math.min(x0, x0 + lx) - half));
  const maxX = Math.min(T - 1, Math.ceil(Math.max(x0, x0 + lx) + half));
  const minY = Math.max(0, Math.floor(Math.min(y0, y0 + ly) - half));
  const maxY = Math.min(T - 1, Math.ceil(Math.max(y0, y0 + ly) + half));
  const l2 = lx * lx + ly * ly || 1;
  for (let py = minY; py <= maxY; py++)
    for (let px = minX; px <= maxX; px++) {
      const rx = px + 0.5 - x0;
      const ry = py + 0.5 - y0;
      const s = Math.min(1, Math.max(0, (rx * lx + ry * ly) / l2));
      const w = half * (1 - 0.7 * s);
      const ox = rx - s * lx;
      const oy = ry - s * ly;
      const d2 = (ox * ox + oy * oy) / (w * w);
      if (d2 >= 1) continue;
      const v = (0.55 + 0.45 * s) * (1 - d2);
      const i = py * T + px;
      if (v > hair[i]) {
        hair[i] = v;
        tone[i] = shade;
      }
    }
}

// ---- per bot: the layers tinted with its colour ------------------------------

// How strongly the fur shows at this turn of the head, and whether its glint
// and back light do.
export const furAlpha = (view: View) => smooth(0.36, 0.62, Math.abs(view.facing));
export const furGlints = (view: View, devicePx: number) => devicePx >= 160 && view.facing > 0;

interface Tinted {
  fur: HTMLCanvasElement;
  glint: HTMLCanvasElement;
  back: HTMLCanvasElement;
  haze: HTMLCanvasElement;
}

export class FurPainter {
  private layers: FurLayers | null = null;
  private colourKey = '';
  private tinted: Tinted | null = null;
  private sized: { from: Tinted; side: number; layers: Tinted } | null = null;

  constructor(private readonly makeCanvas: CanvasMaker) {}

  private tint(layers: FurLayers, rec: RenderRecord): Tinted | null {
    const key = rec.body.join(',');
    if (this.tinted && this.layers === layers && this.colourKey === key) return this.tinted;
    const T = layers.size;
    const deep = adjustHsl(rec.body, -0.3, 0.1);
    const light = adjustHsl(rec.body, 0.1, -0.02);
    const rimColour = adjustHsl(rec.body, 0.22, -0.05);
    const layer = (colour: (i: number) => RGB, alpha: Uint8ClampedArray): HTMLCanvasElement | null => {
      const c = this.makeCanvas(T, T);
      const ctx = c?.getContext('2d');
      if (!c || !ctx) return null;
      const img = ctx.createImageData(T, T);
      const d = img.data;
      for (let i = 0; i < T * T; i++) {
        const a = alpha[i];
        if (!a) continue;
        const [r, g, b] = colour(i);
        d[4 * i] = 255 * r;
        d[4 * i + 1] = 255 * g;
        d[4 * i + 2] = 255 * b;
        d[4 * i + 3] = a;
      }
      ctx.putImageData(img, 0, 0);
      return c;
    };
    const fur = layer((i) => {
      const t = layers.lum[i] / 255;
      return [deep[0] + (light[0] - deep[0]) * t, deep[1] + (light[1] - deep[1]) * t, deep[2] + (light[2] - deep[2]) * t];
    }, layers.alpha);
    const glint = layer(() => [1, 0.97, 0.9], layers.glint);
    const back = layer(() => rimColour, layers.back);
    const haze = layer(() => rimColour, layers.haze);
    if (!fur || !glint || !back || !haze) return null;
    this.layers = layers;
    this.colourKey = key;
    this.tinted = { fur, glint, back, haze };
    return this.tinted;
  }

  // The tinted layers scaled once to about the size they are drawn at, so
  // that each drawing of the body copies them rather than shrinking them.
  private atSize(t: Tinted, devicePx: number): Tinted {
    const side = Math.ceil((FUR_SPAN * devicePx) / 100);
    if (t.fur.width <= side) return t;
    if (this.sized?.from === t && this.sized.side === side) return this.sized.layers;
    const scaled = (c: HTMLCanvasElement): HTMLCanvasElement | null => {
      const out = this.makeCanvas(side, side);
      const ctx = out?.getContext('2d');
      if (!out || !ctx) return null;
      ctx.imageSmoothingEnabled = true;
      ctx.imageSmoothingQuality = 'high';
      ctx.drawImage(c, 0, 0, side, side);
      return out;
    };
    const [fur, glint, back, haze] = [t.fur, t.glint, t.back, t.haze].map(scaled);
    if (!fur || !glint || !back || !haze) return t;
    this.sized = { from: t, side, layers: { fur, glint, back, haze } };
    return this.sized.layers;
  }

  // Drawn over the shaded front; fades out as the bot turns sideways.
  draw(ctx: CanvasRenderingContext2D, view: View, rec: RenderRecord, layers: FurLayers, devicePx: number): boolean {
    const tinted = this.tint(layers, rec);
    if (!tinted) return false;
    const t = this.atSize(tinted, devicePx);
    const k = furAlpha(view);
    if (k <= 0) return true;
    ctx.setTransform(...view.boxAt(0));
    // The layers are already at about this size: a plain filter will do.
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'low';
    const put = (c: HTMLCanvasElement, a: number) => {
      if (a <= 0) return;
      ctx.globalAlpha = Math.min(1, a);
      ctx.drawImage(c, FUR_ORIGIN, FUR_ORIGIN, FUR_SPAN, FUR_SPAN);
    };
    put(t.haze, k * Math.min(1, 0.5 + 0.5 * rec.rim));
    put(t.fur, k);
    if (furGlints(view, devicePx)) {
      put(t.glint, k * Math.min(1, 0.2 + 0.6 * rec.shine));
      put(t.back, k * Math.min(1, 0.6 * rec.rim));
    }
    ctx.globalAlpha = 1;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    return true;
  }
}
