// The jump's timing curves, shared by flips and hops.
import { smoothstep } from './math';

export type JumpEase = 'sharp' | 'pulse' | 'soft' | 'bouncy';

export interface JumpSettings {
  height: number;
  time: number;
  stretch: number;
  squash: number;
  squashTime: number;
  squashEase: JumpEase;
  groundTime: number;
  groundEase: JumpEase;
  riseTime: number;
  riseEase: JumpEase;
  clickSquashTime: number;
  spin: number;
  lean: number; // radians
  every: number;
  land: number;
}

export const JUMP_DEFAULTS: JumpSettings = {
  height: 26,
  time: 0.68,
  stretch: 1,
  squash: 1.15,
  squashTime: 0.37,
  squashEase: 'pulse',
  groundTime: 0.11,
  groundEase: 'pulse',
  riseTime: 0.33,
  riseEase: 'pulse',
  clickSquashTime: 0.24,
  spin: 1,
  lean: (6 * Math.PI) / 180,
  every: 8,
  land: 0,
};

export const PEAK: Record<JumpEase, number> = { sharp: 0, pulse: 2 / 7, soft: 0.5, bouncy: 0.144 };

export function squashImpulse(t: number, ease: JumpEase): number {
  if (t <= 0 || t >= 1) return 0;
  let v: number;
  switch (ease) {
    case 'sharp':
      v = (1 - t) ** 2;
      break;
    case 'soft':
      v = Math.sin(Math.PI * t) ** 2;
      break;
    case 'bouncy':
      v = (Math.exp(-3.15 * t) * Math.sin(8.43 * t)) / 0.596;
      break;
    default: {
      const n = 7 * t;
      v = (n * n * Math.exp(2 - n)) / 4;
    }
  }
  return v * (1 - smoothstep(0.85, 1, t));
}

export const groundHold = (t: number, ease: JumpEase) => 1 + 0.25 * squashImpulse(t, ease);

export function recovery(t: number, ease: JumpEase): number {
  if (t <= 0) return 1;
  if (t >= 1) return 0;
  switch (ease) {
    case 'sharp':
      return (1 - t) ** 2;
    case 'soft':
      return 0.5 + 0.5 * Math.cos(Math.PI * t);
    case 'bouncy':
      return Math.exp(-3.2 * t) * Math.cos(5.4 * t) - 0.026 * t ** 3;
    default:
      return (1 + 4.2 * t) * Math.exp(-4.2 * t) - 0.078 * t ** 3;
  }
}

export const endBump = (t: number) => Math.exp(-((Math.min(Math.abs(t), Math.abs(t - 1)) / 0.11) ** 2));

export const crouchTime = (j: JumpSettings, poke: boolean) => (poke ? j.clickSquashTime : 0.2 * j.time);

export function flipDuration(j: JumpSettings, poke: boolean): number {
  return (
    crouchTime(j, poke) +
    j.time +
    PEAK[j.squashEase] * (poke ? j.clickSquashTime : j.squashTime) +
    Math.max(0, j.groundTime) +
    j.riseTime +
    Math.max(0, j.land) +
    0.05
  );
}

// The landing squash `since` seconds after touching down (0 before, and after it settles).
export function landingSquash(j: JumpSettings, since: number, poke: boolean): number {
  if (since < 0) return 0;
  const squashTime = poke ? j.clickSquashTime : j.squashTime;
  const peak = PEAK[j.squashEase] * squashTime;
  if (since < peak) return squashImpulse(since / squashTime, j.squashEase);
  const ground = Math.max(0, j.groundTime);
  if (since < peak + ground) return groundHold((since - peak) / ground, j.groundEase);
  const rise = since - peak - ground;
  if (rise < j.riseTime) return recovery(rise / j.riseTime, j.riseEase);
  return 0;
}
