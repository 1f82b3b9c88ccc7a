// The bar's look settings in local storage, shared with the other windows.
import { readOnOff, readText, writeOnOff, writeText } from '../shortcuts';

export const OPACITY_KEY = 'trovik-copilot-opacity';
export const SHINE_KEY = 'trovik-copilot-shine';
export const HALO_KEY = 'trovik-copilot-halo';
export const BLUR_KEY = 'trovik-copilot-blur';
export const LOOK_KEYS = [OPACITY_KEY, SHINE_KEY, HALO_KEY, BLUR_KEY];

export const DEFAULT_OPACITY = 0.72;

export interface BarLook {
  opacity: number;
  shine: boolean;
  halo: boolean;
  blur: boolean;
}

export const clampOpacity = (value: number) => Math.round(Math.min(1, Math.max(0.1, value)) * 100) / 100;

// Anything but a number above 0 gives the default.
export function parseOpacity(text: string | null): number {
  const value = text === null || text.trim() === '' ? NaN : Number(text);
  return Number.isFinite(value) && value > 0 ? clampOpacity(value) : DEFAULT_OPACITY;
}

export function readLook(): BarLook {
  return {
    opacity: parseOpacity(readText(OPACITY_KEY)),
    shine: readOnOff(SHINE_KEY, true),
    halo: readOnOff(HALO_KEY, true),
    blur: readOnOff(BLUR_KEY, true),
  };
}

export function writeLook(look: BarLook): void {
  writeText(OPACITY_KEY, String(clampOpacity(look.opacity)));
  writeOnOff(SHINE_KEY, look.shine);
  writeOnOff(HALO_KEY, look.halo);
  writeOnOff(BLUR_KEY, look.blur);
}

export const PRESETS = [
  { label: 'Solid', opacity: 1 },
  { label: 'Glass', opacity: 0.72 },
  { label: 'Clear', opacity: 0.4 },
];
