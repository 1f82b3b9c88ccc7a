// When a frame draws: a pose change shows once it moves something by half a
// device pixel; the body's images, which a frame only moves, are drawn again
// once the head's turn or squash moves them by half a pixel too.
import { describe, expect, it } from 'vitest';
import { bodyMoved, frameMoved } from '../../src/ocellaBot/render/change';
import { staticPose, type BotPose } from '../../src/ocellaBot/pose/pose';

const SMALL = 0.32; // box unit of a 32 px bot, in device pixels
const LARGE = 1.28; // of a 128 px bot

const moved = (patch: Partial<BotPose>): BotPose => ({ ...staticPose('default'), ...patch });

describe('changed past a pixel', () => {
  it.each([
    ['nothing', {}, SMALL, false, false],
    ['a turn of 0.01 rad, small', { yaw: 0.01 }, SMALL, false, false],
    ['a turn of 0.01 rad, large', { yaw: 0.01 }, LARGE, true, true],
    ['a turn of 0.05 rad, small', { yaw: 0.05 }, SMALL, true, true],
    ['a nod of 0.05 rad', { pitch: 0.05 }, SMALL, true, true],
    ['a tilt of 0.05 rad', { roll: -0.05 }, SMALL, true, true],
    ['breathing squash of 0.005, small', { sy: 1.005 }, SMALL, false, false],
    ['breathing squash of 0.01, small', { sy: 1.01 }, SMALL, false, false],
    ['breathing squash of 0.02, small', { sy: 1.02 }, SMALL, true, true],
    ['breathing squash of 0.01, large', { sy: 1.01 }, LARGE, true, true],
    ['a stretch of 0.04', { sx: 0.96 }, SMALL, true, true],
    ['a bob of 1 unit, small', { y: 1 }, SMALL, false, false],
    ['a bob of 2 units', { y: 2 }, SMALL, false, true],
    ['a step aside', { x: -2 }, SMALL, false, true],
    ['a glance', { lookX: 2 }, SMALL, false, true],
    ['a blink begins', { blinkL: 0.2, blinkR: 0.2 }, SMALL, false, true],
    ['a tiny lid twitch', { blinkL: 0.05 }, SMALL, false, false],
    ['a laugh', { laugh: 0.3 }, SMALL, false, true],
    ['a breath', { breath: 0.6 }, SMALL, false, true],
    ['a shallow breath', { breath: 0.3 }, SMALL, false, false],
    ['the trail turning while it is gone', { whirlAngle: 1 }, SMALL, false, false],
    ['the trail turning while it shows', { whirl: 0.5, whirlAngle: 1 }, SMALL, false, true],
    ['the state blend toward sleep', { w: [0.8, 0, 0.2] as [number, number, number] }, SMALL, false, true],
  ])('%s', (_name, patch, unit, body, frame) => {
    const from = staticPose('default');
    const to = moved(patch);
    expect(bodyMoved(from, to, unit)).toBe(body);
    expect(frameMoved(from, to, unit)).toBe(frame);
    // The decision does not depend on which way the change goes.
    expect(frameMoved(to, from, unit)).toBe(frame);
  });
});
