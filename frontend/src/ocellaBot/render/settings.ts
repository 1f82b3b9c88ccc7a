// The renderer's properties, and the render record resolved from them:
// outline, preset, colours, material defaults and clamps.
import type { JumpEase } from '../pose/jump';
import type { BotAnimState } from '../pose/pose';
import { BOT_EXTRA_PARTS, BOT_OUTLINES, BOT_PRESETS, isBotShape, type BotPreset, type BotShapeId } from '../shapes';
import { bodyColour, inkFor, parseHex, type RGB } from './colour';

export type Material = 'fabric' | 'plastic' | 'crisp' | 'smooth' | 'flat';
export const RENDERED: ReadonlySet<Material> = new Set(['fabric', 'plastic']);

export interface FixedPose {
  yaw?: number;
  pitch?: number;
  roll?: number;
}

export interface OcellaBotProps {
  type?: string;
  path?: string;
  face?: 'eyes' | 'mouth';
  state?: BotAnimState;
  size?: number | string;
  color?: string;
  ink?: string;
  brightness?: number;
  saturation?: number;
  speed?: number;
  paused?: boolean;
  seed?: number;
  shading?: Material | boolean;
  hat?: string;
  glasses?: string;
  headphones?: boolean;
  bowTie?: boolean;
  accessoryColor?: string;
  shadow?: number;
  highlight?: number;
  depth?: number;
  roundness?: number;
  furLength?: number;
  furDensity?: number;
  furFuzz?: number;
  furClumps?: number;
  furCurl?: number;
  furGravity?: number;
  light?: number;
  rim?: number;
  spread?: number;
  backLight?: number;
  lightFront?: number;
  shine?: number;
  sheen?: number;
  backSoftness?: number;
  pose?: FixedPose;
  interactive?: boolean;
  turn?: number;
  whirl?: number;
  whirlSize?: number;
  whirlWidth?: number;
  whirlLength?: number;
  whirlTilt?: number;
  jumpHeight?: number;
  jumpTime?: number;
  jumpStretch?: number;
  jumpSpin?: number;
  jumpLean?: number;
  jumpEvery?: number;
  jumpLand?: number;
  jumpSquash?: number;
  jumpSquashTime?: number;
  jumpSquashEase?: JumpEase;
  jumpGroundTime?: number;
  jumpGroundEase?: JumpEase;
  jumpRiseTime?: number;
  jumpRiseEase?: JumpEase;
  jumpClickSquashTime?: number;
}

export interface FurSettings {
  length: number;
  density: number;
  fuzz: number;
  clumps: number;
  curl: number;
  gravity: number;
}

export interface RenderRecord {
  shape: BotShapeId;
  outline: string; // the path the geometry caches are keyed by
  extra: string | null;
  preset: BotPreset;
  face: 'eyes' | 'mouth';
  faceX: number;
  faceY: number;
  faceScale: number;
  body: RGB;
  vividness: number;
  ink: string;
  material: Material;
  hat: string;
  glasses: string;
  headphones: boolean;
  bowTie: boolean;
  accessory: RGB;
  shadow: number;
  highlight: number;
  light: number; // degrees, 0 from above, clockwise
  rim: number;
  spread: number;
  depth: number;
  halfDepth: number;
  roundness: number;
  fur: FurSettings;
  backLight: number | null;
  lightFront: number;
  shine: number;
  sheen: number;
  backSoftness: number;
  whirl: { strength: number; size: number; width: number; length: number; tilt: number };
}

const MATERIAL_DEFAULTS = {
  fabric: { shadow: 1.15, highlight: 1.45, light: 295, rim: 0.6, spread: 1.6 },
  other: { shadow: 0.35, highlight: 1.3, light: 300, rim: 0.5, spread: 1.55 },
};

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const num = (v: unknown, def: number) => (typeof v === 'number' && Number.isFinite(v) ? v : def);
const step05 = (v: number) => Math.round(v / 0.05) * 0.05;

export function materialOf(shading: OcellaBotProps['shading']): Material {
  if (shading === true) return 'crisp';
  if (shading === false) return 'flat';
  return shading && ['fabric', 'plastic', 'crisp', 'smooth', 'flat'].includes(shading) ? shading : 'fabric';
}

export function resolveRecord(p: OcellaBotProps): RenderRecord {
  const shape: BotShapeId = isBotShape(p.type) ? p.type : 'clover';
  const preset = BOT_PRESETS[shape];
  const material = materialOf(p.shading);
  const md = material === 'fabric' ? MATERIAL_DEFAULTS.fabric : MATERIAL_DEFAULTS.other;
  const saturation = num(p.saturation, preset.saturation);
  const body = bodyColour(p.color && parseHex(p.color) ? p.color : preset.color, num(p.brightness, preset.brightness), saturation);
  const depth = clamp(num(p.depth, 0.65), 0.2, 2);
  const light = ((num(p.light, md.light) % 360) + 360) % 360;
  const outline = p.path && p.path.trim() ? p.path : BOT_OUTLINES[shape];
  return {
    shape,
    outline,
    extra: p.path ? null : (BOT_EXTRA_PARTS[shape] ?? null),
    preset,
    face: p.face ?? preset.face,
    faceX: preset.faceX,
    faceY: preset.faceY,
    faceScale: preset.faceScale,
    body,
    vividness: clamp(saturation, 1.5, 2.5) - 1.5,
    ink: inkFor(body, p.ink),
    material,
    hat: p.hat ?? 'none',
    glasses: p.glasses ?? 'none',
    headphones: !!p.headphones,
    bowTie: !!p.bowTie,
    accessory: parseHex(p.accessoryColor ?? '') ?? (parseHex('#27272b') as RGB),
    shadow: clamp(num(p.shadow, md.shadow), 0, 2),
    highlight: clamp(num(p.highlight, md.highlight), 0, 2),
    light,
    rim: clamp(num(p.rim, md.rim), 0, 2),
    spread: clamp(num(p.spread, md.spread), 0.4, 2.5),
    depth,
    halfDepth: 15 * depth,
    roundness: clamp(num(p.roundness, 1), 0, 1),
    fur: {
      length: step05(clamp(num(p.furLength, 1), 0.3, 2.5)),
      density: step05(clamp(num(p.furDensity, 1.6), 0.3, 2)),
      fuzz: step05(clamp(num(p.furFuzz, 0.9), 0, 1)),
      clumps: step05(clamp(num(p.furClumps, 0.4), 0, 1)),
      curl: step05(clamp(num(p.furCurl, 0.7), 0, 1)),
      gravity: step05(clamp(num(p.furGravity, 0.9), 0, 1)),
    },
    backLight: typeof p.backLight === 'number' && Number.isFinite(p.backLight) ? p.backLight : null,
    lightFront: clamp(num(p.lightFront, 32), 0, 85),
    shine: Math.max(0, num(p.shine, 0)),
    sheen: Math.max(0, num(p.sheen, 0)),
    backSoftness: Math.max(0, num(p.backSoftness, 1)),
    whirl: {
      strength: clamp(num(p.whirl, 0), 0, 2),
      size: clamp(num(p.whirlSize, 1), 0.6, 1.6),
      width: clamp(num(p.whirlWidth, 1), 0.4, 2),
      length: clamp(num(p.whirlLength, 1), 0.4, 1.6),
      tilt: clamp(num(p.whirlTilt, 1), 0.5, 1.8),
    },
  };
}

// The jump settings among the properties, for the pose controller.
export function jumpPatch(p: OcellaBotProps) {
  const patch: Record<string, number | string> = {};
  const map: [keyof OcellaBotProps, string, ((v: number) => number)?][] = [
    ['jumpHeight', 'height'],
    ['jumpTime', 'time'],
    ['jumpStretch', 'stretch'],
    ['jumpSpin', 'spin'],
    ['jumpLean', 'lean', (v) => (v * Math.PI) / 180],
    ['jumpEvery', 'every'],
    ['jumpLand', 'land'],
    ['jumpSquash', 'squash'],
    ['jumpSquashTime', 'squashTime'],
    ['jumpGroundTime', 'groundTime'],
    ['jumpRiseTime', 'riseTime'],
    ['jumpClickSquashTime', 'clickSquashTime'],
  ];
  for (const [prop, key, f] of map) {
    const v = p[prop];
    if (typeof v === 'number' && Number.isFinite(v)) patch[key] = f ? f(v) : v;
  }
  for (const [prop, key] of [
    ['jumpSquashEase', 'squashEase'],
    ['jumpGroundEase', 'groundEase'],
    ['jumpRiseEase', 'riseEase'],
  ] as const) {
    const v = p[prop];
    if (v === 'sharp' || v === 'pulse' || v === 'soft' || v === 'bouncy') patch[key] = v;
  }
  return patch;
}
