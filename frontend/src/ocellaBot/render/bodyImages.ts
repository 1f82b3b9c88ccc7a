// The body of one bot and what it wears, drawn once into two images the size
// of its canvas: what lies under the face (back of the headphones, extra
// parts, body) and what lies over it (bow tie, headphones, hat). Frames move
// them to where the pose now puts the bot, which is exact for the points at
// the middle depth of what they hold; nearer and farther points land off by
// how far the head has turned since, so the images are drawn again before
// any point would land half a device pixel off, or when how much of the
// front shows has changed.
import { depthDrift, reproject, type Affine, type View } from './view';
import type { CanvasMaker } from './rendered';

export interface Layer {
  canvas: HTMLCanvasElement;
  ctx: CanvasRenderingContext2D;
}

const DRIFT_PX = 0.5;
// A change of opacity (of the front, the fur, a rim) smaller than this is
// left for a later drawing.
const LOOK_STEP = 1 / 64;

export class BodyImages {
  back: Layer | null = null;
  front: Layer | null = null;
  // How the bot stood when they were drawn, the depths they hold, whether
  // anything lies over the face, and the face's clip as they show it.
  view: View | null = null;
  clip: Path2D | null = null;
  worn = false;
  private near = 0;
  private far = 0;
  private look: number[] = [];

  constructor(private readonly makeCanvas: CanvasMaker) {}

  private layer(old: Layer | null, side: number): Layer | null {
    if (old && old.canvas.width === side) {
      old.ctx.setTransform(1, 0, 0, 1, 0, 0);
      old.ctx.globalAlpha = 1;
      old.ctx.globalCompositeOperation = 'source-over';
      old.ctx.clearRect(0, 0, side, side);
      return old;
    }
    const canvas = this.makeCanvas(side, side);
    const ctx = canvas?.getContext('2d');
    return canvas && ctx ? { canvas, ctx } : null;
  }

  // Both images cleared at this side, or false where none can be made.
  begin(side: number): boolean {
    this.back = this.layer(this.back, side);
    this.front = this.layer(this.front, side);
    this.view = null;
    this.clip = null;
    return !!this.back && !!this.front;
  }

  // What was drawn: as seen from `view`, spanning the depths near to far,
  // with the opacities `look` of the parts that fade with the turn.
  finish(view: View, clip: Path2D, near: number, far: number, look: number[], worn: boolean) {
    this.view = view;
    this.clip = clip;
    this.near = Math.min(near, far);
    this.far = Math.max(near, far);
    this.look = look;
    this.worn = worn;
  }

  private get anchor(): number {
    return (this.near + this.far) / 2;
  }

  // Whether the images, moved, still show the bot as `view` sees it with
  // the opacities `look`. A head turned past a side (facing away, or edge
  // on) shows another side of everything.
  fit(view: View, look: number[]): boolean {
    const from = this.view;
    if (!from || !this.back || this.back.canvas.width !== view.canvasPx) return false;
    if (Math.sign(from.cosY) !== Math.sign(view.cosY) || Math.sign(from.cosP) !== Math.sign(view.cosP)) return false;
    if (look.length !== this.look.length || look.some((v, i) => Math.abs(v - this.look[i]) >= LOOK_STEP)) return false;
    const reach = (this.far - this.near) / 2;
    return reach <= 0 || depthDrift(from, view, this.anchor) * reach < DRIFT_PX;
  }

  // The move from the images to `view`: a shift by whole pixels where that
  // lands every pixel within half a pixel of the exact move on each axis
  // (the images are then copied, never resampled), else the exact move.
  moveTo(view: View): Affine {
    const m = reproject(this.view as View, view, this.anchor);
    const half = view.canvasPx / 2;
    // Where the canvas centre goes; how far the corners stray from a shift.
    const dx = m[0] * half + m[2] * half + m[4] - half;
    const dy = m[1] * half + m[3] * half + m[5] - half;
    const rx = Math.round(dx);
    const ry = Math.round(dy);
    const offX = (Math.abs(m[0] - 1) + Math.abs(m[2])) * half + Math.abs(dx - rx);
    const offY = (Math.abs(m[1]) + Math.abs(m[3] - 1)) * half + Math.abs(dy - ry);
    return offX <= DRIFT_PX && offY <= DRIFT_PX ? [1, 0, 0, 1, rx, ry] : m;
  }
}
