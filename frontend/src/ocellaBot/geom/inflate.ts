// The inflated body: a Poisson solution that rises from 0 at the outline,
// solved coarse to fine on up to three grid levels. Yields between sweeps so
// that it can run in idle slices.
interface Level {
  n: number;
  h: number; // pixel size in box units
  inside: Uint8Array;
  u: Float32Array;
}

function coarsen(fine: Level): Level | null {
  if (fine.n % 2 !== 0 || fine.n < 8) return null;
  const n = fine.n / 2;
  const inside = new Uint8Array(n * n);
  for (let y = 0; y < n; y++)
    for (let x = 0; x < n; x++) {
      const i = 2 * y * fine.n + 2 * x;
      const count = fine.inside[i] + fine.inside[i + 1] + fine.inside[i + fine.n] + fine.inside[i + fine.n + 1];
      inside[y * n + x] = count >= 2 ? 1 : 0;
    }
  return { n, h: fine.h * 2, inside, u: new Float32Array(n * n) };
}

function interpolate(coarse: Level, fine: Level) {
  const { n } = fine;
  const cn = coarse.n;
  for (let y = 0; y < n; y++)
    for (let x = 0; x < n; x++) {
      const i = y * n + x;
      if (!fine.inside[i]) continue;
      const cx = Math.min(cn - 1, Math.max(0, (x + 0.5) / 2 - 0.5));
      const cy = Math.min(cn - 1, Math.max(0, (y + 0.5) / 2 - 0.5));
      const x0 = Math.floor(cx);
      const y0 = Math.floor(cy);
      const x1 = Math.min(cn - 1, x0 + 1);
      const y1 = Math.min(cn - 1, y0 + 1);
      const fx = cx - x0;
      const fy = cy - y0;
      const u = coarse.u;
      fine.u[i] =
        (u[y0 * cn + x0] * (1 - fx) + u[y0 * cn + x1] * fx) * (1 - fy) + (u[y1 * cn + x0] * (1 - fx) + u[y1 * cn + x1] * fx) * fy;
    }
}

// One Gauss-Seidel sweep, over-relaxed by omega (1 is plain relaxation).
function sweep(l: Level, omega: number) {
  const { n, inside, u } = l;
  const rhs = (l.h * l.h) / 4;
  for (let y = 0; y < n; y++)
    for (let x = 0; x < n; x++) {
      const i = y * n + x;
      if (!inside[i]) continue;
      const left = x > 0 ? u[i - 1] : 0;
      const right = x < n - 1 ? u[i + 1] : 0;
      const up = y > 0 ? u[i - n] : 0;
      const down = y < n - 1 ? u[i + n] : 0;
      const target = (left + right + up + down) / 4 + rhs;
      u[i] += omega * (target - u[i]);
    }
}

const SOR_SWEEPS = [16, 30, 100]; // finest, middle, coarsest

export function* inflate(inside: Uint8Array, n: number, h: number): Generator<void, Float32Array> {
  const levels: Level[] = [{ n, h, inside, u: new Float32Array(n * n) }];
  while (levels.length < 3) {
    const c = coarsen(levels[levels.length - 1]);
    if (!c) break;
    levels.push(c);
  }
  for (let k = levels.length - 1; k >= 0; k--) {
    const l = levels[k];
    if (k < levels.length - 1) interpolate(levels[k + 1], l);
    const omega = Math.min(1.9, 2 / (1 + Math.sin(Math.PI / l.n)) - 0.05);
    const work = l.n * l.n;
    let done = 0;
    const sweeps: number[] = [...Array(4).fill(1), ...Array(SOR_SWEEPS[k]).fill(omega), ...Array(8).fill(1)];
    for (const w of sweeps) {
      sweep(l, w);
      done += work;
      if (done >= 4096) {
        done = 0;
        yield;
      }
    }
  }
  return levels[0].u;
}
