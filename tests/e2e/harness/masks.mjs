// Comparing drawn pictures by their ink: masks, centroids and the overlap of
// two masks once their centroids meet.

// Inked pixels of one byte of alpha per pixel.
export const inked = (alpha) => Array.from(alpha, (a) => a >= 128);

export function centroid(mask, side) {
  let x = 0;
  let y = 0;
  let n = 0;
  mask.forEach((on, i) => {
    if (!on) return;
    x += i % side;
    y += Math.floor(i / side);
    n++;
  });
  return { x: x / n, y: y / n, n };
}

// Intersection over union of two masks, the second moved so the centroids meet.
export function iouAligned(a, b, side) {
  const ca = centroid(a, side);
  const cb = centroid(b, side);
  const dx = Math.round(ca.x - cb.x);
  const dy = Math.round(ca.y - cb.y);
  let both = 0;
  let either = 0;
  for (let y = 0; y < side; y++)
    for (let x = 0; x < side; x++) {
      const sx = x - dx;
      const sy = y - dy;
      const onB = sx >= 0 && sy >= 0 && sx < side && sy < side && b[sy * side + sx];
      const onA = a[y * side + x];
      if (onA && onB) both++;
      if (onA || onB) either++;
    }
  return { iou: both / either, dx, dy };
}
