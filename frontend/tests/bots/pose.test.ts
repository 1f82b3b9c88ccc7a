import { describe, expect, it } from 'vitest';
import { BotPoseController } from '../../src/ocellaBot/pose/controller';
import { DEG } from '../../src/ocellaBot/pose/math';
import type { BotAnimState, BotPose } from '../../src/ocellaBot/pose/pose';

const STEP = 1 / 60;

// Steps the clock for `seconds`, handing each pose (and its time) to `see`.
function run(c: BotPoseController, seconds: number, see?: (p: BotPose, t: number) => void) {
  for (let t = STEP; t <= seconds + 1e-9; t += STEP) see?.(c.update(STEP), t);
}

function still(seed: number, state: BotAnimState = 'default') {
  const c = new BotPoseController(seed, state);
  c.setJump({ every: 0 });
  return c;
}

// Times at which the lids start closing.
function blinkStarts(c: BotPoseController, seconds: number): number[] {
  const starts: number[] = [];
  let closed = false;
  run(c, seconds, (p, t) => {
    if (p.blinkL > 0 && !closed) starts.push(t);
    closed = p.blinkL > 0;
  });
  return starts;
}

describe('bot pose controller', () => {
  it('gives bots with different seeds their own blinks, and the same seed the same ones', () => {
    const a = blinkStarts(still(0.1), 20);
    const b = blinkStarts(still(0.7), 20);
    expect(a.length).toBeGreaterThanOrEqual(3);
    expect(a).not.toEqual(b);
    expect(blinkStarts(still(0.1), 20)).toEqual(a);
    // Blinks come 2.2 to 4.8 s apart, or 0.28 s for a double blink.
    for (let i = 1; i < a.length; i++) {
      const gap = a[i] - a[i - 1];
      expect(gap > 0.27 && gap < 0.3 ? true : gap > 2.19 && gap < 4.82).toBe(true);
    }
  });

  it('crouches for 0.24 s on a click, jumps 26 high with one full turn, lands squashed, and ignores a click early in the flip', () => {
    const c = still(0.3);
    run(c, 2);
    c.poke();
    let minY = Infinity;
    let liftOff = -1;
    let maxSx = 0;
    let yawStart = 0;
    const yaw: number[] = [];
    run(c, 2, (p, t) => {
      if (t < STEP * 1.5) yawStart = p.yaw;
      yaw.push(p.yaw);
      if (t < 0.24) maxSx = Math.max(maxSx, p.sx);
      if (liftOff < 0 && p.y < -4) liftOff = t;
      minY = Math.min(minY, p.y);
      if (t > 0.4 && t < 0.5) c.poke(); // still in the air: ignored
    });
    expect(liftOff).toBeGreaterThan(0.24);
    expect(liftOff).toBeLessThan(0.4);
    expect(maxSx).toBeGreaterThan(1.1);
    expect(minY).toBeLessThan(-24);
    expect(minY).toBeGreaterThan(-30);
    // The turn: the yaw sweeps about 2π during the jump.
    const sweep = Math.max(...yaw) - Math.min(...yaw);
    expect(sweep).toBeGreaterThan(2 * Math.PI - 1);
    expect(sweep).toBeLessThan(2 * Math.PI + 1);
    // A whole turn looks the same as none, so the head ends where it started.
    expect(Math.abs(yaw[yaw.length - 1] - yawStart)).toBeLessThan(0.6);
  });

  it('never flips by itself with every 0, yet flips on a click; with the default every it flips within 16 s', () => {
    const lowest = (c: BotPoseController, s: number) => {
      let m = Infinity;
      run(c, s, (p) => (m = Math.min(m, p.y)));
      return m;
    };
    const c = still(0.5);
    expect(lowest(c, 60)).toBeGreaterThan(-4);
    c.poke();
    expect(lowest(c, 2)).toBeLessThan(-20);
    expect(lowest(new BotPoseController(0.5), 16)).toBeLessThan(-20);
  });

  it('hops every 0.68 s while working, every third hop higher and spinning', () => {
    const c = still(0.2, 'working');
    const peaks: { t: number; y: number }[] = [];
    let prev = 0;
    let falling = false;
    let spun = 0;
    run(c, 0.68 * 6, (p, t) => {
      if (p.y > prev && !falling) {
        peaks.push({ t, y: prev });
        falling = true;
      } else if (p.y < prev) falling = false;
      prev = p.y;
      spun = Math.max(spun, Math.abs(p.yaw));
    });
    const hops = peaks.filter((p) => p.y < -10);
    expect(hops.length).toBeGreaterThanOrEqual(5);
    for (let i = 1; i < hops.length; i++) expect(hops[i].t - hops[i - 1].t).toBeCloseTo(0.68, 1);
    const heights = hops.map((h) => -h.y);
    const high = heights.filter((h) => h > 23);
    const low = heights.filter((h) => h < 21);
    expect(high.length).toBeGreaterThanOrEqual(1);
    expect(low.length).toBeGreaterThanOrEqual(2 * high.length - 1);
    expect(spun).toBeGreaterThan(Math.PI);
  });

  it('asleep: nods every 4 to 8 s, never blinks or darts, breathes slower and deeper', () => {
    const c = still(0.9, 'sleeping');
    const nods: number[] = [];
    let nodding = false;
    let blinked = false;
    let deepest = 0;
    run(c, 40, (p, t) => {
      blinked ||= p.blinkL > 0;
      const down = p.pitch < -22 * DEG;
      if (down && !nodding) nods.push(t);
      nodding = down;
      deepest = Math.max(deepest, p.sy - 1);
    });
    expect(blinked).toBe(false);
    expect(nods.length).toBeGreaterThanOrEqual(4);
    for (let i = 1; i < nods.length; i++) {
      expect(nods[i] - nods[i - 1]).toBeGreaterThan(3.9);
      expect(nods[i] - nods[i - 1]).toBeLessThan(8.2);
    }
    expect(deepest).toBeGreaterThan(0.025);
    let awakeDeepest = 0;
    run(still(0.9), 10, (p) => (awakeDeepest = Math.max(awakeDeepest, p.sy - 1)));
    expect(awakeDeepest).toBeLessThan(deepest);
  });

  it('turns its head toward a pointer within reach and quiets its wandering', () => {
    const meanYaw = (strength: number) => {
      const c = still(0.4);
      c.setPointer(1, 0, strength);
      let sum = 0;
      let n = 0;
      run(c, 30, (p, t) => {
        if (t > 2) {
          sum += p.yaw;
          n++;
        }
      });
      return sum / n;
    };
    const toward = meanYaw(1);
    expect(toward).toBeGreaterThan(16 * DEG);
    expect(toward).toBeLessThan(32 * DEG);
    expect(Math.abs(meanYaw(0))).toBeLessThan(12 * DEG);
  });

  it('applies a delayed frame in pieces of 0.05 s, and at most 0.25 s of it', () => {
    const pieces = (n: number) => {
      const c = still(0.6);
      for (let i = 0; i < n; i++) c.update(0.05);
      return c.update(STEP);
    };
    for (const [late, n] of [[0.2, 4], [1, 5]] as const) {
      const a = still(0.6);
      a.update(late);
      expect(a.update(STEP)).toEqual(pieces(n));
    }
  });
});

// Quick motion wants quicker frames; the idle drift between such moments is
// left to a slower timer.
describe('quick motion', () => {
  it('is under way through blinks, a poked flip and a followed pointer, and not most of an idle minute', () => {
    const c = still(0.3);
    let lively = 0;
    let steps = 0;
    run(c, 60, (p) => {
      steps++;
      if (c.lively) lively++;
      if (p.blinkL > 0) expect(c.lively).toBe(true);
    });
    expect(lively / steps).toBeLessThan(0.5);
    expect(lively).toBeGreaterThan(0);
    const cases: [string, (k: BotPoseController) => void, boolean][] = [
      ['poked', (k) => k.poke(), true],
      ['pointer close by', (k) => k.setPointer(0.3, 0.2, 1), true],
      ['pointer far away', (k) => k.setPointer(2, 2, 0), false],
    ];
    for (const [name, act, expected] of cases) {
      const k = still(0.3);
      run(k, 0.5);
      // Wait for a quiet moment, then act.
      for (let i = 0; i < 600 && k.lively; i++) k.update(STEP);
      act(k);
      k.update(STEP);
      expect(k.lively, name).toBe(expected);
    }
    // Once the head has turned to a pointer that stays put, only the drift is left.
    const k = still(0.3);
    k.setPointer(0.3, 0.2, 1);
    k.update(STEP);
    for (let i = 0; i < 600 && (k.lively || i < 60); i++) k.update(STEP);
    expect(k.lively, 'pointer resting close by').toBe(false);
  });
});
