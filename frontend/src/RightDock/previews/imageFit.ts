// ImageViewer's zoom arithmetic.
export const ZOOM_MIN = 0.05;
export const ZOOM_MAX = 16;
export const ZOOM_STEP = 1.2;
export const MARGIN = 48;

export function fitFactor(w: number, h: number, rotation: number, vw: number, vh: number): number {
  const [rw, rh] = rotation % 180 === 0 ? [w, h] : [h, w];
  if (vw <= MARGIN || vh <= MARGIN) return 1;
  return Math.min((vw - MARGIN) / rw, (vh - MARGIN) / rh, 1);
}

export const clampZoom = (z: number) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));
