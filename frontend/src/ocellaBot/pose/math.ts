// Small numeric helpers of the pose controller.
export const DEG = Math.PI / 180;

export const clamp = (v: number, lo: number, hi: number) => (v < lo ? lo : v > hi ? hi : v);
export const lerp = (a: number, b: number, t: number) => a + (b - a) * t;

export function smoothstep(e0: number, e1: number, x: number): number {
  const t = clamp((x - e0) / (e1 - e0), 0, 1);
  return t * t * (3 - 2 * t);
}

export const cubicInOut = (t: number) => (t < 0.5 ? 4 * t * t * t : 1 - (-2 * t + 2) ** 3 / 2);
export const cosineEase = (t: number) => 0.5 - 0.5 * Math.cos(Math.PI * t);

// Exponential approach toward a target at a rate per second.
export const approach = (value: number, target: number, rate: number, dt: number) => value + (target - value) * (1 - Math.exp(-rate * dt));

export const wrapAngle = (a: number) => Math.atan2(Math.sin(a), Math.cos(a));

// Mulberry32: small, fast and good enough for motion.
export function seededRandom(seed: number): () => number {
  let s = (Math.floor(seed * 1_000_000) + 1) >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// A damped spring step (semi-implicit Euler).
export function springStep(s: { value: number; velocity: number }, target: number, omega: number, zeta: number, dt: number) {
  const accel = omega * omega * (target - s.value) - 2 * zeta * omega * s.velocity;
  s.velocity += accel * dt;
  s.value += s.velocity * dt;
}
