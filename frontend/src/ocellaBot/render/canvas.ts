// Scratch canvases for sprites and builds; null where none can be made.
export function makeCanvas(w: number, h: number): HTMLCanvasElement | null {
  if (typeof document === 'undefined' || w < 1 || h < 1) return null;
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  return c;
}
