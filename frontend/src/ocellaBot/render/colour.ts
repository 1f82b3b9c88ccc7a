// Colour arithmetic of the bot renderer: HSL tweaks, the Oklab chroma boost
// of vivid bodies and the automatic face colour.
export type RGB = [number, number, number]; // 0..1, sRGB encoded

const clamp01 = (v: number) => (v < 0 ? 0 : v > 1 ? 1 : v);

export function parseHex(hex: string): RGB | null {
  const m = /^#?([0-9a-f]{6})$/i.exec(hex.trim());
  if (!m) return null;
  const n = parseInt(m[1], 16);
  return [((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255];
}

export function toHex([r, g, b]: RGB): string {
  const h = (v: number) => Math.round(clamp01(v) * 255).toString(16).padStart(2, '0');
  return `#${h(r)}${h(g)}${h(b)}`;
}

export function rgba([r, g, b]: RGB, a = 1): string {
  const c = (v: number) => Math.round(clamp01(v) * 255);
  return `rgba(${c(r)},${c(g)},${c(b)},${a})`;
}

export function rgbToHsl([r, g, b]: RGB): [number, number, number] {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h: number;
  if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
  else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  return [h / 6, s, l];
}

export function hslToRgb([h, s, l]: [number, number, number]): RGB {
  if (s === 0) return [l, l, l];
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const hue = (t: number) => {
    t = ((t % 1) + 1) % 1;
    if (t < 1 / 6) return p + (q - p) * 6 * t;
    if (t < 1 / 2) return q;
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  };
  return [hue(h + 1 / 3), hue(h), hue(h - 1 / 3)];
}

// A lightness and a saturation change; a quarter of any darkening is added
// to the saturation so that shaded colours don't turn grey.
export function adjustHsl(rgb: RGB, dLight: number, dSat: number): RGB {
  const [h, s, l] = rgbToHsl(rgb);
  const l2 = clamp01(l + dLight);
  const s2 = clamp01(s + dSat + Math.max(0, l - l2) / 4);
  return hslToRgb([h, s2, l2]);
}

// ---- linear light and Oklab ------------------------------------------------

export const toLinear = (c: number) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
export const toSrgb = (c: number) => (c <= 0.0031308 ? 12.92 * c : 1.055 * c ** (1 / 2.4) - 0.055);

export function luminance(rgb: RGB): number {
  const [r, g, b] = rgb.map(toLinear);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function linearToOklab([r, g, b]: RGB): RGB {
  const l = Math.cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const m = Math.cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const s = Math.cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return [
    0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
    1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
    0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s,
  ];
}

function oklabToLinear([L, a, b]: RGB): RGB {
  const l = (L + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m = (L - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s = (L - 0.0894841775 * a - 1.291485548 * b) ** 3;
  return [
    4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
  ];
}

const inGamut = (c: RGB) => c.every((v) => v >= -1e-4 && v <= 1 + 1e-4);

// Chroma raised toward chroma × (1 + 0.5 v) along the hue, trying a few
// darker levels where the lighter ones leave the sRGB gamut.
export function boostChroma(rgb: RGB, vividness: number): RGB {
  const [L, a, b] = linearToOklab(rgb.map(toLinear) as RGB);
  const chroma = Math.hypot(a, b);
  if (chroma < 1e-6) return rgb;
  const [ha, hb] = [a / chroma, b / chroma];
  const aim = chroma * (1 + 0.5 * vividness);
  let best = { c: -1, L };
  for (let u = 0; u <= 6; u++) {
    const level = L * (1 - (0.15 * vividness * u) / 6);
    let lo = 0;
    let hi = aim;
    if (inGamut(oklabToLinear([level, ha * hi, hb * hi]))) lo = hi;
    else
      for (let i = 0; i < 18; i++) {
        const mid = (lo + hi) / 2;
        if (inGamut(oklabToLinear([level, ha * mid, hb * mid]))) lo = mid;
        else hi = mid;
      }
    if (lo > best.c + 0.004 * u) best = { c: lo, L: level };
  }
  const out = oklabToLinear([best.L, ha * best.c, hb * best.c]);
  return out.map((v) => toSrgb(clamp01(v))) as RGB;
}

const bodyCache = new Map<string, RGB>();

export function bodyColour(hex: string, brightness: number, saturation: number): RGB {
  const key = `${hex}|${brightness}|${saturation}`;
  const hit = bodyCache.get(key);
  if (hit) return hit;
  let rgb = parseHex(hex) ?? [0.6, 0.38, 1];
  if (brightness !== 1 || saturation !== 1) {
    const dl = (Math.min(2, Math.max(0, brightness)) - 1) * 0.35;
    const ds = (Math.min(1.5, Math.max(0, saturation)) - 1) * 0.5;
    rgb = adjustHsl(rgb, dl, ds);
  }
  const vivid = Math.min(2.5, Math.max(1.5, saturation)) - 1.5;
  if (vivid > 0) rgb = boostChroma(rgb, vivid);
  if (bodyCache.size >= 200) bodyCache.clear();
  bodyCache.set(key, rgb);
  return rgb;
}

export const LIGHT_INK = '#F7F5F2';
export const DARK_INK = '#1E1A33';

export function inkFor(body: RGB, ink?: string): string {
  if (ink && parseHex(ink)) return ink;
  return luminance(body) < 0.13 ? LIGHT_INK : DARK_INK;
}

export const mix = (a: RGB, b: RGB, t: number): RGB => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t];
