// Whether a pose moved past what a pixel shows, for a bot whose 100-unit box
// spans `unit` × 100 device pixels. Changes smaller than half a pixel are
// left for a later frame: drawing them would repaint the canvas for nothing.
import type { BotPose } from '../pose/pose';

export const PIXEL_STEP = 0.5;

type Scalar = Exclude<keyof BotPose, 'w'>;

// Box units a unit change of each value can move an edge by: the turn moves
// the outline's edge and the face's sphere by at most about 40, the tilt the
// box's far corners by 60; squash reaches the sides (50) and the top (100, as
// the bottom edge stays put); the eyes are about 12 units tall and breathing
// changes the shapes of the mouth and closed eyes by up to 3; the trail
// circles at up to 57 units × 2.
const BODY: [Scalar, number][] = [
  ['yaw', 40],
  ['pitch', 40],
  ['roll', 60],
  ['sx', 50],
  ['sy', 100],
];

const FACE: [Scalar, number][] = [
  ['x', 1],
  ['y', 1],
  ['lookX', 1],
  ['lookY', 1],
  ['eyeOpen', 12],
  ['blinkL', 12],
  ['blinkR', 12],
  ['breath', 3],
  ['laugh', 12],
];

const TRAIL: [Scalar, number][] = [
  ['whirl', 60],
  ['whirlAngle', 120],
];

const past = (a: BotPose, b: BotPose, unit: number, reach: [Scalar, number][]) =>
  reach.some(([k, units]) => Math.abs(a[k] - b[k]) * units * unit >= PIXEL_STEP);

// Anything of the frame at all: the body, where it stands, the face, the state
// blend and the spin trail (while it shows).
export function frameMoved(a: BotPose, b: BotPose, unit: number): boolean {
  if (past(a, b, unit, BODY) || past(a, b, unit, FACE)) return true;
  if (a.w.some((v, i) => Math.abs(v - b.w[i]) * 12 * unit >= PIXEL_STEP)) return true;
  return (a.whirl > 0 || b.whirl > 0) && past(a, b, unit, TRAIL);
}
