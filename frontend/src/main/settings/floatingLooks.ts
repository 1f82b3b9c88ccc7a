// Looks of the two floating windows, shared through local storage with the
// overlay and the meeting bar.
import { isPlainObject, readJson, readOnOff, readText, writeJson, writeOnOff, writeText } from '../../shortcuts';

export interface FloatingLook {
  opacity: number;
  shine: boolean;
  halo: boolean;
  blur: boolean;
}

export const OCELLA_LOOK_KEY = 'trovik-ocella-look';
export const COPILOT_OPACITY_KEY = 'trovik-copilot-opacity';
export const COPILOT_SHINE_KEY = 'trovik-copilot-shine';
export const COPILOT_HALO_KEY = 'trovik-copilot-halo';
export const COPILOT_BLUR_KEY = 'trovik-copilot-blur';
export const COPILOT_LOOK_KEYS = [COPILOT_OPACITY_KEY, COPILOT_SHINE_KEY, COPILOT_HALO_KEY, COPILOT_BLUR_KEY];

export const DEFAULT_FLOATING_LOOK: FloatingLook = { opacity: 72, shine: true, halo: true, blur: true };

export function clampFloatingOpacity(value: number): number {
  return Math.min(100, Math.max(10, Math.round(value)));
}

export function readOcellaLook(): FloatingLook {
  const value = readJson(OCELLA_LOOK_KEY);
  if (!isPlainObject(value)) return { ...DEFAULT_FLOATING_LOOK };
  const alpha = Number(value.alpha);
  return {
    opacity: clampFloatingOpacity(alpha && Number.isFinite(alpha) ? alpha : 72),
    shine: value.shine !== false,
    halo: value.halo !== false,
    blur: value.blur !== false,
  };
}

export function writeOcellaLook(look: FloatingLook): void {
  writeJson(OCELLA_LOOK_KEY, { alpha: clampFloatingOpacity(look.opacity), shine: look.shine, halo: look.halo, blur: look.blur });
}

export function readCopilotLook(): FloatingLook {
  const fraction = Number(readText(COPILOT_OPACITY_KEY) ?? Number.NaN);
  return {
    opacity: fraction > 0 ? clampFloatingOpacity(fraction * 100) : 72,
    shine: readOnOff(COPILOT_SHINE_KEY, true),
    halo: readOnOff(COPILOT_HALO_KEY, true),
    blur: readOnOff(COPILOT_BLUR_KEY, true),
  };
}

export function writeCopilotLook(look: FloatingLook): void {
  writeText(COPILOT_OPACITY_KEY, String(clampFloatingOpacity(look.opacity) / 100));
  writeOnOff(COPILOT_SHINE_KEY, look.shine);
  writeOnOff(COPILOT_HALO_KEY, look.halo);
  writeOnOff(COPILOT_BLUR_KEY, look.blur);
}
