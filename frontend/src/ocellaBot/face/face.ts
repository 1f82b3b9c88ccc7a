// The face, painted on an invisible sphere so that it turns with the head:
// four blended eye looks and, for the "mouth" face, a mouth per state.
import type { BotPose } from '../pose/pose';
import type { RenderRecord } from '../render/settings';
import { multiply, scale, translate, type Affine, type View } from '../render/view';

export const FACE_RADIUS = 30;

const clamp1 = (v: number) => Math.max(-1, Math.min(1, v));

export interface Projected {
  x: number;
  y: number;
  sx: number;
  sy: number;
  depth: number;
  alpha: number;
}

// A point of the face frame on the sphere of radius r.
export function onSphere(x: number, y: number, pose: BotPose, r = FACE_RADIUS): Projected {
  const lon = Math.asin(clamp1(x / r)) + pose.yaw;
  const lat = Math.asin(clamp1(-y / r)) + pose.pitch;
  const depth = Math.cos(lon) * Math.cos(lat);
  return {
    x: r * Math.sin(lon) * Math.cos(lat),
    y: -r * Math.sin(lat),
    sx: Math.max(0.02, Math.cos(lon)),
    sy: Math.max(0.02, Math.cos(lat)),
    depth,
    alpha: Math.min(1, 5 * depth),
  };
}

// The face frame: centred on the preset's face point, scaled by its face scale.
export function faceFrame(view: View, rec: RenderRecord): Affine {
  return multiply(view.frame, multiply(translate(rec.faceX - 50, rec.faceY - 50), scale(rec.faceScale)));
}

const deadZone = (v: number, d: number) => (Math.abs(v) <= d ? 0 : (Math.sign(v) * (Math.abs(v) - d)) / (1 - d));

interface EyeShape {
  hw: number;
  eh: number;
  ch: number;
  width: number;
}

export interface EyeBlend {
  weights: [number, number, number, number]; // open, blink, laugh, sleep (normalised)
  shape: EyeShape;
  offsetX: number;
  offsetY: number;
}

export function eyeBlend(pose: BotPose): EyeBlend {
  const [w0, w1, w2] = pose.w;
  const openness = 1 - Math.max(pose.blinkL, pose.blinkR);
  const awake = w0 + w1 * (1 - pose.laugh);
  const raw: [number, number, number, number] = [awake * openness, awake * (1 - openness), w1 * pose.laugh, w2];
  const sum = raw.reduce((a, b) => a + b, 0) || 1;
  const weights = raw.map((v) => v / sum) as [number, number, number, number];
  const v = clamp1(deadZone(clamp1(-pose.pitch / 0.26 - pose.lookY / 7), 0.34));
  const s = clamp1(deadZone(Math.min(1, Math.abs(pose.lookX / 4.5)), 0.4));
  const b = Math.max(0.3, 1 + 0.55 * v - 0.1 * s);
  const a = 1 - 0.05 * v + 0.12 * s;
  const jumpUp = Math.max(0, -pose.y) / 26;
  const r = 0.5 + 0.5 * pose.breath;
  const looks: EyeShape[] = [
    { hw: 0.01, eh: 1.1 * b, ch: -3.3 * b, width: 12.6 * a },
    { hw: 5.4, eh: 0.6, ch: 0.6, width: 2.8 },
    { hw: 6.2, eh: 2.2 - 1.5 * jumpUp, ch: -11.4 - 4 * jumpUp, width: 4.4 },
    { hw: 6, eh: -1.4 + r, ch: 5.4 + 2 * r, width: 4 },
  ];
  const shape: EyeShape = { hw: 0, eh: 0, ch: 0, width: 0 };
  looks.forEach((l, k) => {
    shape.hw += l.hw * weights[k];
    shape.eh += l.eh * weights[k];
    shape.ch += l.ch * weights[k];
    shape.width += l.width * weights[k];
  });
  return {
    weights,
    shape,
    offsetX: pose.lookX * (weights[0] + 0.5 * (weights[1] + weights[2])),
    offsetY: pose.lookY * (weights[0] + 0.5 * weights[1]),
  };
}

export function eyeAnchors(rec: RenderRecord, blend: EyeBlend): [number, number][] {
  const y = (rec.face === 'mouth' ? -3.5 : 1) + blend.offsetY;
  return [
    [-12.5 + blend.offsetX, y],
    [12.5 + blend.offsetX, y],
  ];
}

function drawEye(ctx: CanvasRenderingContext2D, base: Affine, p: Projected, shape: EyeShape) {
  ctx.setTransform(...multiply(base, [p.sx, 0, 0, p.sy, p.x, p.y]));
  ctx.globalAlpha = p.alpha;
  ctx.lineWidth = Math.max(0.1, shape.width);
  ctx.beginPath();
  for (let k = 0; k <= 8; k++) {
    const t = k / 8;
    const x = -shape.hw + 2 * shape.hw * t;
    const y = (1 - t) * (1 - t) * shape.eh + 2 * (1 - t) * t * shape.ch + t * t * shape.eh;
    if (k === 0) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
  }
  ctx.stroke();
}

interface MouthShape {
  hw: number;
  radius: number;
  flat: number;
  top: number;
  bottom: number;
}

export function mouthShape(pose: BotPose): { shape: MouthShape; y: number } {
  const [w0, w1, w2] = pose.w;
  const jumpUp = Math.max(0, -pose.y) / 26;
  const p = (0.6 + 0.4 * w0) * (1 + 0.06 * pose.breath);
  const q = (0.6 + 0.4 * w1) * (1 + 0.25 * jumpUp);
  const c = 2.7 * w2 * (1 + 0.25 * pose.breath);
  const states: MouthShape[] = [
    { hw: 6.5 * p, radius: 1.9, flat: 2 / 3, top: 3.53 * p, bottom: 3.53 * p },
    { hw: 9.5 * q, radius: 0, flat: 2 / 3, top: 1.6 * q, bottom: 17.3 * q },
    { hw: c, radius: 0, flat: 1, top: (-4 * c) / 3, bottom: (4 * c) / 3 },
  ];
  const w = [w0, w1, w2];
  const shape: MouthShape = { hw: 0, radius: 0, flat: 0, top: 0, bottom: 0 };
  states.forEach((s, k) => {
    for (const key of Object.keys(shape) as (keyof MouthShape)[]) shape[key] += s[key] * w[k];
  });
  return { shape, y: 12.5 * w0 + 11.6 * w1 + 15.5 * w2 };
}

const CORNER_TILT = 0.684;

function drawMouth(ctx: CanvasRenderingContext2D, base: Affine, pose: BotPose, opacity: number) {
  const { shape, y } = mouthShape(pose);
  if (shape.hw < 0.05) return;
  const p = onSphere(0.35 * pose.lookX, y, pose);
  if (p.depth <= 0.02) return;
  ctx.setTransform(...multiply(base, [p.sx, 0, 0, p.sy, p.x, p.y]));
  ctx.globalAlpha = p.alpha * opacity;
  const { hw, radius: r, flat, top, bottom } = shape;
  const dx = r * Math.sin(CORNER_TILT);
  const dy = r * Math.cos(CORNER_TILT);
  const lx = -hw + r;
  const rx = hw - r;
  ctx.beginPath();
  ctx.moveTo(lx - dx, -dy);
  ctx.bezierCurveTo(-hw * flat, top, hw * flat, top, rx + dx, -dy);
  if (r > 0.01) ctx.arc(rx, 0, r, -Math.PI / 2 + CORNER_TILT, Math.PI / 2 - CORNER_TILT);
  ctx.bezierCurveTo(hw * flat, bottom, -hw * flat, bottom, lx - dx, dy);
  if (r > 0.01) ctx.arc(lx, 0, r, Math.PI / 2 + CORNER_TILT, (3 * Math.PI) / 2 - CORNER_TILT);
  ctx.closePath();
  ctx.fill();
}

// Eyes (and the mouth), in the ink colour, inside the current clip.
export function drawFace(ctx: CanvasRenderingContext2D, view: View, rec: RenderRecord, opacity: number) {
  const pose = view.pose;
  const base = faceFrame(view, rec);
  const blend = eyeBlend(pose);
  ctx.save();
  ctx.strokeStyle = rec.ink;
  ctx.fillStyle = rec.ink;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  for (const [x, y] of eyeAnchors(rec, blend)) {
    const p = onSphere(x, y, pose);
    if (p.depth <= 0.02) continue;
    p.alpha *= opacity;
    drawEye(ctx, base, p, blend.shape);
  }
  if (rec.face === 'mouth') drawMouth(ctx, base, pose, opacity);
  ctx.restore();
}
