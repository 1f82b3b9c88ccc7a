// The three cheap looks (crisp, smooth, flat): stacked copies of the outline
// from the back to the front. Smooth is also the stand-in of the rendered
// looks while their geometry is being built.
import { adjustHsl, mix, rgba, type RGB } from './colour';
import type { RenderRecord } from './settings';
import { apply, multiply, scale, translate, type Affine, type View } from './view';

export const COPIES = 17;

export interface BodyPalette {
  far: RGB;
  near: RGB;
  light: RGB;
  dark: RGB;
  capTop: RGB;
  capBottom: RGB;
}

export function bodyPalette(base: RGB, shadow: number, highlight: number): BodyPalette {
  const far = adjustHsl(base, -0.3 * shadow, 0.05 * shadow);
  return {
    far,
    near: adjustHsl(base, -0.12 * shadow, 0.03 * shadow),
    light: adjustHsl(base, 0.04 * highlight, 0),
    dark: far,
    capTop: adjustHsl(base, 0.035 * highlight, 0),
    capBottom: adjustHsl(base, -0.035 * shadow, 0),
  };
}

const paletteCache = new Map<string, BodyPalette>();

function paletteOf(rec: RenderRecord): BodyPalette {
  const key = `${rec.body.join(',')}|${rec.shadow}|${rec.highlight}`;
  let p = paletteCache.get(key);
  if (!p) {
    if (paletteCache.size >= 200) paletteCache.clear();
    p = bodyPalette(rec.body, rec.shadow, rec.highlight);
    paletteCache.set(key, p);
  }
  return p;
}

// Copy transforms from the far side to the near side, in the box's own units.
export function copyTransforms(view: View, rec: RenderRecord): Affine[] {
  const u = 1 - 0.1 * rec.rim;
  const out: Affine[] = [];
  for (let i = 0; i < COPIES; i++) {
    const t = -1 + (2 * i) / (COPIES - 1);
    const s = u + (1 - u) * Math.sqrt(Math.max(0, 1 - t * t));
    out.push(multiply(view.boxAt(t * rec.halfDepth), multiply(translate(50, 50), multiply(scale(s), translate(-50, -50)))));
  }
  return view.facing >= 0 ? out : out.reverse();
}

const toMatrix = (m: Affine) => new DOMMatrix(m);

// The silhouette of all copies, in device pixels.
export function silhouette(outline: Path2D, transforms: Affine[]): Path2D {
  const p = new Path2D();
  for (const m of transforms) p.addPath(outline, toMatrix(m));
  return p;
}

export function drawVectorBody(ctx: CanvasRenderingContext2D, view: View, rec: RenderRecord, outline: Path2D, look: 'crisp' | 'smooth' | 'flat', transforms: Affine[]) {
  const pal = paletteOf(rec);
  const base = rec.body;
  const [lx, ly] = view.lightDir;
  const last = transforms.length - 1;
  transforms.forEach((m, k) => {
    const q = k / last;
    ctx.setTransform(...m);
    let fill: string | CanvasGradient;
    if (look === 'smooth') fill = rgba(q < 0.5 ? mix(pal.far, base, q / 0.5) : base);
    else if (k === last) {
      if (look === 'flat') fill = rgba(base);
      else {
        const g = ctx.createLinearGradient(50, 50 - 46, 50, 50 + 46);
        g.addColorStop(0, rgba(pal.capTop));
        g.addColorStop(1, rgba(pal.capBottom));
        fill = g;
      }
    } else if (q < 0.6) fill = rgba(mix(pal.far, pal.near, q / 0.6));
    else if (look === 'flat') fill = rgba(pal.near);
    else {
      const g = ctx.createLinearGradient(50 + 56 * lx, 50 + 56 * ly, 50 - 56 * lx, 50 - 56 * ly);
      g.addColorStop(0, rgba(pal.light));
      g.addColorStop(0.45, rgba(pal.near));
      g.addColorStop(1, rgba(pal.dark));
      fill = g;
    }
    ctx.fillStyle = fill;
    ctx.fill(outline);
  });
  if (look === 'smooth') drawSoftLight(ctx, view, rec, silhouette(outline, transforms));
  ctx.setTransform(1, 0, 0, 1, 0, 0);
}

// A multiplied shadow against the light and a highlight toward it, inside the body.
function drawSoftLight(ctx: CanvasRenderingContext2D, view: View, rec: RenderRecord, clip: Path2D) {
  const [lx, ly] = view.lightDir;
  const u = view.unit;
  const spread = rec.spread;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clip(clip);
  const [sx, sy] = apply(view.frame, -45 * lx, -45 * ly);
  const shadowA = Math.min(1, 0.34 * rec.shadow);
  const dark = adjustHsl(rec.body, -0.45, 0.1);
  const sg = ctx.createRadialGradient(sx, sy, 4 * spread * u, sx, sy, 84 * spread * u);
  sg.addColorStop(0, rgba(dark, shadowA));
  sg.addColorStop(0.5, rgba(dark, shadowA * 0.35));
  sg.addColorStop(1, rgba(dark, 0));
  ctx.globalCompositeOperation = 'multiply';
  ctx.fillStyle = sg;
  ctx.fill(clip);
  const [hx, hy] = apply(view.frame, 37 * lx, 37 * ly);
  const highA = Math.min(1, 0.22 * rec.highlight);
  const hg = ctx.createRadialGradient(hx, hy, 0, hx, hy, 62 * spread * u);
  hg.addColorStop(0, `rgba(255,255,255,${highA})`);
  hg.addColorStop(0.6, `rgba(255,255,255,${highA * 0.23})`);
  hg.addColorStop(1, 'rgba(255,255,255,0)');
  ctx.globalCompositeOperation = 'source-over';
  ctx.fillStyle = hg;
  ctx.fill(clip);
  ctx.restore();
}
