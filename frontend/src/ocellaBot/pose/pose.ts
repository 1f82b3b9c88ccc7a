// The pose a bot is drawn in, and the still pose of each state.
import { DEG } from './math';

export type BotAnimState = 'default' | 'working' | 'sleeping';
export const ANIM_STATES: BotAnimState[] = ['default', 'working', 'sleeping'];

export interface BotPose {
  yaw: number;
  pitch: number;
  roll: number;
  x: number;
  y: number;
  sx: number;
  sy: number;
  eyeOpen: number;
  blinkL: number;
  blinkR: number;
  lookX: number;
  lookY: number;
  breath: number;
  laugh: number;
  whirl: number;
  whirlAngle: number;
  w: [number, number, number];
}

// Offsets of each state: pitch, roll, y, lookX, lookY.
export const STATE_OFFSETS: Record<BotAnimState, [number, number, number, number, number]> = {
  default: [0, 0, 0, 0, 0],
  working: [5 * DEG, 0, 0, 0, 0],
  sleeping: [-16 * DEG, 6 * DEG, 3, 0, 1],
};

export function oneHot(state: BotAnimState): [number, number, number] {
  return [state === 'default' ? 1 : 0, state === 'working' ? 1 : 0, state === 'sleeping' ? 1 : 0];
}

export function staticPose(state: BotAnimState, fixed?: { yaw?: number; pitch?: number; roll?: number }): BotPose {
  const [pitch, roll, y, lookX, lookY] = STATE_OFFSETS[state];
  return {
    yaw: fixed?.yaw ?? 0,
    pitch: fixed?.pitch ?? pitch,
    roll: fixed?.roll ?? roll,
    x: 0,
    y,
    sx: 1,
    sy: 1,
    eyeOpen: 1,
    blinkL: 0,
    blinkR: 0,
    lookX,
    lookY,
    breath: 0,
    laugh: 0,
    whirl: 0,
    whirlAngle: 0,
    w: oneHot(state),
  };
}
