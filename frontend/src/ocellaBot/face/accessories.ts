// Hats, headphones and the bow tie: meshes placed on the outline's metrics so
// that they fit any shape, each with a soft contact shadow on the body.
import { outlineMetrics, rowAtFraction, type OutlineMetrics } from '../geom/metrics';
import { adjustHsl, type RGB } from '../render/colour';
import type { RenderRecord } from '../render/settings';
import { apply, type View } from '../render/view';
import { GOLD, PEARL, SILVER, type Stops } from './metal';
import { paintMeshes, placement, placePoint, resolution, revolve, sphere, tube, type Ball, type Part, type Vec3 } from './mesh';

interface Built {
  parts: Part[];
  balls: Ball[];
  shadow?: { at: Vec3; rx: number; ry: number };
}

const CREAM: RGB = [252 / 255, 246 / 255, 234 / 255];
const POMPOM_CREAM = '#f4efe6';
const CRIMSON: RGB = [150 / 255, 22 / 255, 44 / 255];
const GEMS: RGB[] = [
  [208 / 255, 20 / 255, 60 / 255],
  [30 / 255, 150 / 255, 92 / 255],
  [36 / 255, 90 / 255, 220 / 255],
  [36 / 255, 90 / 255, 220 / 255],
  [30 / 255, 150 / 255, 92 / 255],
];

const hash = (x: number, y: number) => {
  const s = Math.sin(x * 127.1 + y * 311.7) * 43758.5453;
  return s - Math.floor(s);
};

// Knitted soft goods on fabric bodies: a stitch pattern multiplied in.
function knitted(colour: RGB, on: boolean, around: number, up: number): RGB | ((u: number, v: number) => RGB) {
  if (!on) return colour;
  return (u, v) => {
    const k = 0.86 + 0.1 * Math.abs(Math.sin(Math.PI * u * around)) + 0.06 * hash(Math.floor(u * around), Math.floor(v * up));
    return [colour[0] * k, colour[1] * k, colour[2] * k];
  };
}

const stopsOf = (c: RGB): Stops => {
  const hex = (x: RGB) => `#${x.map((v) => Math.round(Math.min(1, Math.max(0, v)) * 255).toString(16).padStart(2, '0')).join('')}`;
  return [
    [0, hex(adjustHsl(c, 0.35, 0))],
    [0.25, hex(adjustHsl(c, 0.12, 0))],
    [0.7, hex(c)],
    [1, hex(adjustHsl(c, -0.25, 0.05))],
  ];
};

const at = (x: number, y: number, z = 0): Vec3 => [x - 50, y - 50, z];

function beret(rec: RenderRecord, m: OutlineMetrics, px: number): Built {
  const w = m.width;
  const R = 0.46 * w;
  const H = 0.21 * w;
  const y = Math.max(m.top + 0.22 * w, rowAtFraction(m, 0.5) + 0.1 * w);
  const place = placement(at(50 - 0.07 * w, y), 0.24, 0.2);
  const colour = rec.accessory;
  const nu = resolution(R * px * 2, 14, 42);
  const fabric = rec.material === 'fabric';
  const ripple = (t: number) => 1 + 0.035 * Math.sin(7 * t);
  return {
    parts: [
      {
        key: `beret-dome-${R.toFixed(1)}`,
        surface: revolve((v) => [R * Math.cos((v * Math.PI) / 2), -H * Math.sin((v * Math.PI) / 2)], { ripple }),
        nu,
        nv: resolution(H * px, 5, 12),
        material: fabric ? 'knit' : 'matte',
        colour: knitted(colour, fabric, 40, 8),
        place,
        inside: [0, -H * 0.3, 0],
      },
      {
        key: `beret-under-${R.toFixed(1)}`,
        surface: revolve((v) => [R * (1 - v * 0.3), H * 0.08 * (1 - v)], { ripple }),
        nu,
        nv: 3,
        material: 'matte',
        colour: adjustHsl(colour, -0.12, 0),
        place,
        inside: [0, -H, 0],
        twoSided: true,
        bias: -0.5,
      },
      {
        key: `beret-band-${w.toFixed(1)}`,
        surface: revolve((v) => [0.33 * w + 0.9 * Math.cos(2 * Math.PI * v), 0.5 + 0.9 * Math.sin(2 * Math.PI * v)]),
        nu,
        nv: 6,
        material: 'matte',
        colour: adjustHsl(colour, -0.08, 0),
        place,
        inside: [0, 0.5, 0],
        bias: -0.3,
      },
      {
        key: `beret-stalk-${w.toFixed(1)}`,
        surface: revolve((v) => [0.018 * w, -H - v * 0.06 * w]),
        nu: 8,
        nv: 2,
        material: 'matte',
        colour,
        place,
        inside: [0, -H - 0.03 * w, 0],
      },
    ],
    balls: [{ at: [0, -H - 0.07 * w, 0], r: 0.028 * w, place, stops: stopsOf(colour) }],
    shadow: { at: placePoint(place, [0, 1, 0]), rx: R * 0.95, ry: R * 0.22 },
  };
}

function beanie(rec: RenderRecord, m: OutlineMetrics, px: number): Built {
  const w = m.width;
  const R = 0.53 * Math.max(0.5 * w, m.topWidth) + 0.08 * w;
  const H = 0.32 * w;
  const cuff = 0.1 * w;
  const y = rowAtFraction(m, 0.72) + 0.06 * w;
  const place = placement(at(50, y), 0, 0.14);
  const colour = rec.accessory;
  const big = R * px > 30;
  const nu = resolution(R * px * 2, 16, 60);
  return {
    parts: [
      {
        key: `beanie-dome-${R.toFixed(1)}`,
        surface: revolve((v) => [R * Math.cos((v * Math.PI) / 2), -cuff - H * Math.sin((v * Math.PI) / 2)]),
        nu,
        nv: resolution(H * px, 6, 14),
        material: 'knit',
        colour: knitted(colour, big, 40, 11),
        place,
        inside: [0, -cuff - H * 0.3, 0],
      },
      {
        key: `beanie-cuff-${R.toFixed(1)}`,
        surface: revolve((v) => [R * 1.05, -cuff * v], { ripple: big ? (t) => 1 + 0.012 * Math.sin(60 * t) : undefined }),
        nu: big ? Math.max(nu, 60) : nu,
        nv: 2,
        material: 'knit',
        colour: adjustHsl(colour, -0.05, 0),
        place,
        inside: [0, -cuff / 2, 0],
        bias: 0.2,
      },
    ],
    balls: [{ at: [0, -cuff - H - 0.06 * w, 0], r: 0.085 * w, place, stops: stopsOf(adjustHsl(colour, 0.05, 0)) }],
    shadow: { at: placePoint(place, [0, 1, 0]), rx: R * 1.05, ry: R * 0.2 },
  };
}

function partyHat(rec: RenderRecord, m: OutlineMetrics, px: number): Built {
  const w = m.width;
  const R = 0.18 * w;
  const y = rowAtFraction(m, 0.3) + 0.04 * w;
  const H = Math.min(0.46 * w, Math.max(0.3 * w, y - m.top + 0.2 * w));
  const place = placement(at(50 + 0.06 * w, y), 0.18, 0.12);
  const stripe = rec.accessory;
  const colour = (u: number, v: number): RGB => (((6 * (u + 0.55 * v)) % 1) + 1) % 1 < 0.42 ? stripe : CREAM;
  return {
    parts: [
      {
        key: `party-cone-${R.toFixed(1)}-${H.toFixed(1)}`,
        surface: revolve((v) => [R * (1 - v), -H * v]),
        nu: resolution(R * px * 2, 18, 48, 2),
        nv: resolution(H * px, 6, 16),
        material: 'satin',
        colour,
        place,
        inside: [0, -H * 0.3, 0],
      },
      {
        key: `party-trim-${R.toFixed(1)}`,
        surface: revolve((v) => [R + 0.8 * Math.cos(2 * Math.PI * v), 0.8 * Math.sin(2 * Math.PI * v)]),
        nu: resolution(R * px * 2, 14, 36, 2),
        nv: 6,
        material: 'gold',
        colour: CREAM,
        place,
        inside: [0, 0, 0],
        bias: 0.3,
      },
    ],
    balls: [
      {
        at: [0, -H, 0],
        r: 0.06 * w,
        place,
        stops: [
          [0, '#ffffff'],
          [0.4, POMPOM_CREAM],
          [1, '#c9c0b2'],
        ],
      },
    ],
    shadow: { at: placePoint(place, [0, 1, 0]), rx: R * 1.1, ry: R * 0.3 },
  };
}

function crown(m: OutlineMetrics, px: number): Built {
  const w = m.width;
  const R = 0.44 * Math.max(0.45 * w, m.topWidth) + 0.07 * w;
  const H = 0.11 * w;
  const depth = 0.9;
  const y = rowAtFraction(m, 0.42) + 0.05 * w;
  const place = placement(at(50, y), 0.05, 0.22);
  const nu = resolution(R * px * 2, 20, 56, 2);
  const point = 0.15 * w;
  const front = Math.PI / 2; // +z faces the viewer
  const ring = (yy: number, key: string): Part => ({
    key: `crown-${key}-${R.toFixed(1)}`,
    surface: revolve((v) => [R + 0.7 * Math.cos(2 * Math.PI * v), yy + 0.7 * Math.sin(2 * Math.PI * v)], { depth }),
    nu,
    nv: 5,
    material: 'gold',
    colour: CREAM,
    place,
    inside: [0, yy, 0],
    bias: 0.2,
  });
  const parts: Part[] = [
    {
      key: `crown-cap-${R.toFixed(1)}`,
      surface: revolve((v) => [R * 0.92 * Math.cos((v * Math.PI) / 2), -H * 0.4 - 0.12 * w * Math.sin((v * Math.PI) / 2)], { depth }),
      nu,
      nv: 6,
      material: 'velvet',
      colour: CRIMSON,
      place,
      inside: [0, -H, 0],
      bias: -0.5,
    },
    {
      key: `crown-band-${R.toFixed(1)}`,
      surface: revolve((v) => [R, -H * v], { depth }),
      nu,
      nv: 2,
      material: 'gold',
      colour: CREAM,
      place,
      inside: [0, -H / 2, 0],
      twoSided: true,
    },
    ring(0, 'rim-low'),
    ring(-H, 'rim-high'),
  ];
  const balls: Ball[] = [];
  for (let k = 0; k < 5; k++) {
    const theta = front + (2 * Math.PI * k) / 5;
    const span = 0.42;
    parts.push({
      key: `crown-point-${k}-${R.toFixed(1)}`,
      surface: (u, v) => {
        const t = theta + (u - 0.5) * span * (1 - v);
        return [R * Math.cos(t), -H - point * v, R * depth * Math.sin(t)];
      },
      nu: 4,
      nv: 3,
      material: 'gold',
      colour: CREAM,
      place,
      inside: [0, -H - point / 2, 0],
      twoSided: true,
    });
    const tip: Vec3 = [R * Math.cos(theta), -H - point - 0.02 * w, R * depth * Math.sin(theta)];
    balls.push({ at: tip, r: 0.03 * w, place, stops: PEARL });
    const bud = theta + Math.PI / 5;
    balls.push({ at: [R * Math.cos(bud), -H - 0.035 * w, R * depth * Math.sin(bud)], r: 0.022 * w, place, stops: GOLD });
    const gem = GEMS[k];
    balls.push({
      at: [R * 1.02 * Math.cos(theta), -H / 2, R * 1.02 * depth * Math.sin(theta)],
      r: (k === 0 ? 0.045 : 0.032) * w,
      place,
      stops: stopsOf(gem),
      bias: 0.4,
    });
    balls.push({ at: [R * 1.02 * Math.cos(bud), -H / 2, R * 1.02 * depth * Math.sin(bud)], r: 0.016 * w, place, stops: GOLD, bias: 0.4 });
  }
  const top = -H * 0.4 - 0.12 * w;
  balls.push({ at: [0, top - 0.03 * w, 0], r: 0.035 * w, place, stops: GOLD, bias: 0.5 });
  parts.push({
    key: `crown-cross-${w.toFixed(1)}`,
    surface: (u, v) => (u < 0.5 ? [(u * 4 - 1) * 0.03 * w, top - 0.1 * w + v * 0.005 * w, 0] : [v * 0.006 * w - 0.003 * w, top - 0.13 * w + (u * 2 - 1) * 0.06 * w, 0]),
    nu: 2,
    nv: 1,
    material: 'gold',
    colour: CREAM,
    place,
    inside: [0, top - 0.1 * w, -1],
    twoSided: true,
    bias: 0.6,
  });
  return { parts, balls, shadow: { at: placePoint(place, [0, 1, 0]), rx: R * 1.05, ry: R * 0.22 } };
}

function headphones(rec: RenderRecord, m: OutlineMetrics, view: View): { back: Built; front: Built } {
  const px = view.unit;
  const w = m.width;
  const y = m.middle - 0.07 * w;
  const cupR = 0.17 * w;
  const cupD = 0.1 * w;
  const shell = rec.accessory;
  const cushion = adjustHsl(shell, -0.15, 0);
  const band = Math.max(2, 0.05 * w);
  // The band clears the outline's hull.
  const halfSpan = (m.right - m.left) / 2 + cupD * 0.4;
  let rise = 20;
  for (const [hx, hy] of m.hull) {
    const dx = (hx - 50) / halfSpan;
    if (Math.abs(dx) >= 1) continue;
    rise = Math.max(rise, (y - hy + band * 1.6) / Math.sqrt(1 - dx * dx));
  }
  const cups: Built[] = [-1, 1].map((side) => {
    const x = side < 0 ? m.left : m.right;
    const place = placement(at(x, y), 0, 0, 0);
    const disc = (name: string, r0: number, x0: number, x1: number, colour: RGB, material: Part['material']): Part => ({
      key: `hp-${name}-${side}-${r0.toFixed(1)}`,
      surface: (u, v) => {
        const t = 2 * Math.PI * u;
        const r = v < 0.8 ? r0 : r0 * (1 - (v - 0.8) * 5);
        const xx = v < 0.8 ? x0 + (x1 - x0) * (v / 0.8) : x1;
        return [side * xx, r * Math.cos(t), r * Math.sin(t)];
      },
      nu: resolution(r0 * px * 2, 12, 32, 2),
      nv: 5,
      material,
      colour,
      place,
      inside: [side * (x0 + x1) * 0.5, 0, 0],
    });
    return {
      parts: [
        disc('cushion', cupR * 0.95, -cupD * 0.2, cupD * 0.35, cushion, 'matte'),
        disc('shell', cupR, cupD * 0.35, cupD, shell, 'glossy'),
        disc('plate', cupR * 0.55, cupD, cupD * 1.12, adjustHsl(shell, 0.1, 0), 'glossy'),
      ],
      balls: [{ at: [side * cupD * 0.6, -cupR * 1.05, 0], r: 0.03 * w, place, stops: SILVER }],
    };
  });
  const bandPlace = placement([0, y - 50, 0]);
  const curve = (u: number): [number, number] => {
    const a = Math.PI * (1 - u);
    return [halfSpan * Math.cos(a), -rise * Math.sin(a) - cupR * 0.9];
  };
  const headband: Part = {
    key: `hp-band-${halfSpan.toFixed(1)}-${rise.toFixed(1)}`,
    surface: tube(curve, band, 0.8),
    nu: resolution(halfSpan * px * 3, 16, 40, 2),
    nv: 6,
    material: 'glossy',
    colour: shell,
    place: bandPlace,
    inside: [0, -cupR * 0.9, 0],
  };
  const pad: Part = {
    key: `hp-pad-${halfSpan.toFixed(1)}-${rise.toFixed(1)}`,
    surface: tube((u) => curve(0.3 + 0.4 * u), band * 0.9, 1.1),
    nu: 10,
    nv: 6,
    material: 'matte',
    colour: cushion,
    place: bandPlace,
    inside: [0, -cupR * 0.9, 0],
    bias: -0.2,
  };
  const sliders: Part[] = [0.08, 0.92].map((u0, k) => ({
    key: `hp-slider-${k}-${halfSpan.toFixed(1)}-${rise.toFixed(1)}`,
    surface: tube((u) => curve(u0 - 0.03 + 0.06 * u), band * 1.25, 1),
    nu: 3,
    nv: 6,
    material: 'silver',
    colour: shell,
    place: bandPlace,
    inside: [0, -cupR * 0.9, 0],
    bias: 0.1,
  }));
  const all: Built = { parts: [headband, pad, ...sliders, ...cups.flatMap((c) => c.parts)], balls: cups.flatMap((c) => c.balls) };
  return splitByDepth(all, view);
}

// Parts whose middle lies behind the body's middle are drawn before it.
function splitByDepth(b: Built, view: View): { back: Built; front: Built } {
  const back: Built = { parts: [], balls: [] };
  const front: Built = { parts: [], balls: [] };
  const depthOf = (p: Vec3) => view.project(...p)[2];
  for (const p of b.parts) {
    const depth = (depthOf(placePoint(p.place, p.surface(0.5, 0.5))) + depthOf(placePoint(p.place, p.surface(0, 0.5)))) / 2;
    (depth < -2 ? back : front).parts.push(p);
  }
  for (const ball of b.balls) (depthOf(placePoint(ball.place, ball.at)) < -2 ? back : front).balls.push(ball);
  return { back, front };
}

function bowTie(rec: RenderRecord, m: OutlineMetrics): Built {
  const w = m.width;
  const y = Math.max(rec.faceY + 22 * rec.faceScale, m.bottom - 0.15 * w);
  const room = m.bottom - y;
  const s = Math.min(w, 100) * (0.5 + 0.5 * Math.min(1, Math.max(0, room / 15)));
  const place = placement(at(50, y, rec.halfDepth + 1));
  const colour = rec.accessory;
  const fabric = rec.material === 'fabric';
  const wing = (side: number): Part => ({
    key: `bow-wing-${side}-${s.toFixed(1)}`,
    surface: (u, v) => {
      const len = 0.19 * s;
      const x = side * (0.04 * s + u * len);
      const h = (0.05 + 0.07 * u ** 0.7) * s * Math.sqrt(Math.max(0, 1 - u ** 8));
      const a = 2 * Math.PI * v;
      const pinch = 1 - 0.18 * Math.cos(Math.PI * u * 2) ** 2;
      return [x, (h / 2) * Math.cos(a) * pinch, 0.03 * s * Math.sin(a) * (1 - 0.5 * u)];
    },
    nu: 8,
    nv: 10,
    material: fabric ? 'knit' : 'satin',
    colour: knitted(colour, fabric, 6, 6),
    place,
    inside: [side * 0.12 * s, 0, 0],
  });
  return {
    parts: [
      wing(-1),
      wing(1),
      {
        key: `bow-knot-${s.toFixed(1)}`,
        surface: sphere(0.05 * s, 0.055 * s, 0.035 * s),
        nu: 10,
        nv: 6,
        material: fabric ? 'knit' : 'satin',
        colour: adjustHsl(colour, -0.05, 0),
        place,
        inside: [0, 0, 0],
        bias: 1,
      },
    ],
    balls: [],
    shadow: { at: placePoint(place, [0, 0.04 * s, -1]), rx: 0.26 * s, ry: 0.06 * s },
  };
}

function contactShadow(ctx: CanvasRenderingContext2D, view: View, clip: Path2D | null, sh: Built['shadow']) {
  if (!sh || !clip) return;
  const [x, y] = apply(view.frame, ...(view.project(...sh.at).slice(0, 2) as [number, number]));
  const rx = sh.rx * view.unit;
  const ry = Math.max(1, sh.ry * view.unit);
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clip(clip);
  ctx.translate(x, y);
  ctx.scale(1, ry / rx);
  const g = ctx.createRadialGradient(0, 0, 0, 0, 0, rx);
  g.addColorStop(0, 'rgba(10,8,20,0.28)');
  g.addColorStop(1, 'rgba(10,8,20,0)');
  ctx.fillStyle = g;
  ctx.beginPath();
  ctx.arc(0, 0, rx, 0, 2 * Math.PI);
  ctx.fill();
  ctx.restore();
}

export function drawHeadphonesBack(ctx: CanvasRenderingContext2D, view: View, rec: RenderRecord) {
  if (!rec.headphones) return;
  const { back } = headphones(rec, outlineMetrics(rec.outline), view);
  paintMeshes(ctx, view, back.parts, back.balls);
}

export function drawHeadphonesFront(ctx: CanvasRenderingContext2D, view: View, rec: RenderRecord) {
  if (!rec.headphones) return;
  const { front } = headphones(rec, outlineMetrics(rec.outline), view);
  paintMeshes(ctx, view, front.parts, front.balls);
}

// The bow tie shows only while the head faces forward.
export const bowTieShows = (view: View) => view.facing >= 0.05;

export function drawBowTie(ctx: CanvasRenderingContext2D, view: View, rec: RenderRecord, clip: Path2D | null) {
  if (!rec.bowTie || !bowTieShows(view)) return;
  const b = bowTie(rec, outlineMetrics(rec.outline));
  contactShadow(ctx, view, clip, b.shadow);
  paintMeshes(ctx, view, b.parts, b.balls);
}

export function drawHat(ctx: CanvasRenderingContext2D, view: View, rec: RenderRecord, clip: Path2D | null) {
  const m = outlineMetrics(rec.outline);
  const px = view.unit;
  let b: Built | null = null;
  if (rec.hat === 'beret') b = beret(rec, m, px);
  else if (rec.hat === 'beanie') b = beanie(rec, m, px);
  else if (rec.hat === 'party') b = partyHat(rec, m, px);
  else if (rec.hat === 'crown') b = crown(m, px);
  if (!b) return;
  contactShadow(ctx, view, clip, b.shadow);
  paintMeshes(ctx, view, b.parts, b.balls);
}
