// The lighting table of the rendered looks: the lit colour of every normal
// of the front half-sphere (64 × 64 over the unit disc), for plastic and fabric.
import { toLinear, toSrgb, type RGB } from './colour';
import type { RenderRecord } from './settings';

export const TABLE = 64;

export type Vec3 = [number, number, number];

const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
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

const NORMALS: Vec3[] = Array.from({ length: TABLE * TABLE }, (_, k) => cellNormal(k % TABLE, Math.floor(k / TABLE)));

const compress = (v: number, knee: number) => (v <= knee ? v : knee + (1 - knee) * (1 - Math.exp(-(v - knee) / (1 - knee))));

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

function plastic(n: Vec3, L: Vec3, V: Vec3, base: RGB, rec: RenderRecord, terms: ReturnType<typeof plasticTerms>): RGB {
  const { highlight, rim } = rec;
  const { ambient, wrap, H, e1, e2 } = terms;
  const diffuse = Math.max(0, (dot(n, L) + wrap) / (1 + wrap)) * 0.85;
  const nh = Math.max(0, dot(n, H));
  const nv = Math.max(0, dot(n, V));
  const graze = 1 + 3 * (1 - nv) ** 4;
  const spec = (0.45 * highlight * nh ** e1 + 0.1 * highlight * nh ** e2) * graze;
  const rimLight = 0.3 * rim * (1 - nv) ** 3;
  // A soft window reflected toward the light.
  const R: Vec3 = [2 * nv * n[0] - V[0], 2 * nv * n[1] - V[1], 2 * nv * n[2] - V[2]];
  const box = (d: number, half: number) => Math.max(0, Math.min(1, (half - Math.abs(d)) / (half * 0.5)));
  const win = R[2] > 0 ? 0.11 * highlight * box(R[0] - L[0] * 0.8, 0.22) * box(R[1] - L[1] * 0.8, 0.14) : 0;
  const warm: RGB = [1, 0.98, 0.95];
  const cool: RGB = [0.92, 0.96, 1];
  return [0, 1, 2].map((c) => compress(base[c] * (ambient + diffuse) + (spec + win) * warm[c] + rimLight * cool[c], 0.75)) as RGB;
}

// The body colour deepened for shadows: raised to a power, matched in luminance.
export function deepColour(baseLinear: RGB, vividness: number): RGB {
  const p = 1.8 + 2.2 * vividness;
  const raised = baseLinear.map((v) => v ** p) as RGB;
  const lum = (c: RGB) => 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  const k = lum(raised) > 1e-6 ? lum(baseLinear) / lum(raised) : 1;
  return raised.map((v) => Math.min(1, v * k)) as RGB;
}

function fabric(n: Vec3, L: Vec3, V: Vec3, base: RGB, deep: RGB, rec: RenderRecord, fillDir: Vec3): RGB {
  const { shadow, sheen } = rec;
  const nv = Math.max(0, dot(n, V));
  const nl = dot(n, L);
  const wrap = 0.35 + 0.35 * (1 - nv);
  const diffuse = Math.max(0, (nl + wrap) / (1 + wrap)) ** 1.35;
  const ambient = Math.max(0.03, 0.2 - 0.15 * shadow);
  const fill = 0.14 * Math.max(0, (dot(n, fillDir) + 0.4) / 1.4);
  const bottom = 0.34 * Math.min(1.6, shadow / 0.35) * Math.max(0, Math.min(1, (n[1] + 0.15) / 1.05)) ** 1.5;
  const terminator = 0.1 * Math.exp(-((nl / 0.22) ** 2));
  const top = 0.25 * sheen * Math.max(0, -n[1]) ** 2;
  const rimSheen = 0.3 * sheen * (1 - nv) ** 3;
  const lit = (ambient + diffuse + fill) * (1 - bottom);
  const tone = Math.min(1, diffuse * 1.1);
  return [0, 1, 2].map((c) => {
    const col = deep[c] + (base[c] - deep[c]) * tone;
    return compress(col * lit + terminator * base[c] + top + rimSheen, 0.8);
  }) as RGB;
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

// sRGB bytes, three per cell.
export function buildLightingTable(rec: RenderRecord, inputs: LightInputs, vividness: number): Uint8ClampedArray {
  const out = new Uint8ClampedArray(TABLE * TABLE * 3);
  const base = rec.body.map(toLinear) as RGB;
  const deep = deepColour(base, vividness);
  const L = norm(inputs.light);
  const V = norm(inputs.view);
  const fillDir = norm([-L[0], 0.35, 0.7]);
  const terms = plasticTerms(L, V, rec);
  for (let j = 0; j < TABLE; j++)
    for (let i = 0; i < TABLE; i++) {
      const n = NORMALS[j * TABLE + i];
      const c = rec.material === 'fabric' ? fabric(n, L, V, base, deep, rec, fillDir) : plastic(n, L, V, base, rec, terms);
      const k = 3 * (j * TABLE + i);
      out[k] = srgbByte(c[0]);
      out[k + 1] = srgbByte(c[1]);
      out[k + 2] = srgbByte(c[2]);
    }
  return out;
}
