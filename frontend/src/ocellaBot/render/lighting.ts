// The lighting table of the rendered looks: the lit colour of every normal
// of the front half-sphere (64 × 64 over the unit disc), for plastic and fabric.
import { toLinear, toSrgb, type RGB } from './colour';
import type { RenderRecord } from './settings';

export const TABLE = 64;

export type Vec3 = [number, number, number];

const norm = (a: Vec3): Vec3 => {
  const l = Math.hypot(a[0], a[1], a[2]) || 1;
  return [a[0] / l, a[1] / l, a[2] / l];
};

export interface LightInputs {
  light: Vec3; // body space
  view: Vec3; // body space
}

// The normal at a table cell (the rim beyond the unit disc is clamped to it).
export function cellNormal(i: number, j: number): Vec3 {
  let x = ((i + 0.5) / TABLE) * 2 - 1;
  let y = ((j + 0.5) / TABLE) * 2 - 1;
  const r = Math.hypot(x, y);
  if (r > 1) {
    x /= r;
    y /= r;
  }
  return [x, y, Math.sqrt(Math.max(0, 1 - x * x - y * y))];
}

// Every cell's normal, and the parts of the fabric terms that depend on the
// normal alone: a rebuild (every turn of the head past a step) computes only
// what the light and the view change.
const CELLS = TABLE * TABLE;
const NX = new Float64Array(CELLS);
const NY = new Float64Array(CELLS);
const NZ = new Float64Array(CELLS);
const UNDER = new Float64Array(CELLS); // how far the normal faces down, shaped
const OVER = new Float64Array(CELLS); // how far it faces up, shaped
for (let k = 0; k < CELLS; k++) {
  const [x, y, z] = cellNormal(k % TABLE, Math.floor(k / TABLE));
  NX[k] = x;
  NY[k] = y;
  NZ[k] = z;
  UNDER[k] = Math.max(0, Math.min(1, (y + 0.15) / 1.05)) ** 1.5;
  OVER[k] = Math.max(0, -y) ** 2;
}

const compress = (v: number, knee: number) => (v <= knee ? v : knee + (1 - knee) * (1 - Math.exp(-(v - knee) / (1 - knee))));

// A soft-edged window of half-width `half`.
const box = (d: number, half: number) => Math.max(0, Math.min(1, (half - Math.abs(d)) / (half * 0.5)));

// What every cell of one plastic table shares.
function plasticTerms(L: Vec3, V: Vec3, rec: RenderRecord) {
  const { shadow, spread } = rec;
  return {
    ambient: Math.max(0.03, 0.3 - 0.15 * shadow),
    wrap: 0.15 + 0.14 * spread,
    H: norm([L[0] + V[0], L[1] + V[1], L[2] + V[2]]),
    e1: Math.min(90, Math.round(110 / spread ** 1.3)),
    e2: Math.max(2, Math.round(8 / spread)),
  };
}

// One cell of a plastic table, its three channels written at out[o].
function plastic(out: Uint8ClampedArray, o: number, k: number, L: Vec3, V: Vec3, base: RGB, rec: RenderRecord, terms: ReturnType<typeof plasticTerms>) {
  const { highlight, rim } = rec;
  const { ambient, wrap, H, e1, e2 } = terms;
  const nx = NX[k];
  const ny = NY[k];
  const nz = NZ[k];
  const diffuse = Math.max(0, (nx * L[0] + ny * L[1] + nz * L[2] + wrap) / (1 + wrap)) * 0.85;
  const nh = Math.max(0, nx * H[0] + ny * H[1] + nz * H[2]);
  const nv = Math.max(0, nx * V[0] + ny * V[1] + nz * V[2]);
  const graze = 1 + 3 * (1 - nv) ** 4;
  const spec = (0.45 * highlight * nh ** e1 + 0.1 * highlight * nh ** e2) * graze;
  const rimLight = 0.3 * rim * (1 - nv) ** 3;
  // A soft window reflected toward the light.
  const rx = 2 * nv * nx - V[0];
  const ry = 2 * nv * ny - V[1];
  const rz = 2 * nv * nz - V[2];
  const win = rz > 0 ? 0.11 * highlight * box(rx - L[0] * 0.8, 0.22) * box(ry - L[1] * 0.8, 0.14) : 0;
  const light = ambient + diffuse;
  const shine = spec + win;
  out[o] = srgbByte(compress(base[0] * light + shine + rimLight * 0.92, 0.75));
  out[o + 1] = srgbByte(compress(base[1] * light + shine * 0.98 + rimLight * 0.96, 0.75));
  out[o + 2] = srgbByte(compress(base[2] * light + shine * 0.95 + rimLight, 0.75));
}

// The body colour deepened for shadows: raised to a power, matched in luminance.
export function deepColour(baseLinear: RGB, vividness: number): RGB {
  const p = 1.8 + 2.2 * vividness;
  const raised = baseLinear.map((v) => v ** p) as RGB;
  const lum = (c: RGB) => 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  const k = lum(raised) > 1e-6 ? lum(baseLinear) / lum(raised) : 1;
  return raised.map((v) => Math.min(1, v * k)) as RGB;
}

// A function of 0..span sampled in `steps`, read back with linear steps
// between the samples: a fabric rebuild evaluates 4,096 cells, and a loop
// that calls the maths library's powers and exponentials runs several times
// slower than one that reads tables.
function sampled(span: number, steps: number, f: (x: number) => number) {
  const values = Float64Array.from({ length: steps + 2 }, (_, i) => f((Math.min(i, steps) / steps) * span));
  const scale = steps / span;
  return (x: number) => {
    const t = Math.min(steps, Math.max(0, x * scale));
    const i = Math.floor(t);
    return values[i] + (values[i + 1] - values[i]) * (t - i);
  };
}

// One cell of a fabric table, its three channels written at out[o].
function fabric(out: Uint8ClampedArray, o: number, k: number, L: Vec3, V: Vec3, base: RGB, deep: RGB, rec: RenderRecord, fillDir: Vec3) {
  const { shadow, sheen } = rec;
  const nx = NX[k];
  const ny = NY[k];
  const nz = NZ[k];
  const nv = Math.max(0, nx * V[0] + ny * V[1] + nz * V[2]);
  const nl = nx * L[0] + ny * L[1] + nz * L[2];
  const away = 1 - nv;
  const wrap = 0.35 + 0.35 * away;
  const diffuse = softPower(Math.max(0, (nl + wrap) / (1 + wrap)));
  const ambient = Math.max(0.03, 0.2 - 0.15 * shadow);
  const fill = 0.14 * Math.max(0, (nx * fillDir[0] + ny * fillDir[1] + nz * fillDir[2] + 0.4) / 1.4);
  const bottom = 0.34 * Math.min(1.6, shadow / 0.35) * UNDER[k];
  const terminator = terminatorGlow(Math.abs(nl));
  const top = 0.25 * sheen * OVER[k];
  const rimSheen = 0.3 * sheen * away * away * away;
  const lit = (ambient + diffuse + fill) * (1 - bottom);
  const tone = Math.min(1, diffuse * 1.1);
  const glow = top + rimSheen;
  for (let c = 0; c < 3; c++) {
    const col = deep[c] + (base[c] - deep[c]) * tone;
    out[o + c] = fabricByte(col * lit + terminator * base[c] + glow);
  }
}

// The sRGB encoding of linear 0..1 as a byte, from a table with linear
// steps between its entries: a rebuild encodes 12,288 values.
const SRGB_STEPS = 4096;
const SRGB = Float32Array.from({ length: SRGB_STEPS + 1 }, (_, i) => 255 * toSrgb(i / SRGB_STEPS));

export function srgbByte(linear: number): number {
  const x = Math.min(1, Math.max(0, linear)) * SRGB_STEPS;
  const i = Math.min(SRGB_STEPS - 1, Math.floor(x));
  return SRGB[i] + (SRGB[i + 1] - SRGB[i]) * (x - i);
}

const FABRIC_KNEE = 0.8;
// The fabric's diffuse falloff, its glow along the terminator (of |n·l|), and
// a lit value compressed above the knee and encoded to an sRGB byte (values
// past 4 come out white in both).
const softPower = sampled(1, 4096, (x) => x ** 1.35);
const terminatorGlow = sampled(1, 4096, (x) => 0.1 * Math.exp(-((x / 0.22) ** 2)));
const fabricByte = sampled(4, 16384, (v) => srgbByte(compress(v, FABRIC_KNEE)));

// sRGB bytes, three per cell.
export function buildLightingTable(rec: RenderRecord, inputs: LightInputs, vividness: number): Uint8ClampedArray {
  const out = new Uint8ClampedArray(CELLS * 3);
  const base = rec.body.map(toLinear) as RGB;
  const L = norm(inputs.light);
  const V = norm(inputs.view);
  if (rec.material === 'fabric') {
    const deep = deepColour(base, vividness);
    const fillDir = norm([-L[0], 0.35, 0.7]);
    for (let k = 0; k < CELLS; k++) fabric(out, 3 * k, k, L, V, base, deep, rec, fillDir);
    return out;
  }
  const terms = plasticTerms(L, V, rec);
  for (let k = 0; k < CELLS; k++) plastic(out, 3 * k, k, L, V, base, rec, terms);
  return out;
}
