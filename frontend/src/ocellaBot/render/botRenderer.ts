// One bot on one canvas: its settings, its pose controller, the frame it
// draws (body, face, accessories, trail) and when it shows.
import { bowTieShows, drawBowTie, drawHat, drawHeadphonesBack, drawHeadphonesFront } from '../face/accessories';
import { drawFace } from '../face/face';
import { drawGlasses, drawGlassesShadow } from '../face/glasses';
import { drawTrail } from '../face/trail';
import { resolutionFor, sliceCountFor, sliceProfile, type Geometry } from '../geom/geometry';
import { orientAlike, parsePath, toPath2D } from '../geom/path';
import { BotPoseController } from '../pose/controller';
import type { StepResult } from '../pose/frames';
import { staticPose, type BotAnimState, type BotPose } from '../pose/pose';
import { furFor, geometryFor, onCacheChange } from './caches';
import { makeCanvas } from './canvas';
import { FurPainter, furAlpha, furGlints, furKeyOf, type FurLayers } from './fur';
import { frontAlphaOf, hasRim, RenderedBody, rimFadeOf } from './rendered';
import { REVEAL_TIMEOUT_MS, waitForReveal } from './reveal';
import { jumpPatch, RENDERED, resolveRecord, type OcellaBotProps, type RenderRecord } from './settings';
import { copyTransforms, drawVectorBody, silhouette } from './vector';
import { View, type Affine } from './view';
import { BodyImages } from './bodyImages';
import { frameMoved } from './change';

export interface RunFlags {
  reducedMotion: boolean;
  inView: boolean;
}

const pathCache = new Map<string, Path2D>();

function outlinePath(d: string, alike = false): Path2D {
  const key = `${alike ? 'u' : 'p'}|${d}`;
  let p = pathCache.get(key);
  if (!p) {
    if (pathCache.size >= 200) pathCache.clear();
    const sub = parsePath(d);
    p = toPath2D(alike ? orientAlike(sub) : sub);
    pathCache.set(key, p);
  }
  return p;
}

const toMatrix = (m: Affine) => new DOMMatrix(m);

// How far in depth, either side of the body's middle, the extra parts (thin
// slabs) and what the bot wears (meshes that may reach the box's edge)
// reach, in box units.
const EXTRA_REACH = 0.4;
const WORN_REACH = 60;

// The opacities of the parts of the body's images that fade as the head
// turns: the rendered front, the fur, its glints, a glossy rim, the bow tie.
function fadingParts(view: View, rec: RenderRecord, devicePx: number): number[] {
  const out: number[] = [];
  if (RENDERED.has(rec.material)) out.push(frontAlphaOf(view));
  if (rec.material === 'fabric') out.push(furAlpha(view), furGlints(view, devicePx) ? 1 : 0);
  if (hasRim(rec, devicePx)) out.push(rimFadeOf(view));
  if (rec.bowTie) out.push(bowTieShows(view) ? 1 : 0);
  return out;
}

export class BotRenderer {
  private props: OcellaBotProps = {};
  private rec!: RenderRecord;
  private controller: BotPoseController | null = null;
  private pose: BotPose = staticPose('default');
  private ctx: CanvasRenderingContext2D | null = null;
  private readonly rendered = new RenderedBody(makeCanvas);
  private readonly fur = new FurPainter(makeCanvas);
  private readonly body = new BodyImages(makeCanvas);
  private looks: { rec: RenderRecord; devicePx: number; geometry: Geometry | null | undefined; fur: FurLayers | null | undefined } | null = null;
  private painted: BotPose | null = null; // the pose of the canvas's picture
  private shown = false;
  private reveal: { ready: () => void; cancel: () => void } | null = null;
  private holdUntil = 0; // keep the old picture until then while a new geometry builds
  private drewComplete = false;
  private readonly stopCacheWatch: () => void;
  private dirty = true;
  private flags: RunFlags = { reducedMotion: false, inView: true };

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly seed: number,
  ) {
    this.stopCacheWatch = onCacheChange(() => {
      this.looks = null;
      if (!this.drewComplete || this.holdUntil) this.requestDraw();
    });
  }

  get state(): BotAnimState {
    return this.props.state ?? 'default';
  }

  // Whether the bot wants animation frames now.
  running(): boolean {
    return !this.flags.reducedMotion && !this.props.paused && !this.props.pose && (this.props.speed ?? 1) > 0 && this.flags.inView;
  }

  setFlags(flags: RunFlags) {
    const reducedChanged = flags.reducedMotion !== this.flags.reducedMotion;
    this.flags = flags;
    this.ensureController();
    if (reducedChanged) this.requestDraw();
  }

  private ensureController() {
    if (this.controller || this.flags.reducedMotion || this.props.pose || !this.rec) return;
    this.controller = new BotPoseController(this.seed, this.state);
    this.applyMotionProps();
  }

  private applyMotionProps() {
    if (!this.controller) return;
    this.controller.setState(this.state);
    this.controller.setTurn(this.props.turn ?? 1);
    this.controller.setJump(jumpPatch(this.props));
  }

  update(props: OcellaBotProps) {
    const prev = this.rec;
    this.props = props;
    this.rec = resolveRecord(props);
    this.ensureController();
    this.applyMotionProps();
    const look = (r?: RenderRecord) => r && `${r.material}|${r.outline}`;
    if (prev && this.shown && look(prev) !== look(this.rec) && RENDERED.has(this.rec.material)) {
      this.holdUntil = performance.now() + REVEAL_TIMEOUT_MS;
      this.drewComplete = false;
    }
    if (!this.shown && !this.reveal) this.startReveal();
    this.requestDraw();
  }

  private startReveal() {
    if (!RENDERED.has(this.rec.material)) {
      this.show();
      return;
    }
    this.canvas.style.opacity = '0';
    this.reveal = waitForReveal(() => this.show());
  }

  private show() {
    this.shown = true;
    this.reveal = null;
    this.canvas.style.transition = 'opacity 0.3s ease-out';
    this.canvas.style.opacity = '1';
  }

  poke(): boolean {
    if (!this.controller || !this.running() || this.props.interactive === false) return false;
    this.controller.poke();
    return true;
  }

  setPointer(x: number, y: number, strength: number) {
    this.controller?.setPointer(x, y, strength);
  }

  requestDraw() {
    this.dirty = true;
    if (!this.running()) this.drawStill();
  }

  // Not animating: one picture, again only when something changed.
  drawStill() {
    if (!this.dirty) return;
    this.draw(this.stillPose());
  }

  private stillPose(): BotPose {
    if (this.props.pose) return staticPose(this.state, this.props.pose);
    if (this.flags.reducedMotion || !this.controller) return staticPose(this.state);
    return this.pose;
  }

  // Advances the pose; whether its picture differs from the canvas's, and
  // how quickly it is moving.
  step(dt: number): StepResult {
    if (!this.controller || !this.rec || !this.context()) return 'same';
    this.pose = this.controller.update(dt * (this.props.speed ?? 1));
    if (this.dirty || !this.painted || frameMoved(this.painted, this.pose, this.devicePx() / 100))
      return this.controller.lively ? 'quick' : 'slow';
    this.rendered.countFrame();
    return 'same';
  }

  // Paints the stepped pose; false when the canvas was left as it was.
  paint(): boolean {
    return this.draw(this.pose);
  }

  private context(): CanvasRenderingContext2D | null {
    if (this.canvas.width < 1 || this.canvas.height < 1) return null;
    if (!this.ctx) this.ctx = this.canvas.getContext('2d');
    return this.ctx;
  }

  private devicePx(): number {
    return this.canvas.width / 1.5;
  }

  // The built geometry and fur this look needs at this size: undefined while
  // a build is queued, null where one failed.
  private built(rec: RenderRecord, devicePx: number) {
    const kept = this.looks;
    if (kept && kept.rec === rec && kept.devicePx === devicePx && kept.geometry !== undefined && kept.fur !== undefined) return kept;
    let geometry: Geometry | null | undefined = null;
    let fur: FurLayers | null | undefined = null;
    if (RENDERED.has(rec.material)) {
      geometry = geometryFor(rec.outline, resolutionFor(devicePx), rec.halfDepth);
      if (geometry && rec.material === 'fabric') fur = furFor(furKeyOf(rec, geometry, devicePx), geometry);
    }
    this.looks = { rec, devicePx, geometry, fur };
    return this.looks;
  }

  // Whether the canvas was painted.
  private draw(pose: BotPose): boolean {
    // Flags can arrive before the first props; nothing to draw yet.
    if (!this.rec) return false;
    const ctx = this.context();
    if (!ctx) return false;
    const rec = this.rec;
    const devicePx = this.devicePx();
    const { geometry, fur } = this.built(rec, devicePx);
    const complete = geometry !== undefined && fur !== undefined;
    if (!complete && this.holdUntil && performance.now() < this.holdUntil) return false;
    if (complete) this.holdUntil = 0;
    const view = new View(pose, this.canvas.width, rec.light);
    const fading = fadingParts(view, rec, devicePx);
    const lit = !!geometry && RENDERED.has(rec.material);
    if (this.dirty || !this.body.fit(view, fading) || (lit && this.rendered.lightingDue(view))) {
      if (!this.drawBody(view, rec, geometry ?? null, fur ?? null, devicePx, fading)) return false;
    } else this.rendered.countFrame();
    this.compose(ctx, view, rec);
    this.painted = { ...pose, w: [...pose.w] };
    this.dirty = false;
    if (complete && !this.drewComplete) {
      this.drewComplete = true;
      this.reveal?.ready();
    }
    return true;
  }

  // The images under and over the face, as `view` sees the bot; false where
  // they cannot be made.
  private drawBody(view: View, rec: RenderRecord, geometry: Geometry | null, fur: FurLayers | null, devicePx: number, fading: number[]): boolean {
    const images = this.body;
    if (!images.begin(this.canvas.width)) return false;
    const back = images.back!.ctx;
    const outline = outlinePath(rec.outline);
    const worn = rec.bowTie || rec.headphones || rec.hat !== 'none';
    // The depths the images hold, for how far they may be moved.
    let [near, far] = worn ? [-WORN_REACH, WORN_REACH] : [0, 0];
    const spans = (z: number) => {
      near = Math.min(near, z);
      far = Math.max(far, z);
    };
    drawHeadphonesBack(back, view, rec);
    if (rec.extra) {
      this.drawExtra(back, view, rec);
      spans(-EXTRA_REACH * rec.halfDepth);
      spans(EXTRA_REACH * rec.halfDepth);
    }
    let clip: Path2D;
    if (geometry && RENDERED.has(rec.material)) {
      const profile = sliceProfile(geometry, sliceCountFor(devicePx), rec.roundness);
      const ok = this.rendered.draw(back, view, rec, geometry, profile, outline, devicePx);
      if (ok && fur) this.fur.draw(back, view, rec, fur, devicePx);
      if (ok) spans(RenderedBody.sideDepth(view, profile));
      else {
        drawVectorBody(back, view, rec, outline, 'smooth', copyTransforms(view, rec));
        spans(-rec.halfDepth);
        spans(rec.halfDepth);
      }
      clip = new Path2D();
      clip.addPath(outline, toMatrix(view.boxAt(0)));
    } else {
      const transforms = copyTransforms(view, rec);
      const look = rec.material === 'crisp' || rec.material === 'flat' ? rec.material : 'smooth';
      drawVectorBody(back, view, rec, outline, look, transforms);
      clip = silhouette(outline, transforms);
      spans(-rec.halfDepth);
      spans(rec.halfDepth);
    }
    const front = images.front!.ctx;
    drawBowTie(front, view, rec, clip);
    drawHeadphonesFront(front, view, rec);
    drawHat(front, view, rec, clip);
    images.finish(view, clip, near, far, fading, worn);
    return true;
  }

  // One frame: the body's images moved to where the bot stands now, with the
  // face between them and the spin trail around them.
  private compose(ctx: CanvasRenderingContext2D, view: View, rec: RenderRecord) {
    const images = this.body;
    const move = images.moveTo(view);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = 'source-over';
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'low';
    ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    drawTrail(ctx, view, rec, 'back');
    ctx.setTransform(...move);
    ctx.drawImage(images.back!.canvas, 0, 0);
    if (view.facing > -0.2) {
      const clip = new Path2D();
      clip.addPath(images.clip!, toMatrix(move));
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clip(clip);
      drawGlassesShadow(ctx, view, rec);
      drawFace(ctx, view, rec, rec.material === 'plastic' ? 0.93 : 1);
      ctx.restore();
      drawGlasses(ctx, view, rec);
    }
    if (images.worn) {
      ctx.setTransform(...move);
      ctx.globalAlpha = 1;
      ctx.drawImage(images.front!.canvas, 0, 0);
    }
    drawTrail(ctx, view, rec, 'front');
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
  }

  // The droid's antenna and the mech's rods: thin slabs behind the body.
  private drawExtra(ctx: CanvasRenderingContext2D, view: View, rec: RenderRecord) {
    const path = outlinePath(rec.extra as string, true);
    const slab = { ...rec, halfDepth: 0.4 * rec.halfDepth, rim: 0 };
    const look = RENDERED.has(rec.material) ? 'smooth' : rec.material === 'smooth' ? 'smooth' : rec.material;
    drawVectorBody(ctx, view, slab, path, look as 'crisp' | 'smooth' | 'flat', copyTransforms(view, slab));
  }

  destroy() {
    this.stopCacheWatch();
    this.reveal?.cancel();
    this.reveal = null;
  }
}
