// The body of one bot and what it wears, drawn once into two images the size
// of its canvas: what lies under the face (back of the headphones, extra
// parts, body) and what lies over it (bow tie, headphones, hat). Frames blit
// them, moved by the pose, until the head's turn or squash moves past a pixel.
import type { BotPose } from '../pose/pose';
import type { CanvasMaker } from './rendered';

export interface Layer {
  canvas: HTMLCanvasElement;
  ctx: CanvasRenderingContext2D;
}

export class BodyImages {
  back: Layer | null = null;
  front: Layer | null = null;
  // The pose they show, and the face's clip in it.
  pose: BotPose | null = null;
  clip: Path2D | null = null;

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
    this.pose = null;
    this.clip = null;
    return !!this.back && !!this.front;
  }

  finish(pose: BotPose, clip: Path2D) {
    this.pose = { ...pose, w: [...pose.w] };
    this.clip = clip;
  }
}
