// Runs one bot renderer on its canvas: the shared frame loop while it moves,
// the pointer, clicks, visibility in the viewport and reduced motion.
import { lastPointer, subscribeFrames, type StepResult } from '../pose/frames';
import { BotRenderer } from './botRenderer';
import { onReducedMotionChange, prefersReducedMotion } from './motion';
import type { OcellaBotProps } from './settings';

export class BotHost {
  readonly renderer: BotRenderer;
  private unsubscribe: (() => void) | null = null;
  private inView = true;
  private readonly observer: IntersectionObserver | null;
  private readonly stopMotionWatch: () => void;
  private props: OcellaBotProps = {};

  constructor(private readonly canvas: HTMLCanvasElement, seed: number) {
    this.renderer = new BotRenderer(canvas, seed);
    this.observer =
      typeof IntersectionObserver === 'function'
        ? new IntersectionObserver((entries) => {
            const e = entries[entries.length - 1];
            if (e) this.setInView(e.isIntersecting);
          })
        : null;
    this.observer?.observe(canvas);
    this.stopMotionWatch = onReducedMotionChange(() => this.sync());
    canvas.addEventListener('click', this.onClick);
  }

  private readonly onClick = () => {
    if (this.props.interactive !== false) this.renderer.poke();
  };

  private setInView(v: boolean) {
    if (v === this.inView) return;
    this.inView = v;
    this.sync();
  }

  setProps(props: OcellaBotProps, backingPx: number) {
    if (sameProps(props, this.props) && backingPx === this.canvas.width) return;
    this.props = props;
    if (backingPx > 0 && (this.canvas.width !== backingPx || this.canvas.height !== backingPx)) {
      this.canvas.width = backingPx;
      this.canvas.height = backingPx;
    }
    this.renderer.setFlags({ reducedMotion: prefersReducedMotion(), inView: this.inView });
    this.renderer.update(props);
    this.sync();
  }

  private sync() {
    this.renderer.setFlags({ reducedMotion: prefersReducedMotion(), inView: this.inView });
    const run = this.renderer.running();
    if (run && !this.unsubscribe) this.unsubscribe = subscribeFrames({ step: (dt) => this.step(dt), paint: () => this.renderer.paint() });
    else if (!run && this.unsubscribe) {
      this.unsubscribe();
      this.unsubscribe = null;
    }
    if (!run) this.renderer.drawStill();
  }

  private step(dt: number): StepResult {
    const p = lastPointer();
    if (this.props.interactive !== false && p) {
      const r = this.canvas.getBoundingClientRect();
      const size = r.width / 1.5;
      if (size > 0) {
        const dx = (p.x - (r.left + r.width / 2)) / size;
        const dy = (p.y - (r.top + r.height / 2 + 0.1 * size)) / size;
        const d = Math.hypot(dx, dy);
        const strength = d <= 1 ? 1 : d >= 3 ? 0 : (3 - d) / 2;
        this.renderer.setPointer(dx, dy, strength);
      }
    } else this.renderer.setPointer(0, 0, 0);
    return this.renderer.step(dt);
  }

  destroy() {
    this.unsubscribe?.();
    this.unsubscribe = null;
    this.observer?.disconnect();
    this.stopMotionWatch();
    this.canvas.removeEventListener('click', this.onClick);
    this.renderer.destroy();
  }
}

function sameProps(a: OcellaBotProps, b: OcellaBotProps): boolean {
  const ka = Object.keys(a) as (keyof OcellaBotProps)[];
  if (ka.length !== Object.keys(b).length) return false;
  return ka.every((k) => (k === 'pose' ? JSON.stringify(a.pose) === JSON.stringify(b.pose) : a[k] === b[k]));
}
