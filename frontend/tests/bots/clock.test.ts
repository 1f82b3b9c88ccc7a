// The bots keep real time whatever the frame rate: the page's frame loop
// steps slow drift ten times a second, and a bot driven by it for 20 s blinks,
// flips, nods and hops as often as one stepped at 1/60 s.
import { describe, expect, it, vi } from 'vitest';
import { useFakeFrames } from './fakeFrames';
import { BotPoseController } from '../../src/ocellaBot/pose/controller';
import { subscribeFrames } from '../../src/ocellaBot/pose/frames';
import { DEG } from '../../src/ocellaBot/pose/math';
import type { BotAnimState, BotPose } from '../../src/ocellaBot/pose/pose';

const SECONDS = 20;
const DISPLAY_FRAME_MS = 1000 / 60;

const clock = useFakeFrames();

// Rising edges of `on` over the poses seen.
function counter(on: (p: BotPose) => boolean) {
  let inside = false;
  let count = 0;
  return {
    see(p: BotPose) {
      const hit = on(p);
      if (hit && !inside) count++;
      inside = hit;
    },
    get count() {
      return count;
    },
  };
}

// The bot on the page's own frame loop: timers run by fake time, animation
// clock.frames answered at the display's 60 Hz.
function onFrameLoop(c: BotPoseController, see: (p: BotPose) => void) {
  const stop = subscribeFrames({
    step: (dt) => (see(c.update(dt)), c.lively ? 'quick' : 'slow'),
    paint: () => true,
  });
  let stepped = 0;
  while (clock.now < SECONDS * 1000) {
    clock.now += DISPLAY_FRAME_MS;
    vi.advanceTimersByTime(DISPLAY_FRAME_MS);
    for (const frame of clock.frames.splice(0)) frame(clock.now);
    stepped++;
  }
  stop();
  return stepped;
}

function byHand(c: BotPoseController, see: (p: BotPose) => void) {
  for (let t = 0; t < SECONDS; t += 1 / 60) see(c.update(1 / 60));
}

const cases: { what: string; state: BotAnimState; seed: number; event: (p: BotPose) => boolean; least: number }[] = [
  { what: 'blinks', state: 'default', seed: 0.31, event: (p) => p.blinkL > 0, least: 5 },
  { what: 'flips', state: 'default', seed: 0.77, event: (p) => p.y < -20, least: 2 },
  { what: 'nods', state: 'sleeping', seed: 0.15, event: (p) => p.pitch < -22 * DEG, least: 2 },
  { what: 'hops', state: 'working', seed: 0.2, event: (p) => p.y < -10, least: 25 },
];

describe('the bot clock on the frame loop', () => {
  it.each(cases)('$what come as often as at 60 steps a second', ({ state, seed, event, least }) => {
    const expected = counter(event);
    byHand(new BotPoseController(seed, state), (p) => expected.see(p));
    const seen = counter(event);
    onFrameLoop(new BotPoseController(seed, state), (p) => seen.see(p));
    expect(expected.count).toBeGreaterThanOrEqual(least);
    expect(Math.abs(seen.count - expected.count)).toBeLessThanOrEqual(1);
  });

  it('a stalled page is not made up for at once: one long gap moves the bot at most a quarter second', () => {
    const c = new BotPoseController(0.4);
    const blinks = counter((p) => p.blinkL > 0);
    const stop = subscribeFrames({ step: (dt) => (blinks.see(c.update(dt)), 'slow'), paint: () => true });
    vi.advanceTimersByTime(0);
    for (const frame of clock.frames.splice(0)) frame(clock.now);
    clock.now += 60000;
    vi.advanceTimersByTime(200);
    stop();
    expect(blinks.count).toBeLessThanOrEqual(1);
  });
});
