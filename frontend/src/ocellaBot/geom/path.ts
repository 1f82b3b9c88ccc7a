// SVG outline paths as cubic Bézier subpaths: parsed once, then flattened
// for the rasterizer or replayed into canvas paths.
export type Cubic = [number, number, number, number, number, number, number, number];

export interface Subpath {
  segments: Cubic[];
}

const TOKEN = /[MmLlHhVvCcSsQqTtAaZz]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/g;

const line = (x0: number, y0: number, x1: number, y1: number): Cubic => [
  x0,
  y0,
  x0 + (x1 - x0) / 3,
  y0 + (y1 - y0) / 3,
  x0 + (2 * (x1 - x0)) / 3,
  y0 + (2 * (y1 - y0)) / 3,
  x1,
  y1,
];

const quad = (x0: number, y0: number, qx: number, qy: number, x1: number, y1: number): Cubic => [
  x0,
  y0,
  x0 + (2 / 3) * (qx - x0),
  y0 + (2 / 3) * (qy - y0),
  x1 + (2 / 3) * (qx - x1),
  y1 + (2 / 3) * (qy - y1),
  x1,
  y1,
];

// Endpoint arc to centre form, then one cubic per quarter turn at most.
function arc(x0: number, y0: number, rx: number, ry: number, rotDeg: number, large: boolean, sweep: boolean, x1: number, y1: number): Cubic[] {
  if (rx === 0 || ry === 0) return [line(x0, y0, x1, y1)];
  rx = Math.abs(rx);
  ry = Math.abs(ry);
  const phi = (rotDeg * Math.PI) / 180;
  const cos = Math.cos(phi);
  const sin = Math.sin(phi);
  const dx = (x0 - x1) / 2;
  const dy = (y0 - y1) / 2;
  const xp = cos * dx + sin * dy;
  const yp = -sin * dx + cos * dy;
  const lambda = (xp * xp) / (rx * rx) + (yp * yp) / (ry * ry);
  if (lambda > 1) {
    rx *= Math.sqrt(lambda);
    ry *= Math.sqrt(lambda);
  }
  const num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
  const den = rx * rx * yp * yp + ry * ry * xp * xp;
  let k = Math.sqrt(Math.max(0, num / den));
  if (large === sweep) k = -k;
  const cxp = (k * rx * yp) / ry;
  const cyp = (-k * ry * xp) / rx;
  const cx = cos * cxp - sin * cyp + (x0 + x1) / 2;
  const cy = sin * cxp + cos * cyp + (y0 + y1) / 2;
  const angle = (ux: number, uy: number, vx: number, vy: number) => Math.atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  const t0 = angle(1, 0, (xp - cxp) / rx, (yp - cyp) / ry);
  let dt = angle((xp - cxp) / rx, (yp - cyp) / ry, (-xp - cxp) / rx, (-yp - cyp) / ry);
  if (!sweep && dt > 0) dt -= 2 * Math.PI;
  if (sweep && dt < 0) dt += 2 * Math.PI;
  const parts = Math.max(1, Math.ceil(Math.abs(dt) / (Math.PI / 2) - 1e-9));
  const step = dt / parts;
  const alpha = (4 / 3) * Math.tan(step / 4);
  const point = (t: number): [number, number] => {
    const ex = rx * Math.cos(t);
    const ey = ry * Math.sin(t);
    return [cx + cos * ex - sin * ey, cy + sin * ex + cos * ey];
  };
  const deriv = (t: number): [number, number] => {
    const ex = -rx * Math.sin(t);
    const ey = ry * Math.cos(t);
    return [cos * ex - sin * ey, sin * ex + cos * ey];
  };
  const out: Cubic[] = [];
  let [px, py] = [x0, y0];
  for (let i = 0; i < parts; i++) {
    const ta = t0 + i * step;
    const tb = ta + step;
    const [dax, day] = deriv(ta);
    const [dbx, dby] = deriv(tb);
    const [bx, by] = i === parts - 1 ? [x1, y1] : point(tb);
    out.push([px, py, px + alpha * dax, py + alpha * day, bx - alpha * dbx, by - alpha * dby, bx, by]);
    [px, py] = [bx, by];
  }
  return out;
}

export function parsePath(d: string): Subpath[] {
  const tokens = d.match(TOKEN) ?? [];
  const subpaths: Subpath[] = [];
  let current: Subpath | null = null;
  let i = 0;
  let cmd = '';
  let x = 0;
  let y = 0;
  let startX = 0;
  let startY = 0;
  let lastCtrl: [number, number] | null = null;
  let lastQuad: [number, number] | null = null;
  const num = () => {
    const v = Number(tokens[i++]);
    if (!Number.isFinite(v)) throw new Error(`bad number in path: ${d.slice(0, 40)}`);
    return v;
  };
  const push = (seg: Cubic) => {
    if (!current) {
      current = { segments: [] };
      subpaths.push(current);
    }
    current.segments.push(seg);
    x = seg[6];
    y = seg[7];
  };
  while (i < tokens.length) {
    if (/^[A-Za-z]$/.test(tokens[i])) cmd = tokens[i++];
    else if (!cmd) throw new Error('path must start with a command');
    const rel = cmd === cmd.toLowerCase();
    const ox = rel ? x : 0;
    const oy = rel ? y : 0;
    const c = cmd.toUpperCase();
    let ctrl: [number, number] | null = null;
    let qctrl: [number, number] | null = null;
    switch (c) {
      case 'M': {
        x = num() + ox;
        y = num() + oy;
        startX = x;
        startY = y;
        current = null;
        cmd = rel ? 'l' : 'L';
        break;
      }
      case 'L':
        push(line(x, y, num() + ox, num() + oy));
        break;
      case 'H':
        push(line(x, y, num() + ox, y));
        break;
      case 'V':
        push(line(x, y, x, num() + oy));
        break;
      case 'C': {
        const [ax, ay, bx, by, ex, ey] = [num() + ox, num() + oy, num() + ox, num() + oy, num() + ox, num() + oy];
        push([x, y, ax, ay, bx, by, ex, ey]);
        ctrl = [bx, by];
        break;
      }
      case 'S': {
        const [ax, ay] = lastCtrl ? [2 * x - lastCtrl[0], 2 * y - lastCtrl[1]] : [x, y];
        const [bx, by, ex, ey] = [num() + ox, num() + oy, num() + ox, num() + oy];
        push([x, y, ax, ay, bx, by, ex, ey]);
        ctrl = [bx, by];
        break;
      }
      case 'Q': {
        const [qx, qy, ex, ey] = [num() + ox, num() + oy, num() + ox, num() + oy];
        push(quad(x, y, qx, qy, ex, ey));
        qctrl = [qx, qy];
        break;
      }
      case 'T': {
        const prev: [number, number] | null = lastQuad;
        const qx: number = prev ? 2 * x - prev[0] : x;
        const qy: number = prev ? 2 * y - prev[1] : y;
        push(quad(x, y, qx, qy, num() + ox, num() + oy));
        qctrl = [qx, qy];
        break;
      }
      case 'A': {
        const [rx, ry, rot, large, sweep, ex, ey] = [num(), num(), num(), num(), num(), num() + ox, num() + oy];
        for (const seg of arc(x, y, rx, ry, rot, large !== 0, sweep !== 0, ex, ey)) push(seg);
        break;
      }
      case 'Z': {
        if (current && (x !== startX || y !== startY)) push(line(x, y, startX, startY));
        x = startX;
        y = startY;
        current = null;
        break;
      }
      default:
        throw new Error(`unsupported path command ${cmd}`);
    }
    lastCtrl = ctrl;
    lastQuad = qctrl;
  }
  // Fills close open subpaths.
  for (const sp of subpaths) {
    const first = sp.segments[0];
    const last = sp.segments[sp.segments.length - 1];
    if (first && (last[6] !== first[0] || last[7] !== first[1])) sp.segments.push(line(last[6], last[7], first[0], first[1]));
  }
  return subpaths.filter((sp) => sp.segments.length > 0);
}

// Polygons, one per subpath, with pieces about `tolerance` units long.
export function flatten(subpaths: Subpath[], tolerance = 0.5): Float64Array[] {
  return subpaths.map((sp) => {
    const pts: number[] = [];
    for (const [x0, y0, x1, y1, x2, y2, x3, y3] of sp.segments) {
      const len = Math.hypot(x1 - x0, y1 - y0) + Math.hypot(x2 - x1, y2 - y1) + Math.hypot(x3 - x2, y3 - y2);
      const n = Math.max(1, Math.ceil(len / tolerance));
      for (let k = 0; k < n; k++) {
        const t = k / n;
        const u = 1 - t;
        const a = u * u * u;
        const b = 3 * u * u * t;
        const c = 3 * u * t * t;
        const e = t * t * t;
        pts.push(a * x0 + b * x1 + c * x2 + e * x3, a * y0 + b * y1 + c * y2 + e * y3);
      }
    }
    return Float64Array.from(pts);
  });
}

// Canvas path of the outline (the box's own coordinates).
export function toPath2D(subpaths: Subpath[]): Path2D {
  const p = new Path2D();
  for (const sp of subpaths) {
    const [x0, y0] = sp.segments[0];
    p.moveTo(x0, y0);
    for (const s of sp.segments) p.bezierCurveTo(s[2], s[3], s[4], s[5], s[6], s[7]);
    p.closePath();
  }
  return p;
}

function signedArea(poly: Float64Array): number {
  let a = 0;
  const m = poly.length / 2;
  for (let i = 0; i < m; i++) {
    const j = (i + 1) % m;
    a += poly[2 * i] * poly[2 * j + 1] - poly[2 * j] * poly[2 * i + 1];
  }
  return a / 2;
}

const reversed = (sp: Subpath): Subpath => ({
  segments: sp.segments.map(([x0, y0, x1, y1, x2, y2, x3, y3]): Cubic => [x3, y3, x2, y2, x1, y1, x0, y0]).reverse(),
});

// All subpaths turned the same way, so that overlapping pieces fill as one.
export function orientAlike(subpaths: Subpath[]): Subpath[] {
  return subpaths.map((sp) => (signedArea(flatten([sp], 2)[0]) < 0 ? reversed(sp) : sp));
}
