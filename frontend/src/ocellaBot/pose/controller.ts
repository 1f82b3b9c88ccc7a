// Procedural, seeded motion of one bot: wandering head, glances, blinks,
// eye darts, flips, hops, laughs, nods, breathing, bob and jelly.
import { crouchTime, endBump, flipDuration, JUMP_DEFAULTS, landingSquash, PEAK, type JumpSettings } from './jump';
import { approach, clamp, cosineEase, cubicInOut, DEG, lerp, seededRandom, smoothstep, springStep, wrapAngle } from './math';
import { ANIM_STATES, oneHot, STATE_OFFSETS, staticPose, type BotAnimState, type BotPose } from './pose';
import { WanderChannel } from './wander';

// Shares of an eye dart spent moving there and back.
const DART_IN = 0.15;
const DART_OUT = 0.2;

interface OneShot {
  elapsed: number;
  duration: number;
}

interface Flip extends OneShot {
  side: number;
  poke: boolean;
}

type Channels = 'yaw' | 'pitch' | 'roll' | 'lookX' | 'lookY';

const STATE_CHANNELS: Record<BotAnimState, Record<Channels, [number, number, number, number]>> = {
  default: {
    yaw: [35 * DEG, 2.6, 5.4, 2],
    pitch: [14 * DEG, 2.8, 5.8, 1.8],
    roll: [3.2 * DEG, 3.4, 6.6, 1.5],
    lookX: [3.6, 0.6, 2.2, 13],
    lookY: [2.4, 0.6, 2.2, 13],
  },
  working: {
    yaw: [16 * DEG, 0.9, 1.8, 4],
    pitch: [3 * DEG, 1.2, 2.4, 3],
    roll: [0, 1, 2, 3],
    lookX: [2, 0.5, 1.2, 12],
    lookY: [1, 0.5, 1.2, 12],
  },
  sleeping: {
    yaw: [7 * DEG, 3, 6, 0.7],
    pitch: [3 * DEG, 3, 6, 0.7],
    roll: [2 * DEG, 3, 6, 0.6],
    lookX: [0, 2, 4, 2],
    lookY: [0, 2, 4, 2],
  },
};

const HOP_TIME = 0.68;
// The springs and one-shots are stepped at most this far at a time; a step
// longer than MAX_STEP (a page that stalled) is cut there.
const MAX_PIECE = 0.05;
const MAX_STEP = 0.25;
const WORKING = 1;
const SLEEPING = 2;

export class BotPoseController {
  readonly pose: BotPose;
  private readonly random: () => number;
  private clock: number;
  private state: BotAnimState;
  private weights: [number, number, number];
  private blend: { from: [number, number, number]; to: [number, number, number]; elapsed: number; duration: number } | null = null;
  private readonly ch: Record<Channels, WanderChannel>;
  private turn = 1;
  private jump: JumpSettings = { ...JUMP_DEFAULTS };

  private pointer = { x: 0, y: 0, h: 0 };
  private pointerTarget = { x: 0, y: 0, h: 0 };
  private baseYaw = 0;

  private glanceAt = 0;
  private glance = { x: 0, y: 0 };

  private blinkAt: number;
  private blink: OneShot | null = null;
  private lastWasDouble = false;

  private dartAt: number;
  private dart: (OneShot & { x: number; y: number }) | null = null;

  private flipAt: number;
  private flip: Flip | null = null;

  private hopPhase: number;
  private hopCount = 0;
  private hopActive = false;
  private hopSettle = -1; // seconds into the last hop's settling, or -1

  private laughAt: number;
  private laughEvent: OneShot | null = null;
  private laughValue = 0;

  private nodAt: number;
  private nod: OneShot | null = null;

  private breathPhase: number;

  private jelly = { value: 0, velocity: 0 };
  private eyeLead = 0;

  constructor(seed: number, state: BotAnimState = 'default') {
    this.random = seededRandom(seed);
    const r = this.random;
    this.clock = r() * 10;
    this.hopPhase = r();
    this.breathPhase = r();
    this.blinkAt = this.clock + 1 + r() * 3;
    this.dartAt = this.clock + 1 + r() * 2;
    this.nodAt = this.clock + 3 + r() * 4;
    this.laughAt = this.clock + 0.6 + r() * 1.5;
    this.flipAt = this.nextFlip(1);
    const mk = (amp: number, holdMin: number, holdMax: number, rate: number, spring: boolean) =>
      new WanderChannel({ amp, holdMin, holdMax, rate, spring }, r, this.clock);
    this.ch = {
      yaw: mk(36 * DEG, 1.1, 2.6, 3, true),
      pitch: mk(10 * DEG, 1.1, 2.6, 2.6, true),
      roll: mk(5 * DEG, 1.6, 3.2, 2, true),
      lookX: mk(3.6, 0.5, 2, 14, false),
      lookY: mk(2.4, 0.5, 2, 14, false),
    };
    this.state = state;
    this.weights = oneHot(state);
    this.pose = staticPose(state);
    this.setState(state, true);
  }

  private between(lo: number, hi: number) {
    return lo + this.random() * (hi - lo);
  }

  private nextFlip(f: number): number {
    return this.jump.every > 0 ? this.clock + this.jump.every * f * (0.625 + this.random() * 0.75) : Infinity;
  }

  get currentState(): BotAnimState {
    return this.state;
  }

  setState(state: BotAnimState, immediately = false) {
    if (state === this.state && !immediately) return;
    const leaving = this.state;
    this.state = state;
    if (immediately) {
      this.weights = oneHot(state);
      this.blend = null;
    } else {
      const duration = leaving === 'sleeping' ? 1 : state === 'default' ? 1.2 : state === 'working' ? 0.7 : 1.4;
      this.blend = { from: [...this.weights], to: oneHot(state), elapsed: 0, duration };
    }
    for (const [name, [amp, holdMin, holdMax, rate]] of Object.entries(STATE_CHANNELS[state]) as [Channels, number[]][]) {
      const turned = name === 'yaw' || name === 'roll' ? amp * this.turn : amp;
      this.ch[name].configure({ amp: turned, holdMin, holdMax, rate }, this.clock);
    }
    if (state === 'default') {
      this.glanceAt = this.clock;
      this.flipAt = this.nextFlip(0.6);
    } else if (state === 'working') {
      this.hopCount = 0;
      this.hopPhase = 0;
      this.hopActive = true;
      this.hopSettle = -1;
      this.laughAt = this.clock + this.between(0.5, 1.7);
    } else {
      this.nodAt = this.clock + this.between(2.5, 6.5);
    }
  }

  // Whether quick motion is under way (a flip, blink, dart, laugh, nod, a
  // state change or the head still turning toward the pointer), which wants
  // quicker frames; the slow idle drift, also around a pointer that rests
  // near the bot, does not.
  get lively(): boolean {
    // A dart holds the eyes still between its two quick moves.
    const darting = !!this.dart && (this.dart.elapsed < DART_IN * this.dart.duration || this.dart.elapsed > (1 - DART_OUT) * this.dart.duration);
    const p = this.pointer;
    const t = this.pointerTarget;
    const following = Math.abs(p.h - t.h) + Math.max(p.h, t.h) * (Math.abs(p.x - t.x) + Math.abs(p.y - t.y)) > 0.01;
    return !!(this.flip || this.blink || this.laughEvent || this.nod || this.blend) || darting || following;
  }

  setPointer(x: number, y: number, strength: number) {
    this.pointerTarget = { x: clamp(x, -1.2, 1.2), y: clamp(y, -1.2, 1.2), h: clamp(strength, 0, 1) };
  }

  poke() {
    if (this.flip && this.flip.elapsed / this.flip.duration < 0.6) return;
    this.startFlip(true);
    this.flipAt = this.nextFlip(1.1);
  }

  setTurn(k: number) {
    const turn = Math.max(0, k);
    if (turn === this.turn) return;
    this.turn = turn;
    if (this.state === 'default') this.glanceAt = this.clock;
  }

  setJump(patch: Partial<JumpSettings>) {
    const every = this.jump.every;
    this.jump = { ...this.jump, ...patch };
    if (this.jump.every !== every) this.flipAt = this.nextFlip(1);
  }

  private startFlip(poke: boolean) {
    this.flip = { elapsed: 0, duration: flipDuration(this.jump, poke), side: this.random() < 0.5 ? -1 : 1, poke };
  }

  private pickGlance() {
    const r = this.random;
    const g = this.glance;
    if (g.x !== 0 || g.y !== 0) {
      const p = r();
      if (p < 0.66) this.glance = { x: -g.x, y: -g.y };
      else if (p < 0.85) this.glance = { x: -g.x, y: g.y };
      else this.glance = { x: 0, y: 0 };
    } else {
      this.glance = { x: r() < 0.5 ? -1 : 1, y: r() < 0.5 ? -1 : 1 };
    }
    const f = this.between(0.84, 1);
    this.ch.yaw.aim(this.glance.x * 35 * DEG * f * this.turn);
    this.ch.pitch.aim(this.glance.y * 14 * DEG * f);
    this.ch.roll.aim(this.glance.x * 3.2 * DEG * f * this.turn);
    this.glanceAt = this.clock + this.between(2.6, 4.4);
  }

  // Advances the pose by dt seconds. A long step (the page's frame loop
  // steps slow drift ten times a second) is applied in pieces of at most
  // MAX_PIECE, so blinks, flips, nods and hops keep real time at any rate.
  update(dtIn: number): BotPose {
    let rest = clamp(dtIn, 0, MAX_STEP);
    do {
      const dt = Math.min(rest, MAX_PIECE);
      this.advance(dt);
      rest -= dt;
    } while (rest > 1e-9);
    return this.pose;
  }

  private advance(dt: number): void {
    this.clock += dt;
    const now = this.clock;
    const r = this.random;

    // 1. State blend and offsets.
    if (this.blend) {
      const b = this.blend;
      b.elapsed += dt;
      const e = cosineEase(Math.min(1, b.elapsed / b.duration));
      this.weights = [lerp(b.from[0], b.to[0], e), lerp(b.from[1], b.to[1], e), lerp(b.from[2], b.to[2], e)];
      if (b.elapsed >= b.duration) this.blend = null;
    }
    const w = this.weights;
    const off = [0, 0, 0, 0, 0];
    ANIM_STATES.forEach((s, i) => STATE_OFFSETS[s].forEach((v, k) => (off[k] += v * w[i])));
    const [offPitch, offRoll, offY, offLookX, offLookY] = off;

    // 2. Glances.
    if (this.state === 'default' && now >= this.glanceAt) this.pickGlance();

    // 3. Wander and pointer.
    for (const c of Object.values(this.ch)) c.update(now, dt);
    const p = this.pointer;
    const pt = this.pointerTarget;
    p.h = approach(p.h, pt.h, 8, dt);
    p.x = approach(p.x, pt.x, 14, dt);
    p.y = approach(p.y, pt.y, 14, dt);
    const quiet = 1 - 0.75 * p.h;
    const prevBaseYaw = this.baseYaw;
    this.baseYaw = approach(this.baseYaw, this.ch.yaw.value * quiet + 22 * DEG * p.x * p.h, 5, dt);
    let pitch = offPitch + this.ch.pitch.value * quiet - 12 * DEG * p.y * p.h;
    let roll = offRoll + this.ch.roll.value * quiet;
    let lookX = offLookX + this.ch.lookX.value * quiet + 4.5 * p.x * p.h;
    let lookY = offLookY + this.ch.lookY.value * quiet + 3 * p.y * p.h;
    let y = offY;
    let sx = 1;
    let sy = 1;
    let spin = 0;
    let laughTarget = 0;
    let whirl = 0;
    let whirlAngle = 0;

    const awake = w[0] + w[WORKING];
    // 4. Blinks.
    let lid = 0;
    if (this.blink) {
      this.blink.elapsed += dt;
      const t = this.blink.elapsed / this.blink.duration;
      if (t >= 1) this.blink = null;
      else lid = Math.sin(Math.PI * t);
    }
    if (awake > 0.5 && !this.blink && now >= this.blinkAt) {
      this.blink = { elapsed: 0, duration: 0.17 };
      if (!this.lastWasDouble && r() < 0.22) {
        this.lastWasDouble = true;
        this.blinkAt = now + 0.28;
      } else {
        this.lastWasDouble = false;
        this.blinkAt = now + this.between(2.2, 4.8);
      }
    }

    // 5. Eye darts.
    if (this.dart) {
      const d = this.dart;
      d.elapsed += dt;
      const t = d.elapsed / d.duration;
      if (t >= 1) this.dart = null;
      else {
        const ramp = Math.min(1, t / DART_IN, (1 - t) / DART_OUT);
        lookX += d.x * ramp * awake;
        lookY += d.y * ramp * awake;
      }
    }
    if (awake > 0.5 && !this.dart && now >= this.dartAt) {
      this.dart = { elapsed: 0, duration: this.between(0.25, 0.7), x: (r() * 2 - 1) * 4, y: (r() * 2 - 1) * 2 };
      this.dartAt = now + this.between(1.2, 3.8);
    }

    // 6. Flips.
    if (this.state === 'default' && !this.flip && now >= this.flipAt) {
      this.startFlip(false);
      this.flipAt = this.nextFlip(1);
    }
    if (this.flip) {
      const f = this.flip;
      f.elapsed += dt;
      if (f.elapsed >= f.duration) this.flip = null;
      else {
        const j = this.jump;
        const crouch = crouchTime(j, f.poke);
        const raw = (f.elapsed - crouch) / j.time;
        const a = clamp(raw, 0, 1);
        const n = Math.sin(Math.PI * a);
        spin += j.spin * 2 * Math.PI * cubicInOut(a);
        y -= j.height * n;
        let s: number;
        if (f.elapsed < crouch) {
          const c = f.elapsed / crouch;
          s = f.poke ? smoothstep(0, 1, c) : Math.exp(-(((1 - c) / 0.11) ** 2));
        } else if (raw >= 1) s = landingSquash(j, (raw - 1) * j.time - j.land, f.poke);
        else if (a < 0.2) s = endBump(a);
        else s = 0;
        s *= j.squash;
        sx += 0.16 * s - 0.06 * n * j.stretch;
        sy += -0.18 * s + 0.09 * n * j.stretch;
        roll += f.side * j.lean * n;
        if (j.spin > 0) {
          laughTarget = Math.max(laughTarget, n);
          whirl = Math.max(whirl, smoothstep(0.1, 0.26, a) * (1 - smoothstep(0.66, 0.9, a)));
          whirlAngle = 2 * Math.PI * (1.5 * a + 0.9 * cubicInOut(a));
        }
      }
    }

    // 7. Hops.
    const working = this.state === 'working';
    if (this.hopActive) {
      const j = this.jump;
      const gain = w[WORKING];
      if (this.hopSettle < 0) {
        this.hopPhase += dt / HOP_TIME;
        if (this.hopPhase >= 1) {
          if (working) {
            this.hopPhase -= 1;
            this.hopCount++;
          } else {
            this.hopPhase = 1;
            this.hopSettle = 0;
          }
        }
      } else this.hopSettle += dt;
      const high = this.hopCount % 3 === 2;
      const phase = this.hopPhase;
      const n = this.hopSettle < 0 ? Math.sin(Math.PI * phase) : 0;
      const height = high ? j.height : (j.height * 18) / 26;
      y -= height * n * gain;
      const s = (this.hopSettle < 0 ? endBump(phase) : landingSquash(j, this.hopSettle, false)) * j.squash * gain;
      sx += 0.16 * s - 0.06 * n * j.stretch * gain;
      sy += -0.18 * s + 0.09 * n * j.stretch * gain;
      roll += (this.hopCount % 2 === 0 ? 1 : -1) * j.lean * n * gain;
      laughTarget = Math.max(laughTarget, n * gain);
      if (high && this.hopSettle < 0) {
        spin += 2 * Math.PI * cubicInOut(phase) * gain;
        whirl = Math.max(whirl, smoothstep(0.1, 0.26, phase) * (1 - smoothstep(0.66, 0.9, phase)) * gain);
        whirlAngle = 2 * Math.PI * (1.5 * phase + 0.9 * cubicInOut(phase));
      }
      if (this.hopSettle >= PEAK[j.squashEase] * j.squashTime + Math.max(0, j.groundTime) + j.riseTime) {
        this.hopActive = false;
        this.hopSettle = -1;
      }
    }

    // 8. Laughs while working.
    if (this.laughEvent) {
      const l = this.laughEvent;
      l.elapsed += dt;
      const t = l.elapsed / l.duration;
      if (t >= 1) this.laughEvent = null;
      else laughTarget = Math.max(laughTarget, Math.min(1, t / 0.18, (1 - t) / 0.22));
    }
    if (working && !this.laughEvent && now >= this.laughAt) {
      this.laughEvent = { elapsed: 0, duration: this.between(0.6, 1.1) };
      this.laughAt = now + this.between(1.6, 3.8);
    }

    // 9. Nods while asleep.
    if (this.nod) {
      const d = this.nod;
      d.elapsed += dt;
      const t = d.elapsed / d.duration;
      if (t >= 1) this.nod = null;
      else {
        const depth = t < 0.72 ? cubicInOut(t / 0.72) : 1 - cubicInOut((t - 0.72) / 0.28);
        pitch += -13 * DEG * w[SLEEPING] * depth;
      }
    }
    if (this.state === 'sleeping' && !this.nod && now >= this.nodAt) {
      this.nod = { elapsed: 0, duration: 1.7 };
      this.nodAt = now + this.between(4, 8);
    }

    // 10. Breathing.
    this.breathPhase = (this.breathPhase + dt / (3.6 + 1.2 * w[SLEEPING])) % 1;
    const breath = Math.sin(2 * Math.PI * this.breathPhase);
    sx += breath * (0.008 + 0.014 * w[SLEEPING]);
    sy += breath * (0.012 + 0.02 * w[SLEEPING]);

    // 11. Idle bob.
    y += 2 * Math.sin((2 * Math.PI * now) / 3.4) * (1 - w[SLEEPING]);

    // 12. Jelly from the head's turning speed.
    const speed = dt > 0 ? wrapAngle(this.baseYaw - prevBaseYaw) / dt : 0;
    springStep(this.jelly, Math.min(0.22, 0.055 * Math.abs(speed)), 16, 0.45, dt);
    const jelly = clamp(this.jelly.value, -0.08, 0.28) * 0.6;
    sx *= 1 + jelly;
    sy *= 1 - 0.55 * jelly;
    this.eyeLead = approach(this.eyeLead, clamp(speed * 2.4, -2.2, 2.2), 9, dt);
    lookX += this.eyeLead;

    // 13. Output.
    const out = this.pose;
    out.yaw = this.baseYaw + spin;
    out.pitch = pitch;
    out.roll = roll;
    out.x = 0;
    out.y = y;
    out.sx = sx;
    out.sy = sy;
    out.eyeOpen = 1;
    out.blinkL = out.blinkR = lid;
    out.lookX = lookX;
    out.lookY = lookY;
    out.breath = breath;
    this.laughValue = approach(this.laughValue, laughTarget, 30, dt);
    out.laugh = this.laughValue;
    out.whirl = whirl;
    out.whirlAngle = whirlAngle;
    out.w = [w[0], w[1], w[2]];
  }
}
