// The spin trail: a glossy tapering ring around the bot during flips and
// high hops. Its back half is drawn before the body, the front half after.
import { adjustHsl, rgba } from '../render/colour';
import type { RenderRecord } from '../render/settings';
import { multiply, rotate, translate, type View } from '../render/view';

const SEGMENTS = 34;

export function drawTrail(ctx: CanvasRenderingContext2D, view: View, rec: RenderRecord, half: 'back' | 'front') {
  const strength = view.pose.whirl * rec.whirl.strength;
  if (strength <= 0.01) return;
  const { size, width, length, tilt } = rec.whirl;
  const rx = 57 * size;
  const span = 1.55 * Math.PI * length;
  const start = -view.pose.whirlAngle;
  const point = (theta: number): [number, number] => {
    const s = Math.sin(theta);
    const ry = 0.4 * rx * tilt * (s > 0 ? 1.14 : 0.86);
    return [rx * Math.cos(theta), ry * s];
  };
  const base = adjustHsl(rec.body, 0.1, 0);
  const light = adjustHsl(rec.body, 0.3, 0);
  const halo = adjustHsl(rec.body, 0.2, 0);
  const edge = adjustHsl(rec.body, -0.22, 0);
  const [lx, ly] = view.lightDir;
  ctx.save();
  ctx.setTransform(...multiply(view.frame, multiply(translate(0, 5), rotate(-0.28))));
  ctx.lineCap = 'round';
  const segments: { a: [number, number]; b: [number, number]; w: number; alpha: number }[] = [];
  for (let k = 0; k < SEGMENTS; k++) {
    const p0 = k / SEGMENTS;
    const p1 = (k + 1) / SEGMENTS;
    const t0 = start - p0 * span;
    const t1 = start - p1 * span;
    const mid = (t0 + t1) / 2;
    const front = Math.sin(mid) > 0;
    if ((half === 'front') !== front) continue;
    const taper = (1 - p0) ** 1.3;
    const wobble = 1 + 0.08 * Math.sin(11 * p0 + view.pose.whirlAngle * 3);
    segments.push({ a: point(t0), b: point(t1), w: (2 + 8 * taper) * width * wobble, alpha: Math.min(1, strength * (0.3 + 0.7 * taper)) });
  }
  const stroke = (dx: number, dy: number, colour: [number, number, number], alpha: number, w: number) => {
    for (const seg of segments) {
      ctx.strokeStyle = rgba(colour, seg.alpha * alpha);
      ctx.lineWidth = seg.w * w;
      ctx.beginPath();
      ctx.moveTo(seg.a[0] + dx, seg.a[1] + dy);
      ctx.lineTo(seg.b[0] + dx, seg.b[1] + dy);
      ctx.stroke();
    }
  };
  if (half === 'front') stroke(0, 3.5, [0.04, 0.03, 0.08], 0.25, 1.2);
  stroke(0, 0, halo, 0.2, 2.6);
  stroke(0, 0, edge, 1, 1);
  stroke(0, 0, base, 1, 0.78);
  stroke(lx * 0.18 * width, ly * 0.18 * width, light, 1, 0.42);
  stroke(lx * 0.22 * width, ly * 0.22 * width, [1, 1, 1], 1, 0.14);
  ctx.restore();
}
