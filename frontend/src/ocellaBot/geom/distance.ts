// Exact Euclidean distance transform (lower envelope of parabolas, one pass
// per axis), with the index of the nearest seed pixel.
const INF = 1e20;

function pass1d(f: Float64Array, idxIn: Int32Array, n: number, d: Float64Array, idxOut: Int32Array, v: Int32Array, z: Float64Array) {
  let k = 0;
  v[0] = 0;
  z[0] = -INF;
  z[1] = INF;
  for (let q = 1; q < n; q++) {
    let s = (f[q] + q * q - (f[v[k]] + v[k] * v[k])) / (2 * q - 2 * v[k]);
    while (s <= z[k]) {
      k--;
      s = (f[q] + q * q - (f[v[k]] + v[k] * v[k])) / (2 * q - 2 * v[k]);
    }
    k++;
    v[k] = q;
    z[k] = s;
    z[k + 1] = INF;
  }
  k = 0;
  for (let q = 0; q < n; q++) {
    while (z[k + 1] < q) k++;
    d[q] = (q - v[k]) * (q - v[k]) + f[v[k]];
    idxOut[q] = idxIn[v[k]];
  }
}

// Squared pixel distance from every pixel to the nearest pixel where `seed`
// is set, and that pixel's index (-1 when there is none); in two steps, one
// per axis, for the idle-time builds.
export function* distanceTransform(seed: Uint8Array, n: number): Generator<void, { dist2: Float64Array; nearest: Int32Array }> {
  const dist2 = new Float64Array(n * n);
  const nearest = new Int32Array(n * n);
  const f = new Float64Array(n);
  const d = new Float64Array(n);
  const idxIn = new Int32Array(n);
  const idxOut = new Int32Array(n);
  const v = new Int32Array(n);
  const z = new Float64Array(n + 1);
  // Columns: distance along y to the nearest seed in the same column.
  for (let x = 0; x < n; x++) {
    for (let y = 0; y < n; y++) {
      const i = y * n + x;
      f[y] = seed[i] ? 0 : INF;
      idxIn[y] = seed[i] ? i : -1;
    }
    pass1d(f, idxIn, n, d, idxOut, v, z);
    for (let y = 0; y < n; y++) {
      dist2[y * n + x] = d[y];
      nearest[y * n + x] = idxOut[y];
    }
  }
  yield;
  // Rows, over the column results.
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      f[x] = dist2[y * n + x];
      idxIn[x] = nearest[y * n + x];
    }
    pass1d(f, idxIn, n, d, idxOut, v, z);
    for (let x = 0; x < n; x++) {
      const i = y * n + x;
      dist2[i] = d[x] >= INF / 2 ? INF : d[x];
      nearest[i] = d[x] >= INF / 2 ? -1 : idxOut[x];
    }
  }
  return { dist2, nearest };
}
