// A role's stored bot look: defaults, the validating parser and the store
// shared by every window through local storage.
import type { BotRole } from './roles';
import { isBotShape, type BotShapeId } from './shapes';
import { BOT_TUNING_BY_KEY, type BotMoodId, type BotSizeId } from './tables';

export const BOT_SHADINGS = ['fabric', 'plastic', 'crisp', 'smooth', 'flat'] as const;
export const BOT_HATS = ['none', 'beret', 'beanie', 'party', 'crown'] as const;
export const BOT_GLASSES = ['none', 'round', 'square', 'shades'] as const;
const MOOD_IDS = ['calm', 'cheerful', 'sleepy'] as const;

export type BotShading = (typeof BOT_SHADINGS)[number];
export type BotHat = (typeof BOT_HATS)[number];
export type BotGlasses = (typeof BOT_GLASSES)[number];
export type BotFace = 'eyes' | 'mouth';

export interface BotStyle {
  shape: BotShapeId;
  color: string;
  ink: string;
  shading: BotShading;
  face: BotFace;
  hat: BotHat;
  glasses: BotGlasses;
  headphones: boolean;
  bowTie: boolean;
  accessoryColor: string;
  mood: BotMoodId;
  interactive: boolean;
  animate: boolean;
  size: BotSizeId;
  bubble: boolean;
  adv: Record<string, number>;
}

const BASE_STYLE: Omit<BotStyle, 'adv'> = {
  shape: 'circle',
  color: '',
  ink: '',
  shading: 'fabric',
  face: 'eyes',
  hat: 'none',
  glasses: 'none',
  headphones: false,
  bowTie: false,
  accessoryColor: '#1b2540',
  mood: 'calm',
  interactive: true,
  animate: true,
  size: 'm',
  bubble: true,
};

const ROLE_DEFAULTS: Record<BotRole, Partial<BotStyle>> = {
  nolari: { shape: 'flower' },
  ocella: { shape: 'circle' },
  navari: { shape: 'ghost', headphones: true },
  tessor: { shape: 'clover' },
  agent: { shape: 'mech' },
};

export function botStorageKey(role: BotRole): string {
  return role === 'ocella' ? 'trovik-ocella-bot' : `trovik-bot-${role}`;
}

export function defaultBotStyle(role: BotRole): BotStyle {
  return { ...BASE_STYLE, ...ROLE_DEFAULTS[role], adv: {} };
}

const HEX = /^#[0-9a-f]{6}$/i;
const isHex = (v: unknown): v is string => typeof v === 'string' && HEX.test(v);
const oneOf = <T extends string>(list: readonly T[], v: unknown, fallback: T): T => (list.includes(v as T) ? (v as T) : fallback);

function parseAdv(v: unknown): Record<string, number> {
  const adv: Record<string, number> = {};
  if (!v || typeof v !== 'object' || Array.isArray(v)) return adv;
  for (const [key, value] of Object.entries(v)) {
    const slider = BOT_TUNING_BY_KEY.get(key);
    if (!slider || typeof value !== 'number' || !Number.isFinite(value)) continue;
    adv[key] = Math.min(slider.max, Math.max(slider.min, value));
  }
  return adv;
}

// Every field is checked on its own; an invalid one falls back without
// affecting the rest.
export function parseBotStyle(role: BotRole, raw: string | null): BotStyle {
  const def = defaultBotStyle(role);
  if (raw == null) return def;
  let s: unknown;
  try {
    s = JSON.parse(raw);
  } catch {
    return def;
  }
  if (!s || typeof s !== 'object' || Array.isArray(s)) return def;
  const o = s as Record<string, unknown>;
  return {
    shape: isBotShape(o.shape) ? o.shape : def.shape,
    color: isHex(o.color) ? o.color : '',
    ink: isHex(o.ink) ? o.ink : '',
    shading: oneOf(BOT_SHADINGS, o.shading, def.shading),
    face: o.face === 'mouth' ? 'mouth' : 'eyes',
    hat: oneOf(BOT_HATS, o.hat, def.hat),
    glasses: oneOf(BOT_GLASSES, o.glasses, def.glasses),
    headphones: typeof o.headphones === 'boolean' ? o.headphones : def.headphones,
    bowTie: o.bowTie === true,
    accessoryColor: isHex(o.accessoryColor) ? o.accessoryColor : def.accessoryColor,
    mood: oneOf(MOOD_IDS, o.mood, def.mood),
    interactive: o.interactive !== false,
    animate: o.animate !== false,
    size: o.size === 's' || o.size === 'l' ? o.size : 'm',
    bubble: o.bubble !== false,
    adv: parseAdv(o.adv),
  };
}

// ---- the store ---------------------------------------------------------------

function readRaw(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

const parsed = new Map<BotRole, { raw: string | null; style: BotStyle }>();
const subscribers = new Set<() => void>();
let listening = false;

// The same object comes back while the stored text is unchanged, so it can be
// a snapshot of an external store.
export function getBotStyle(role: BotRole): BotStyle {
  const raw = readRaw(botStorageKey(role));
  const hit = parsed.get(role);
  if (hit && hit.raw === raw) return hit.style;
  const style = parseBotStyle(role, raw);
  parsed.set(role, { raw, style });
  return style;
}

function notify() {
  for (const fn of [...subscribers]) fn();
}

export function saveBotStyle(role: BotRole, style: BotStyle): void {
  try {
    window.localStorage.setItem(botStorageKey(role), JSON.stringify(style));
  } catch {
    // A full or blocked storage keeps the old look; the editor still shows the new one.
  }
  notify();
}

export function resetBotStyle(role: BotRole): void {
  try {
    window.localStorage.removeItem(botStorageKey(role));
  } catch {
    // As for saving.
  }
  notify();
}

// A change made in another window (or storage cleared) restyles this one.
export function isBotStorageKey(key: string | null): boolean {
  return !key || key.startsWith('trovik-bot-') || key === 'trovik-ocella-bot';
}

export function subscribeBotStyles(fn: () => void): () => void {
  subscribers.add(fn);
  if (!listening) {
    listening = true;
    window.addEventListener('storage', (e) => {
      if (isBotStorageKey(e.key)) notify();
    });
  }
  return () => subscribers.delete(fn);
}
