// Glasses: a superellipse glass over each eye, bent to follow the face and
// turning with it, with a shadow on the face, glare, rims, a bridge and hinges.
import type { RenderRecord } from '../render/settings';
import type { View } from '../render/view';
import { eyeAnchors, eyeBlend, FACE_RADIUS, faceFrame, onSphere } from './face';
import { drawBall, SILVER } from './metal';

const TYPES = {
  round: { hw: 10.8, hh: 10.8, exp: 2, rim: 1.15, depth: 1.2 },
  square: { hw: 12, hh: 9.6, exp: 4.2, rim: 1.45, depth: 1.4 },
  shades: { hw: 12.6, hh: 10, exp: 3.4, rim: 1.6, depth: 1.5 },
} as const;

type GlassType = keyof typeof TYPES;

interface Glass {
  points: [number, number][];
  visible: number;
  depth: number;
  innerTop: [number, number];
  outerTop: [number, number];
}

const STEPS = 40;

function glasses(view: View, rec: RenderRecord): { type: (typeof TYPES)[GlassType]; glasses: Glass[]; shades: boolean } | null {
  if (!(rec.glasses in TYPES)) return null;
  const type = TYPES[rec.glasses as GlassType];
  const pose = view.pose;
  const anchors = eyeAnchors(rec, eyeBlend(pose));
  const out: Glass[] = anchors.map(([ax, ay], side) => {
    const eye = onSphere(ax, ay, pose);
    const points: [number, number][] = [];
    for (let k = 0; k < STEPS; k++) {
      const t = (2 * Math.PI * k) / STEPS;
      const c = Math.cos(t);
      const s = Math.sin(t);
      const dx = type.hw * Math.sign(c) * Math.abs(c) ** (2 / type.exp);
      const dy = type.hh * Math.sign(s) * Math.abs(s) ** (2 / type.exp);
      const p = onSphere(ax + dx, ay + dy, pose, FACE_RADIUS + 3.2 - 0.0045 * dx * dx);
      points.push([p.x, p.y]);
    }
    // Upper corners: toward the nose (inner) and toward the ear (outer).
    const inner = side === 0 ? Math.round(STEPS * 0.875) : Math.round(STEPS * 0.625);
    const outer = side === 0 ? Math.round(STEPS * 0.625) : Math.round(STEPS * 0.875);
    return {
      points,
      visible: Math.max(0, Math.min(1, (eye.depth - 0.18) * 3.2)),
      depth: eye.depth,
      innerTop: points[inner % STEPS],
      outerTop: points[outer % STEPS],
    };
  });
  return { type, glasses: out.sort((a, b) => a.depth - b.depth), shades: rec.glasses === 'shades' };
}

function outlinePath(points: [number, number][], dx = 0, dy = 0): Path2D {
  const p = new Path2D();
  points.forEach(([x, y], k) => (k ? p.lineTo(x + dx, y + dy) : p.moveTo(x + dx, y + dy)));
  p.closePath();
  return p;
}

// Drawn inside the face clip, before the face's own strokes are covered.
export function drawGlassesShadow(ctx: CanvasRenderingContext2D, view: View, rec: RenderRecord) {
  const g = glasses(view, rec);
  if (!g) return;
  const [lx, ly] = view.lightDir;
  ctx.save();
  ctx.setTransform(...faceFrame(view, rec));
  ctx.lineWidth = 2 * g.type.rim + 0.6;
  ctx.lineJoin = 'round';
  for (const glass of g.glasses) {
    if (glass.visible <= 0) continue;
    ctx.strokeStyle = `rgba(0,0,0,${0.22 * glass.visible})`;
    ctx.stroke(outlinePath(glass.points, -1.6 * lx, -1.6 * ly + 0.8));
  }
  ctx.restore();
}

export function drawGlasses(ctx: CanvasRenderingContext2D, view: View, rec: RenderRecord) {
  const g = glasses(view, rec);
  if (!g) return;
  const [lx, ly] = view.lightDir;
  ctx.save();
  ctx.setTransform(...faceFrame(view, rec));
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  for (const glass of g.glasses) {
    if (glass.visible <= 0) continue;
    const path = outlinePath(glass.points);
    const ys = glass.points.map((p) => p[1]);
    const [top, bottom] = [Math.min(...ys), Math.max(...ys)];
    const xs = glass.points.map((p) => p[0]);
    const [left, right] = [Math.min(...xs), Math.max(...xs)];
    ctx.globalAlpha = glass.visible;
    const fill = ctx.createLinearGradient(0, top, 0, bottom);
    if (g.shades) {
      fill.addColorStop(0, 'rgba(58,60,78,0.97)');
      fill.addColorStop(0.55, 'rgba(18,18,26,0.98)');
      fill.addColorStop(1, 'rgba(30,26,44,0.98)');
    } else {
      fill.addColorStop(0, 'rgba(236,244,255,0.26)');
      fill.addColorStop(0.45, 'rgba(214,230,255,0.08)');
      fill.addColorStop(1, 'rgba(214,230,255,0.14)');
    }
    ctx.fillStyle = fill;
    ctx.fill(path);
    // Two diagonal glare bands.
    ctx.save();
    ctx.clip(path);
    const boost = g.shades ? 1.4 : 1;
    const w = right - left;
    for (const [at, alpha, width] of [
      [0.3, 0.16, 0.22],
      [0.55, 0.3, 0.1],
    ] as const) {
      ctx.strokeStyle = `rgba(255,255,255,${alpha * boost})`;
      ctx.lineWidth = w * width;
      const x = left + w * at;
      ctx.beginPath();
      ctx.moveTo(x - (bottom - top) * 0.5, bottom);
      ctx.lineTo(x + (bottom - top) * 0.5, top);
      ctx.stroke();
    }
    ctx.restore();
    // The rim as a glossy dark tube.
    ctx.lineWidth = g.type.rim * 1.2;
    ctx.strokeStyle = '#121319';
    ctx.stroke(path);
    ctx.lineWidth = g.type.rim * 0.4;
    ctx.strokeStyle = 'rgba(255,255,255,0.32)';
    ctx.stroke(outlinePath(glass.points, lx * g.type.rim * 0.3, ly * g.type.rim * 0.3));
  }
  ctx.globalAlpha = Math.min(...g.glasses.map((x) => x.visible));
  const [a, b] = [g.glasses[0].innerTop, g.glasses[1].innerTop];
  if (ctx.globalAlpha > 0) {
    ctx.strokeStyle = '#121319';
    ctx.lineWidth = g.type.rim * 1.1;
    ctx.beginPath();
    ctx.moveTo(...a);
    ctx.quadraticCurveTo((a[0] + b[0]) / 2, Math.min(a[1], b[1]) - 2.2, ...b);
    ctx.stroke();
  }
  for (const glass of g.glasses) {
    if (glass.visible <= 0) continue;
    ctx.globalAlpha = glass.visible;
    drawBall(ctx, glass.outerTop[0], glass.outerTop[1], 0.75, SILVER, view.lightDir);
  }
  ctx.restore();
}
