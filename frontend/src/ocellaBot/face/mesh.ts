// Small parametric meshes for the accessories: grids of quads on a surface,
// placed on the body, turned with the head, shaded per quad, culled when they
// face away and painted back to front together with lit balls.
import { mix, rgba, type RGB } from '../render/colour';
import { apply, type View } from '../render/view';
import { radialStops, type Stops } from './metal';

export type Vec3 = [number, number, number];
export type Surface = (u: number, v: number) => Vec3;

export type MaterialKind = 'matte' | 'velvet' | 'satin' | 'glossy' | 'knit' | 'gold' | 'silver' | 'gem';

export interface Part {
  key: string; // cache key of the local grid: name and size
  surface: Surface;
  nu: number;
  nv: number;
  material: MaterialKind;
  colour: RGB | ((u: number, v: number) => RGB);
  place: Placement;
  inside: Vec3; // local point the normals face away from
  twoSided?: boolean;
  bias?: number;
  alpha?: number;
}

export interface Ball {
  at: Vec3; // local
  r: number;
  place: Placement;
  stops: Stops;
  bias?: number;
}

// Local to body coordinates (centred box units): rotations then a move.
export interface Placement {
  m: [number, number, number, number, number, number, number, number, number];
  t: Vec3;
}

export function placement(t: Vec3, rollZ = 0, tiltBack = 0, yawY = 0): Placement {
  const [cz, sz] = [Math.cos(rollZ), Math.sin(rollZ)];
  const [cx, sx] = [Math.cos(tiltBack), Math.sin(tiltBack)];
  const [cy, sy] = [Math.cos(yawY), Math.sin(yawY)];
  // Rz · Rx · Ry; tilting back moves the top (−y) away from the viewer (−z).
  const ry = [cy, 0, sy, 0, 1, 0, -sy, 0, cy];
  const rx = [1, 0, 0, 0, cx, -sx, 0, sx, cx];
  const rz = [cz, -sz, 0, sz, cz, 0, 0, 0, 1];
  const mul = (a: number[], b: number[]) =>
    Array.from({ length: 9 }, (_, k) => {
      const [r, c] = [Math.floor(k / 3), k % 3];
      return a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
    });
  return { m: mul(rz, mul(rx, ry)) as Placement['m'], t };
}

export function placePoint(p: Placement, [x, y, z]: Vec3): Vec3 {
  const m = p.m;
  return [m[0] * x + m[1] * y + m[2] * z + p.t[0], m[3] * x + m[4] * y + m[5] * z + p.t[1], m[6] * x + m[7] * y + m[8] * z + p.t[2]];
}

const grids = new Map<string, Vec3[]>();

function grid(part: Part): Vec3[] {
  const key = `${part.key}|${part.nu}x${part.nv}`;
  let g = grids.get(key);
  if (!g) {
    if (grids.size >= 240) grids.clear();
    g = [];
    for (let j = 0; j <= part.nv; j++) for (let i = 0; i <= part.nu; i++) g.push(part.surface(i / part.nu, j / part.nv));
    grids.set(key, g);
  }
  return g;
}

export function clearMeshCaches() {
  grids.clear();
}

// Resolution from the part's size on screen, within bounds.
export function resolution(screenPx: number, min: number, max: number, per = 3): number {
  return Math.max(min, Math.min(max, Math.round(screenPx / per)));
}

const sub = (a: Vec3, b: Vec3): Vec3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const cross = (a: Vec3, b: Vec3): Vec3 => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const norm = (a: Vec3): Vec3 => {
  const l = Math.hypot(a[0], a[1], a[2]) || 1;
  return [a[0] / l, a[1] / l, a[2] / l];
};

// The light in screen space, tilted out of the screen.
export function light3(view: View): Vec3 {
  const [lx, ly] = view.lightDir;
  const c = Math.cos((48 * Math.PI) / 180);
  return norm([lx * c, ly * c, Math.sin((48 * Math.PI) / 180)]);
}

function sampleStops(stops: Stops, t: number): RGB {
  const hex = (h: string): RGB => [parseInt(h.slice(1, 3), 16) / 255, parseInt(h.slice(3, 5), 16) / 255, parseInt(h.slice(5, 7), 16) / 255];
  for (let k = 1; k < stops.length; k++) {
    if (t <= stops[k][0]) {
      const [a, ca] = stops[k - 1];
      const [b, cb] = stops[k];
      return mix(hex(ca), hex(cb), (t - a) / Math.max(1e-6, b - a));
    }
  }
  return hex(stops[stops.length - 1][1]);
}

const GOLD_RAMP: Stops = [
  [0, '#fffbe8'],
  [0.15, '#ffe7a0'],
  [0.4, '#eeb546'],
  [0.7, '#ad7214'],
  [1, '#5a3806'],
];
const SILVER_RAMP: Stops = [
  [0, '#ffffff'],
  [0.2, '#e4e8ee'],
  [0.5, '#a3a9b4'],
  [1, '#3d4149'],
];

export function shade(kind: MaterialKind, n: Vec3, l: Vec3, colour: RGB): RGB {
  const h = norm([l[0], l[1], l[2] + 1]);
  const nl = dot(n, l);
  const nh = Math.max(0, dot(n, h));
  const nv = Math.max(0, n[2]);
  const wrap = (w: number) => Math.max(0, (nl + w) / (1 + w));
  const lift = (c: RGB, k: number): RGB => [c[0] + k, c[1] + k, c[2] + k];
  const scaleC = (c: RGB, k: number): RGB => [c[0] * k, c[1] * k, c[2] * k];
  switch (kind) {
    case 'gold':
    case 'silver': {
      const ramp = kind === 'gold' ? GOLD_RAMP : SILVER_RAMP;
      const base = sampleStops(ramp, Math.min(1, Math.max(0, 0.55 - 0.5 * nl)));
      return lift(base, 0.5 * nh ** 40);
    }
    case 'gem':
      return lift(scaleC(colour, 0.35 + 0.7 * wrap(0.2)), 0.9 * nh ** 60 + 0.15 * (1 - nv) ** 2);
    case 'velvet':
      return lift(scaleC(colour, 0.28 + 0.55 * wrap(0.3) + 0.45 * (1 - nv) ** 2), 0);
    case 'satin':
      return lift(scaleC(colour, 0.35 + 0.7 * wrap(0.35)), 0.22 * nh ** 12);
    case 'glossy':
      return lift(scaleC(colour, 0.3 + 0.7 * wrap(0.2)), 0.35 * nh ** 16 + 0.8 * nh ** 80 + 0.15 * (1 - nv) ** 3);
    case 'knit':
      return lift(scaleC(colour, 0.32 + 0.7 * wrap(0.45)), 0.03 * wrap(0));
    default:
      return lift(scaleC(colour, 0.35 + 0.72 * wrap(0.35)), 0.06 * wrap(0));
  }
}

interface Item {
  depth: number;
  draw: (ctx: CanvasRenderingContext2D) => void;
}

// Quads and balls of the given parts, shaded and painted back to front.
export function paintMeshes(ctx: CanvasRenderingContext2D, view: View, parts: Part[], balls: Ball[] = []) {
  const L = light3(view);
  const items: Item[] = [];
  const toDevice = (s: [number, number, number]) => apply(view.frame, s[0], s[1]);
  for (const part of parts) {
    const g = grid(part);
    const row = part.nu + 1;
    const body = g.map((p) => placePoint(part.place, p));
    const screen = body.map((p) => view.project(p[0], p[1], p[2]));
    const inside = placePoint(part.place, part.inside);
    for (let j = 0; j < part.nv; j++)
      for (let i = 0; i < part.nu; i++) {
        const a = j * row + i;
        const q = [a, a + 1, a + row + 1, a + row];
        const [p0, p1, p2, p3] = q.map((k) => screen[k]);
        let n = norm(cross(sub(p2, p0), sub(p3, p1)));
        const centreBody: Vec3 = [0, 1, 2].map((c) => (body[q[0]][c] + body[q[2]][c]) / 2) as Vec3;
        const out = view.project(...sub(centreBody, inside));
        if (dot(n, out) < 0) n = [-n[0], -n[1], -n[2]];
        if (n[2] < 0) {
          if (!part.twoSided) continue;
          n = [-n[0], -n[1], -n[2]];
        }
        const colour = typeof part.colour === 'function' ? part.colour((i + 0.5) / part.nu, (j + 0.5) / part.nv) : part.colour;
        const fill = rgba(shade(part.material, n, L, colour), part.alpha ?? 1);
        const pts = [p0, p1, p2, p3].map(toDevice);
        items.push({
          depth: (p0[2] + p1[2] + p2[2] + p3[2]) / 4 + (part.bias ?? 0),
          draw: (c) => {
            c.fillStyle = fill;
            c.strokeStyle = fill;
            c.beginPath();
            c.moveTo(...pts[0]);
            c.lineTo(...pts[1]);
            c.lineTo(...pts[2]);
            c.lineTo(...pts[3]);
            c.closePath();
            c.fill();
            c.stroke();
          },
        });
      }
  }
  for (const ball of balls) {
    const s = view.project(...placePoint(ball.place, ball.at));
    const [x, y] = toDevice(s);
    const r = ball.r * view.unit * Math.abs(view.pose.sx);
    items.push({
      depth: s[2] + (ball.bias ?? 0),
      draw: (c) => {
        const grad = c.createRadialGradient(x + L[0] * r * 0.45, y + L[1] * r * 0.45, 0, x, y, r);
        radialStops(grad, ball.stops);
        c.fillStyle = grad;
        c.beginPath();
        c.arc(x, y, r, 0, 2 * Math.PI);
        c.fill();
      },
    });
  }
  items.sort((a, b) => a.depth - b.depth);
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.lineWidth = 0.6;
  ctx.lineJoin = 'round';
  for (const it of items) it.draw(ctx);
  ctx.restore();
}

// ---- surfaces ----------------------------------------------------------------

// A surface of revolution about the vertical axis: profile (v) → [radius, y].
export function revolve(profile: (v: number) => [number, number], opts: { ripple?: (theta: number) => number; depth?: number } = {}): Surface {
  return (u, v) => {
    const theta = 2 * Math.PI * u;
    const [r, y] = profile(v);
    const k = opts.ripple ? opts.ripple(theta) : 1;
    return [r * k * Math.cos(theta), y, r * k * Math.sin(theta) * (opts.depth ?? 1)];
  };
}

// A tube of radius r along a curve in the x-y plane (z is the tube's other axis).
export function tube(curve: (u: number) => [number, number], r: number | ((u: number) => number), depth = 1): Surface {
  return (u, v) => {
    const [x, y] = curve(u);
    const e = 1e-3;
    const [x1, y1] = curve(Math.min(1, u + e));
    const [x0, y0] = curve(Math.max(0, u - e));
    const tl = Math.hypot(x1 - x0, y1 - y0) || 1;
    const [nx, ny] = [-(y1 - y0) / tl, (x1 - x0) / tl];
    const rr = typeof r === 'function' ? r(u) : r;
    const a = 2 * Math.PI * v;
    return [x + nx * rr * Math.cos(a), y + ny * rr * Math.cos(a), rr * Math.sin(a) * depth];
  };
}

export function sphere(r: number, ry = r, rz = r): Surface {
  return (u, v) => {
    const theta = 2 * Math.PI * u;
    const phi = Math.PI * v;
    return [r * Math.sin(phi) * Math.cos(theta), -ry * Math.cos(phi), rz * Math.sin(phi) * Math.sin(theta)];
  };
}
