// A stored look and an activity, as the renderer's properties.
import type { BotAnimState } from './pose/pose';
import type { OcellaBotProps } from './render/settings';
import type { BotStyle } from './style';

export type BotActivity = 'idle' | 'working' | 'sleeping';

export function botAnimation(style: BotStyle, activity: BotActivity): { state: BotAnimState; speed: number; turn: number } {
  const speed = style.adv.speed ?? 1;
  const turn = style.adv.turn ?? 1;
  if (activity === 'working') return { state: 'working', speed, turn };
  if (activity === 'sleeping' || style.mood === 'sleepy') return { state: 'sleeping', speed: speed * 0.8, turn: turn * 0.3 };
  if (style.mood === 'cheerful') return { state: 'default', speed: speed * 1.45, turn: turn * 1.4 };
  return { state: 'default', speed: speed * 0.75, turn: turn * 0.7 };
}

const ADV_KEYS = ['brightness', 'saturation', 'depth', 'roundness', 'light', 'highlight', 'shadow', 'rim', 'sheen', 'jumpHeight', 'whirl'] as const;
const FUR_KEYS = ['furLength', 'furDensity', 'furFuzz', 'furCurl', 'furGravity', 'shine'] as const;

export function botRenderProps(style: BotStyle): OcellaBotProps {
  const p: OcellaBotProps = {
    type: style.shape,
    shading: style.shading,
    face: style.face,
    hat: style.hat,
    glasses: style.glasses,
    headphones: style.headphones,
    bowTie: style.bowTie,
    accessoryColor: style.accessoryColor,
  };
  if (style.color) p.color = style.color;
  if (style.ink) p.ink = style.ink;
  const keys: readonly (keyof OcellaBotProps & keyof BotStyle['adv'])[] = style.shading === 'fabric' ? [...ADV_KEYS, ...FUR_KEYS] : ADV_KEYS;
  const target = p as Record<string, unknown>;
  for (const k of keys) if (style.adv[k] !== undefined) target[k] = style.adv[k];
  return p;
}
