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

// Where each pixel of a shape reads the lighting table, which does not
// change while the light and the view do: the table cell and its bilinear
// weights from the pixel's normal, the occlusion it is darkened by and its
// opacity at the edge. A pixel outside the shape has no cell.
interface ShadeLookup {
  occlusion: number; // the material's strength the darkening was made for
  cell: Int32Array; // 3 × the top left cell, or -1
  fx: Float32Array;
  fy: Float32Array;
  dark: Float32Array;
  alpha: Uint8ClampedArray;
}

function shadeLookup(g: Geometry, k: number): ShadeLookup {
  const count = g.n * g.n;
  const out: ShadeLookup = { occlusion: k, cell: new Int32Array(count), fx: new Float32Array(count), fy: new Float32Array(count), dark: new Float32Array(count), alpha: new Uint8ClampedArray(count) };
  const last = TABLE - 1;
  for (let i = 0; i < count; i++) {
    if (!g.valid[i]) {
      out.cell[i] = -1;
      continue;
    }
    const tx = Math.min(last, Math.max(0, ((g.nx[i] + 1) / 2) * TABLE - 0.5));
    const ty = Math.min(last, Math.max(0, ((g.ny[i] + 1) / 2) * TABLE - 0.5));
    const x0 = Math.min(last - 1, Math.floor(tx));
    const y0 = Math.min(last - 1, Math.floor(ty));
    out.cell[i] = 3 * (y0 * TABLE + x0);
    out.fx[i] = tx - x0;
    out.fy[i] = ty - y0;
    out.dark[i] = Math.max(0, 1 - k * (1 - (g.ao[i] / 255) ** 2.2));
    out.alpha[i] = 255 * smooth01(g.sdf[i] / 5);
  }
  return out;
}

interface ShapeState {
  geometry: Geometry;
  front: HTMLCanvasElement;
  image: ImageData;
  lookup: ShadeLookup | null;
  shadedVersion: number;
  // Each slice's gradient, made when a drawing first needs it.
  gradients: (CanvasGradient | undefined)[];
  gradientKey: string;
}

// How opaque the front is at this turn of the head (it fades as the head
// turns sideways), and the rim stroke of a large glossy bot.
export const frontAlphaOf = (view: View) => Math.min(1, Math.max(0, (Math.abs(view.facing) - 0.34) / 0.38)) ** 1.5;
export const rimFadeOf = (view: View) => smooth01((Math.abs(view.facing) - 0.8) / 0.15);
export const hasRim = (rec: RenderRecord, devicePx: number) => rec.material === 'plastic' && devicePx >= 256;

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

  // Whether the lighting drawn last is out of date for `view`: the light or
  // the view has moved past a step, so the table is to be rebuilt, or the
  // fade in progress has had all its frames.
  lightingDue(view: View): boolean {
    if (!this.table || !this.inputs) return true;
    if (this.previous && this.fade.frame < this.fade.total && this.fade.frame + 1 + this.skippedFrames >= this.fade.total) return true;
    return moved(bodyFrameInputs(view), this.inputs);
  }

  private updateTable(view: View, rec: RenderRecord) {
    this.framesSinceRebuild++;
    let skipped = this.skippedFrames;
    this.skippedFrames = 0;
    const inputs = bodyFrameInputs(view);
    const key = `${rec.material}|${rec.body}|${rec.shadow}|${rec.highlight}|${rec.spread}|${rec.rim}|${rec.sheen}|${rec.vividness}`;
    if (!this.table || key !== this.materialKey || !this.inputs || moved(inputs, this.inputs)) {
      const next = buildLightingTable(rec, inputs, rec.vividness);
      // A fade shows only where the body is drawn on each of its frames:
      // kept images moved between drawings would show it as one late jump,
      // and each fade would cost a drawing more at its end.
      const frames = key === this.materialKey && this.table && skipped === 0 ? Math.min(10, this.framesSinceRebuild) : 0;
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
      // The blend of the fade before is no one's table any more.
      const reused = this.table && this.table !== this.target && this.table !== this.previous;
      const out = reused ? (this.table as Uint8ClampedArray) : new Uint8ClampedArray(this.target.length);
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
    s = { geometry: g, front, image: ctx.createImageData(g.n, g.n), lookup: null, shadedVersion: -1, gradients: [], gradientKey: '' };
    this.shapes.set(g, s);
    return s;
  }

  private shade(s: ShapeState, rec: RenderRecord) {
    if (s.shadedVersion === this.version || !this.table) return;
    const g = s.geometry;
    const table = this.table;
    const data = s.image.data;
    const k = rec.material === 'fabric' ? Math.min(1.2, 0.3 + 0.8 * rec.shadow) : Math.min(1.3, 1.2 * rec.shadow);
    if (!s.lookup || s.lookup.occlusion !== k) s.lookup = shadeLookup(g, k);
    const { cell, fx, fy, dark, alpha } = s.lookup;
    const row = 3 * TABLE;
    for (let i = 0; i < g.n * g.n; i++) {
      const o = 4 * i;
      const a = cell[i];
      if (a < 0) {
        data[o + 3] = 0;
        continue;
      }
      const wx = fx[i];
      const wy = fy[i];
      const d = dark[i];
      for (let ch = 0; ch < 3; ch++) {
        const top = table[a + ch] + (table[a + 3 + ch] - table[a + ch]) * wx;
        const bottom = table[a + row + ch] + (table[a + row + 3 + ch] - table[a + row + ch]) * wx;
        data[o + ch] = (top + (bottom - top) * wy) * d;
      }
      data[o + 3] = alpha[i];
    }
    s.front.getContext('2d')?.putImageData(s.image, 0, 0);
    s.shadedVersion = this.version;
  }

  // Side colours of slice d: around the centroid, the front's shade where
  // the edge distance drops to the slice's inset, darkened toward the back.
  private sideGradient(ctx: CanvasRenderingContext2D, s: ShapeState, profile: SliceProfile, rec: RenderRecord, d: number): CanvasGradient {
    const key = `${s.shadedVersion}|${profile.levels.length}|${rec.shadow}`;
    if (s.gradientKey !== key) {
      s.gradients = [];
      s.gradientKey = key;
    }
    const made = s.gradients[d];
    if (made) return made;
    const data = s.image.data;
    const count = profile.levels.length;
    const strength = Math.min(0.7, 0.55 * Math.min(1.6, rec.shadow / 0.35));
    const [cx, cy] = s.geometry.centroid;
    const level = profile.levels[d];
    const dark = 1 - strength * (1 - Math.exp((-2.4 * d) / count));
    const g = ctx.createConicGradient(0, cx, cy);
    for (let k = 0; k <= SIDE_DIRECTIONS; k++) {
      const i = 4 * level.edgePixels[k % SIDE_DIRECTIONS];
      g.addColorStop(k / SIDE_DIRECTIONS, `rgb(${Math.round(data[i] * dark)},${Math.round(data[i + 1] * dark)},${Math.round(data[i + 2] * dark)})`);
    }
    s.gradients[d] = g;
    return g;
  }

  // The depths the side reaches as seen from `view`, the front at 0.
  static sideDepth(view: View, profile: SliceProfile): number {
    const deepest = profile.levels[profile.levels.length - 1]?.height ?? 0;
    return -(view.facing >= 0 ? 1 : -1) * deepest - 0.01;
  }

  // False when the canvas could not be prepared (the caller falls back).
  draw(ctx: CanvasRenderingContext2D, view: View, rec: RenderRecord, g: Geometry, profile: SliceProfile, outline: Path2D, devicePx: number): boolean {
    this.updateTable(view, rec);
    const s = this.stateFor(g);
    if (!s) return false;
    this.shade(s, rec);
    const frontAlpha = frontAlphaOf(view);
    const sign = view.facing >= 0 ? 1 : -1;
    const [c0x, c0y] = g.centroid;
    for (let d = profile.levels.length - 1; d >= 0; d--) {
      const level = profile.levels[d];
      const z = -sign * level.height - 0.01;
      const offset = Math.hypot(z * view.sinY, z * view.cosY * view.sinP) + Math.hypot(level.cx - c0x, level.cy - c0y);
      if (frontAlpha >= 1 && d > 0 && offset <= (1 - level.scale) * g.inradius * Math.min(Math.abs(view.cosY), Math.abs(view.cosP))) continue;
      const m: Affine = multiply(view.boxAt(z), multiply(translate(level.cx, level.cy), multiply(scale(level.scale), translate(-c0x, -c0y))));
      ctx.setTransform(...m);
      ctx.fillStyle = this.sideGradient(ctx, s, profile, rec, d);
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
    if (hasRim(rec, devicePx)) this.rimStroke(ctx, view, rec, outline);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    return true;
  }

  private rimStroke(ctx: CanvasRenderingContext2D, view: View, rec: RenderRecord, outline: Path2D) {
    const fadeIn = rimFadeOf(view);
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
