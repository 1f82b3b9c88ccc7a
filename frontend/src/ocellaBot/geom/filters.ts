// The 5-tap binomial blur (1 4 6 4 1)/16, clamped at the edges.
export function binomialBlur(src: Float32Array, n: number): Float32Array {
  const tmp = new Float32Array(n * n);
  const out = new Float32Array(n * n);
  const at = (i: number) => (i < 0 ? 0 : i >= n ? n - 1 : i);
  for (let y = 0; y < n; y++) {
    const row = y * n;
    for (let x = 0; x < n; x++)
      tmp[row + x] =
        (src[row + at(x - 2)] + 4 * src[row + at(x - 1)] + 6 * src[row + x] + 4 * src[row + at(x + 1)] + src[row + at(x + 2)]) / 16;
  }
  for (let y = 0; y < n; y++)
    for (let x = 0; x < n; x++)
      out[y * n + x] =
        (tmp[at(y - 2) * n + x] + 4 * tmp[at(y - 1) * n + x] + 6 * tmp[y * n + x] + 4 * tmp[at(y + 1) * n + x] + tmp[at(y + 2) * n + x]) / 16;
  return out;
}

// A box blur of the given radius, both directions (for the fur maps).
export function boxBlur(src: Float32Array, n: number, radius: number): Float32Array {
  if (radius <= 0) return src.slice();
  const tmp = new Float32Array(n * n);
  const out = new Float32Array(n * n);
  const w = 2 * radius + 1;
  for (let y = 0; y < n; y++) {
    let acc = 0;
    for (let k = -radius; k <= radius; k++) acc += src[y * n + Math.min(n - 1, Math.max(0, k))];
    for (let x = 0; x < n; x++) {
      tmp[y * n + x] = acc / w;
      acc += src[y * n + Math.min(n - 1, x + radius + 1)] - src[y * n + Math.max(0, x - radius)];
    }
  }
  for (let x = 0; x < n; x++) {
    let acc = 0;
    for (let k = -radius; k <= radius; k++) acc += tmp[Math.min(n - 1, Math.max(0, k)) * n + x];
    for (let y = 0; y < n; y++) {
      out[y * n + x] = acc / w;
      acc += tmp[Math.min(n - 1, y + radius + 1) * n + x] - tmp[Math.max(0, y - radius) * n + x];
    }
  }
  return out;
}
