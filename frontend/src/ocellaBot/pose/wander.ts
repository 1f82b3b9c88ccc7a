// A channel that wanders between random targets, or holds an aimed one.
import { approach, springStep } from './math';

export interface WanderConfig {
  amp: number;
  holdMin: number;
  holdMax: number;
  rate: number;
  spring: boolean;
}

export class WanderChannel {
  value = 0;
  velocity = 0;
  target = 0;
  private nextPick = 0;
  private aimed = false;

  constructor(
    public config: WanderConfig,
    private random: () => number,
    now: number,
  ) {
    this.pick(now);
  }

  private pick(now: number) {
    const { amp, holdMin, holdMax } = this.config;
    this.target = (this.random() * 2 - 1) * amp;
    this.nextPick = now + holdMin + this.random() * (holdMax - holdMin);
  }

  configure(patch: Partial<WanderConfig>, now: number) {
    this.config = { ...this.config, ...patch };
    this.aimed = false;
    this.pick(now);
  }

  aim(target: number) {
    this.aimed = true;
    this.target = target;
  }

  update(now: number, dt: number) {
    if (!this.aimed && now >= this.nextPick) this.pick(now);
    const { rate, spring } = this.config;
    if (spring) springStep(this, this.target, 1.6 * rate, 0.9, dt);
    else this.value = approach(this.value, this.target, rate, dt);
  }
}
