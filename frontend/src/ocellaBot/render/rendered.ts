// Compositing the rendered looks on one canvas: the front shaded per pixel
// through the lighting table (cross-faded when it is rebuilt), the side
// extruded as coloured slices, and a rim stroke on large glossy bots.
import { GEOM_ORIGIN, GEOM_SPAN, SIDE_DIRECTIONS, type Geometry, type SliceProfile } from '../geom/geometry';
import { buildLightingTable, TABLE, type LightInputs, type Vec3 } from './lighting';
import type { RenderRecord } from './settings';
import { multiply, scale, translate, type Affine, type View } from './view';

const smooth01 = (t: number) => {
  const x = Math.min(1, Math.max(0, t));
  return x * x * (3 - 2 * x);
};

export type CanvasMaker = (w: number, h: number) => HTMLCanvasElement | null;

// Light and view in the body's own frame (the inverse of the head's turn).
export function bodyFrameInputs(view: View): LightInputs {
  const toBody = ([X, Y, Z]: Vec3): Vec3 => {
    const y = Y * view.cosP + Z * view.sinP;
    const z1 = -Y * view.sinP + Z * view.cosP;
    return [X * view.cosY - z1 * view.sinY, y, X * view.sinY + z1 * view.cosY];
  };
  const [lx, ly] = view.lightDir;
  const tilt = (48 * Math.PI) / 180;
  return { light: toBody([lx * Math.cos(tilt), ly * Math.cos(tilt), Math.sin(tilt)]), view: toBody([0, 0, 1]) };
}

const moved = (a: LightInputs, b: LightInputs) =>
  [0, 1, 2].some((k) => Math.abs(a.light[k] - b.light[k]) >= 1 / 48 || Math.abs(a.view[k] - b.view[k]) >= 1 / 48);

interface ShapeState {
  geometry: Geometry;
  front: HTMLCanvasElement;
  image: ImageData;
  shadedVersion: number;
  gradients: CanvasGradient[] | null;
  gradientKey: string;
}

export class RenderedBody {
  private table: Uint8ClampedArray | null = null;
  private target: Uint8ClampedArray | null = null;
  private previous: Uint8ClampedArray | null = null;
  private fade = { frame: 0, total: 0 };
  private inputs: LightInputs | null = null;
  private materialKey = '';
  private framesSinceRebuild = 0;
  private skippedFrames = 0;
  private version = 0;
  private shapes = new Map<Geometry, ShapeState>();

  constructor(private readonly makeCanvas: CanvasMaker) {}

  // A frame that did not draw the body still counts: toward the length of
  // the next fade, and as a step of the fade in progress, so a fade takes as
  // many frames however few of them draw the body.
  countFrame() {
    this.framesSinceRebuild++;
    this.skippedFrames++;
  }

  private updateTable(view: View, rec: RenderRecord) {
    this.framesSinceRebuild++;
    let skipped = this.skippedFrames;
    this.skippedFrames = 0;
    const inputs = bodyFrameInputs(view);
    const key = `${rec.material}|${rec.body}|${rec.shadow}|${rec.highlight}|${rec.spread}|${rec.rim}|${rec.sheen}|${rec.vividness}`;
    if (!this.table || key !== this.materialKey || !this.inputs || moved(inputs, this.inputs)) {
      const next = buildLightingTable(rec, inputs, rec.vividness);
      const frames = key === this.materialKey && this.table ? Math.min(10, this.framesSinceRebuild) : 0;
      this.previous = this.table;
      this.target = next;
      this.fade = { frame: 0, total: frames };
      this.inputs = inputs;
      this.materialKey = key;
      this.framesSinceRebuild = 0;
      skipped = 0;
      if (frames === 0 || !this.previous) {
        this.table = next;
        this.version++;
        return;
      }
    }
    if (this.target && this.previous && this.fade.frame < this.fade.total) {
      this.fade.frame = Math.min(this.fade.total, this.fade.frame + 1 + skipped);
      const t = smooth01(this.fade.frame / this.fade.total);
      const out = new Uint8ClampedArray(this.target.length);
      for (let i = 0; i < out.length; i++) out[i] = this.previous[i] + (this.target[i] - this.previous[i]) * t;
      this.table = out;
      this.version++;
      if (this.fade.frame >= this.fade.total) this.previous = null;
    }
  }

  private stateFor(g: Geometry): ShapeState | null {
    let s = this.shapes.get(g);
    if (s) return s;
    const front = this.makeCanvas(g.n, g.n);
    const ctx = front?.getContext('2d');
    if (!front || !ctx) return null;
    if (this.shapes.size >= 4) this.shapes.delete(this.shapes.keys().next().value as Geometry);
    s = { geometry: g, front, image: ctx.createImageData(g.n, g.n), shadedVersion: -1, gradients: null, gradientKey: '' };
    this.shapes.set(g, s);
    return s;
  }

  private shade(s: ShapeState, rec: RenderRecord) {
    if (s.shadedVersion === this.version || !this.table) return;
    const g = s.geometry;
    const table = this.table;
    const data = s.image.data;
    const k = rec.material === 'fabric' ? Math.min(1.2, 0.3 + 0.8 * rec.shadow) : Math.min(1.3, 1.2 * rec.shadow);
    const last = TABLE - 1;
    for (let i = 0; i < g.n * g.n; i++) {
      const o = 4 * i;
      if (!g.valid[i]) {
        data[o + 3] = 0;
        continue;
      }
      const tx = Math.min(last, Math.max(0, ((g.nx[i] + 1) / 2) * TABLE - 0.5));
      const ty = Math.min(last, Math.max(0, ((g.ny[i] + 1) / 2) * TABLE - 0.5));
      const x0 = Math.floor(tx);
      const y0 = Math.floor(ty);
      const x1 = Math.min(last, x0 + 1);
      const y1 = Math.min(last, y0 + 1);
      const fx = tx - x0;
      const fy = ty - y0;
      const a = 3 * (y0 * TABLE + x0);
      const b = 3 * (y0 * TABLE + x1);
      const c = 3 * (y1 * TABLE + x0);
      const d = 3 * (y1 * TABLE + x1);
      const occ = 1 - k * (1 - (g.ao[i] / 255) ** 2.2);
      for (let ch = 0; ch < 3; ch++) {
        const top = table[a + ch] + (table[b + ch] - table[a + ch]) * fx;
        const bottom = table[c + ch] + (table[d + ch] - table[c + ch]) * fx;
        data[o + ch] = (top + (bottom - top) * fy) * Math.max(0, occ);
      }
      data[o + 3] = 255 * smooth01(g.sdf[i] / 5);
    }
    s.front.getContext('2d')?.putImageData(s.image, 0, 0);
    s.shadedVersion = this.version;
  }

  // Side colours: around the centroid, the front's shade where the edge
  // distance drops to the slice's inset, darkened toward the back.
  private sideGradients(ctx: CanvasRenderingContext2D, s: ShapeState, profile: SliceProfile, rec: RenderRecord): CanvasGradient[] {
    const key = `${s.shadedVersion}|${profile.levels.length}|${rec.shadow}`;
    if (s.gradients && s.gradientKey === key) return s.gradients;
    const data = s.image.data;
    const count = profile.levels.length;
    const strength = Math.min(0.7, 0.55 * Math.min(1.6, rec.shadow / 0.35));
    const [cx, cy] = s.geometry.centroid;
    s.gradients = profile.levels.map((level, d) => {
      const dark = 1 - strength * (1 - Math.exp((-2.4 * d) / count));
      const g = ctx.createConicGradient(0, cx, cy);
      for (let k = 0; k <= SIDE_DIRECTIONS; k++) {
        const i = 4 * level.edgePixels[k % SIDE_DIRECTIONS];
        const [r, gg, b] = [data[i], data[i + 1], data[i + 2]].map((v) => Math.round(v * dark));
        g.addColorStop(k / SIDE_DIRECTIONS, `rgb(${r},${gg},${b})`);
      }
      return g;
    });
    s.gradientKey = key;
    return s.gradients;
  }

  // False when the canvas could not be prepared (the caller falls back).
  draw(ctx: CanvasRenderingContext2D, view: View, rec: RenderRecord, g: Geometry, profile: SliceProfile, outline: Path2D, devicePx: number): boolean {
    this.updateTable(view, rec);
    const s = this.stateFor(g);
    if (!s) return false;
    this.shade(s, rec);
    const gradients = this.sideGradients(ctx, s, profile, rec);
    const facing = Math.abs(view.facing);
    const frontAlpha = Math.min(1, Math.max(0, (facing - 0.34) / 0.38)) ** 1.5;
    const sign = view.facing >= 0 ? 1 : -1;
    const [c0x, c0y] = g.centroid;
    for (let d = profile.levels.length - 1; d >= 0; d--) {
      const level = profile.levels[d];
      const z = -sign * level.height - 0.01;
      const offset = Math.hypot(z * view.sinY, z * view.cosY * view.sinP) + Math.hypot(level.cx - c0x, level.cy - c0y);
      if (frontAlpha >= 1 && d > 0 && offset <= (1 - level.scale) * g.inradius * Math.min(Math.abs(view.cosY), Math.abs(view.cosP))) continue;
      const m: Affine = multiply(view.boxAt(z), multiply(translate(level.cx, level.cy), multiply(scale(level.scale), translate(-c0x, -c0y))));
      ctx.setTransform(...m);
      ctx.fillStyle = gradients[d];
      ctx.fill(outline);
    }
    if (frontAlpha > 0) {
      ctx.setTransform(...view.boxAt(0));
      ctx.globalAlpha = frontAlpha;
      ctx.imageSmoothingEnabled = true;
      ctx.imageSmoothingQuality = 'high';
      ctx.drawImage(s.front, GEOM_ORIGIN, GEOM_ORIGIN, GEOM_SPAN, GEOM_SPAN);
      ctx.globalAlpha = 1;
    }
    if (rec.material === 'plastic' && devicePx >= 256) this.rimStroke(ctx, view, rec, outline, facing);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    return true;
  }

  private rimStroke(ctx: CanvasRenderingContext2D, view: View, rec: RenderRecord, outline: Path2D, facing: number) {
    const fadeIn = smooth01((facing - 0.8) / 0.15);
    if (fadeIn <= 0) return;
    const [lx, ly] = view.lightDir;
    ctx.setTransform(...view.boxAt(0));
    const g = ctx.createLinearGradient(50 + 50 * lx, 50 + 50 * ly, 50 - 50 * lx, 50 - 50 * ly);
    const a = Math.min(0.5, 0.3 * rec.rim * Math.min(1.4, rec.highlight)) * fadeIn;
    g.addColorStop(0, `rgba(235,244,255,${a})`);
    g.addColorStop(0.6, 'rgba(235,244,255,0)');
    ctx.strokeStyle = g;
    ctx.lineWidth = 1.3;
    ctx.stroke(outline);
  }
}
