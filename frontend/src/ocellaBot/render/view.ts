// How one frame sees the bot: the head's rotation, the frame transform from
// the 100-unit box to device pixels, and the light direction.
import type { BotPose } from '../pose/pose';

// Canvas order: x' = a x + c y + e, y' = b x + d y + f.
export type Affine = [number, number, number, number, number, number];

export const IDENTITY: Affine = [1, 0, 0, 1, 0, 0];

export function multiply(m: Affine, n: Affine): Affine {
  return [
    m[0] * n[0] + m[2] * n[1],
    m[1] * n[0] + m[3] * n[1],
    m[0] * n[2] + m[2] * n[3],
    m[1] * n[2] + m[3] * n[3],
    m[0] * n[4] + m[2] * n[5] + m[4],
    m[1] * n[4] + m[3] * n[5] + m[5],
  ];
}

export const translate = (x: number, y: number): Affine => [1, 0, 0, 1, x, y];
export const scale = (x: number, y = x): Affine => [x, 0, 0, y, 0, 0];
export const rotate = (a: number): Affine => [Math.cos(a), Math.sin(a), -Math.sin(a), Math.cos(a), 0, 0];

export function apply(m: Affine, x: number, y: number): [number, number] {
  return [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
}

export function invert(m: Affine): Affine {
  const det = m[0] * m[3] - m[1] * m[2];
  const k = det === 0 ? 0 : 1 / det;
  const a = m[3] * k;
  const b = -m[1] * k;
  const c = -m[2] * k;
  const d = m[0] * k;
  return [a, b, c, d, -(a * m[4] + c * m[5]), -(b * m[4] + d * m[5])];
}

const held = (c: number) => (Math.abs(c) < 0.22 ? (c < 0 ? -0.22 : 0.22) : c);

export class View {
  readonly cosY: number;
  readonly sinY: number;
  readonly cosP: number;
  readonly sinP: number;
  readonly facing: number;
  // Centred box units (the box centre at 0, 0) to device pixels.
  readonly frame: Affine;
  readonly unit: number; // device pixels per box unit (before squash)
  readonly lightDir: [number, number];

  constructor(
    readonly pose: BotPose,
    readonly canvasPx: number, // backing store side
    lightDeg: number,
  ) {
    this.cosY = Math.cos(pose.yaw);
    this.sinY = Math.sin(pose.yaw);
    this.cosP = Math.cos(pose.pitch);
    this.sinP = Math.sin(pose.pitch);
    this.facing = this.cosY * this.cosP;
    const size = canvasPx / 1.5;
    this.unit = size / 100;
    const u = this.unit;
    const cx = canvasPx / 2 + pose.x * u;
    const cy = canvasPx / 2 + 0.1 * size + pose.y * u;
    this.frame = multiply(
      multiply(multiply(translate(cx, cy), rotate(pose.roll)), translate(0, 50 * u)),
      multiply(scale(pose.sx * u, pose.sy * u), translate(0, -50)),
    );
    const a = (lightDeg * Math.PI) / 180;
    this.lightDir = [Math.sin(a), -Math.cos(a)];
  }

  // A point of the body (centred units, z toward the viewer) as seen.
  project(x: number, y: number, z: number): [number, number, number] {
    const x1 = x * this.cosY + z * this.sinY;
    const z1 = -x * this.sinY + z * this.cosY;
    return [x1, y * this.cosP - z1 * this.sinP, y * this.sinP + z1 * this.cosP];
  }

  // The flat outline at depth z, foreshortened (never thinner than 0.22).
  plane(z: number): Affine {
    const cy = held(this.cosY);
    const cp = held(this.cosP);
    return [cy, this.sinY * this.sinP, 0, cp, z * this.sinY, -z * cy * this.sinP];
  }

  // The box (0..100) at depth z, to device pixels.
  boxAt(z: number): Affine {
    return multiply(multiply(this.frame, this.plane(z)), translate(-50, -50));
  }

  // Screen depth of the plane at z: larger is nearer.
  depthOf(z: number): number {
    return z * this.cosY * this.cosP;
  }
}

// The device-pixel move that takes a picture drawn as `from` sees the bot to
// where `to` draws its points at depth z. Points at other depths land
// depthDrift pixels per unit of depth away from z off their place.
export function reproject(from: View, to: View, z: number): Affine {
  return multiply(to.boxAt(z), invert(from.boxAt(z)));
}

export function depthDrift(from: View, to: View, z: number, move: Affine = reproject(from, to, z)): number {
  const [x, y] = apply(to.boxAt(z + 1), 50, 50);
  const [mx, my] = apply(move, ...apply(from.boxAt(z + 1), 50, 50));
  return Math.hypot(x - mx, y - my);
}
