// When a frame draws: a pose change shows once it moves something by half a
// device pixel. The body's images are kept and moved with the pose: copied
// by whole pixels while that lands every point within half a pixel, moved
// exactly otherwise, and drawn again once a turn of the head would leave the
// points farthest from the images' middle depth half a pixel off.
import { describe, expect, it } from 'vitest';
import { frameMoved } from '../../src/ocellaBot/render/change';
import { BodyImages } from '../../src/ocellaBot/render/bodyImages';
import { View, apply, depthDrift, reproject } from '../../src/ocellaBot/render/view';
import { staticPose, type BotPose } from '../../src/ocellaBot/pose/pose';
import { recorder } from './canvasRecorder';

const SMALL = 0.32; // box unit of a 32 px bot, in device pixels
const LARGE = 1.28; // of a 128 px bot

const moved = (patch: Partial<BotPose>): BotPose => ({ ...staticPose('default'), ...patch });

describe('changed past a pixel', () => {
  it.each([
    ['nothing', {}, SMALL, false],
    ['a turn of 0.01 rad, small', { yaw: 0.01 }, SMALL, false],
    ['a turn of 0.01 rad, large', { yaw: 0.01 }, LARGE, true],
    ['a turn of 0.05 rad, small', { yaw: 0.05 }, SMALL, true],
    ['a nod of 0.05 rad', { pitch: 0.05 }, SMALL, true],
    ['a tilt of 0.05 rad', { roll: -0.05 }, SMALL, true],
    ['breathing squash of 0.01, small', { sy: 1.01 }, SMALL, false],
    ['breathing squash of 0.02, small', { sy: 1.02 }, SMALL, true],
    ['breathing squash of 0.01, large', { sy: 1.01 }, LARGE, true],
    ['a bob of 1 unit, small', { y: 1 }, SMALL, false],
    ['a bob of 2 units', { y: 2 }, SMALL, true],
    ['a step aside', { x: -2 }, SMALL, true],
    ['a glance', { lookX: 2 }, SMALL, true],
    ['a blink begins', { blinkL: 0.2, blinkR: 0.2 }, SMALL, true],
    ['a tiny lid twitch', { blinkL: 0.05 }, SMALL, false],
    ['a laugh', { laugh: 0.3 }, SMALL, true],
    ['a breath', { breath: 0.6 }, SMALL, true],
    ['a shallow breath', { breath: 0.3 }, SMALL, false],
    ['the trail turning while it is gone', { whirlAngle: 1 }, SMALL, false],
    ['the trail turning while it shows', { whirl: 0.5, whirlAngle: 1 }, SMALL, true],
    ['the state blend toward sleep', { w: [0.8, 0, 0.2] as [number, number, number] }, SMALL, true],
  ])('%s', (_name, patch, unit, frame) => {
    const from = staticPose('default');
    const to = moved(patch);
    expect(frameMoved(from, to, unit)).toBe(frame);
    // The decision does not depend on which way the change goes.
    expect(frameMoved(to, from, unit)).toBe(frame);
  });
});

// A bot of 84 device pixels (the welcome screen's), its canvas half as large
// again, whose images hold the depths 0 to -26 (a rendered side) unless a
// case says otherwise.
const CANVAS = 126;
const LIGHT = 295;
const canvases = () =>
  ((w: number) => ({ width: w, height: w, getContext: () => recorder([]) }) as unknown as HTMLCanvasElement);

function keptAt(pose: BotPose, near = -26, far = 0) {
  const images = new BodyImages(canvases());
  images.begin(CANVAS);
  images.finish(new View(pose, CANVAS, LIGHT), null as unknown as Path2D, near, far, [1], false);
  return images;
}

describe("the body's images as the pose changes", () => {
  it.each([
    ['a still pose', {}, 'copied'],
    ['a bob of a third of a unit', { y: 1 / 3 }, 'copied'],
    ['a bob of ten units', { y: 10 }, 'copied'],
    ['breathing squash of 0.012', { sy: 1.012, sx: 1.008 }, 'moved'],
    ['a tilt of 3 degrees', { roll: 0.05 }, 'moved'],
    ['a turn of 1 degree', { yaw: 0.017 }, 'copied'],
    ['a turn of 2 degrees, the head turned 23 already', { yaw: 0.43 }, 'moved', { yaw: 0.4 }],
    ['a turn of 6 degrees', { yaw: 0.1 }, 'drawn again'],
    ['a nod of 6 degrees', { pitch: 0.1 }, 'drawn again'],
    ['a turn past edge on', { yaw: 1.7 }, 'drawn again'],
  ])('%s', (_name, patch, expected, start: Partial<BotPose> = {}) => {
    const images = keptAt(moved(start));
    const view = new View(moved(patch), CANVAS, LIGHT);
    const fits = images.fit(view, [1]);
    const m = images.moveTo(view);
    const copied = m[0] === 1 && m[1] === 0 && m[2] === 0 && m[3] === 1 && Number.isInteger(m[4]) && Number.isInteger(m[5]);
    expect(fits ? (copied ? 'copied' : 'moved') : 'drawn again').toBe(expected);
  });

  it.each([
    ['a bob', { y: 7.3 }],
    ['a squash', { sx: 1.05, sy: 0.93 }],
    ['a tilt', { roll: 0.2 }],
    ['all three', { y: -4, sx: 0.97, sy: 1.04, roll: -0.1 }],
  ])('%s is one move for every depth', (_name, patch) => {
    // Only the head's turn makes depth matter: points at the front, the
    // middle and the back all land where the new pose draws them.
    const from = new View(staticPose('default'), CANVAS, LIGHT);
    const to = new View(moved(patch), CANVAS, LIGHT);
    const m = reproject(from, to, -13);
    expect(depthDrift(from, to, -13, m)).toBeLessThan(1e-9);
    for (const z of [0, -13, -26])
      for (const [x, y] of [
        [0, 0],
        [50, 20],
        [100, 100],
      ]) {
        const [ex, ey] = apply(to.boxAt(z), x, y);
        const [gx, gy] = apply(m, ...apply(from.boxAt(z), x, y));
        expect(Math.hypot(gx - ex, gy - ey)).toBeLessThan(1e-9);
      }
    // Copied by whole pixels, they land within half a pixel on each axis.
    const kept = keptAt(staticPose('default')).moveTo(to);
    for (const [x, y] of [
      [0, 0],
      [100, 100],
    ]) {
      const [ex, ey] = apply(to.boxAt(0), x, y);
      const [gx, gy] = apply(kept, ...apply(from.boxAt(0), x, y));
      expect(Math.max(Math.abs(gx - ex), Math.abs(gy - ey))).toBeLessThanOrEqual(0.5 + 1e-9);
    }
  });

  it('a turn the images still fit lands every depth within half a pixel', () => {
    const from = new View(staticPose('default'), CANVAS, LIGHT);
    const images = keptAt(staticPose('default'));
    let yaw = 0;
    while (images.fit(new View(moved({ yaw: yaw + 0.001 }), CANVAS, LIGHT), [1])) yaw += 0.001;
    expect(yaw).toBeGreaterThan(0.01);
    const to = new View(moved({ yaw }), CANVAS, LIGHT);
    const m = images.moveTo(to);
    for (const z of [0, -13, -26]) {
      const [ex, ey] = apply(to.boxAt(z), 20, 50);
      const [gx, gy] = apply(m, ...apply(from.boxAt(z), 20, 50));
      expect(Math.hypot(gx - ex, gy - ey)).toBeLessThan(0.5 + 1e-9);
    }
  });

  it.each([
    ['the front fades as the head turns', [0.9], 'drawn again'],
    ['a change too small to show', [0.995], 'kept'],
  ])('%s', (_name, look, expected) => {
    const images = keptAt(staticPose('default'));
    expect(images.fit(new View(staticPose('default'), CANVAS, LIGHT), look) ? 'kept' : 'drawn again').toBe(expected);
  });
});
