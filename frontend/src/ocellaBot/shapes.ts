// The bot shapes: editor labels and swatches, the render presets and the
// outlines in a 100 by 100 box (y grows downwards).
export const BOT_SHAPES = [
  { id: 'circle', label: 'Orb', color: '#9A62FF' },
  { id: 'ghost', label: 'Ghost', color: '#F4F2FA' },
  { id: 'clover', label: 'Clover', color: '#41C4FF' },
  { id: 'flower', label: 'Flower', color: '#2FCB7A' },
  { id: 'blob', label: 'Blob', color: '#2FCB7A' },
  { id: 'drop', label: 'Drop', color: '#1ED3C6' },
  { id: 'star', label: 'Star', color: '#EFDB8E' },
  { id: 'cat', label: 'Cat', color: '#EAA06F' },
  { id: 'alien', label: 'Alien', color: '#9CD66A' },
  { id: 'droid', label: 'Droid', color: '#D5DBEA' },
  { id: 'mech', label: 'Mech', color: '#95A6C4' },
  { id: 'cloud', label: 'Cloud', color: '#CFD5E4' },
  { id: 'pill', label: 'Capsule', color: '#ACAAF3' },
  { id: 'pebble', label: 'Pebble', color: '#ABC793' },
  { id: 'puddle', label: 'Puddle', color: '#EE8BDB' },
  { id: 'hexagon', label: 'Hexagon', color: '#EB7575' },
  { id: 'square', label: 'Square', color: '#35B8FF' },
  { id: 'triangle', label: 'Triangle', color: '#DC48FF' },
] as const;

export type BotShapeId = (typeof BOT_SHAPES)[number]['id'];

export function isBotShape(id: unknown): id is BotShapeId {
  return BOT_SHAPES.some((s) => s.id === id);
}

export interface BotPreset {
  label: string;
  color: string;
  face: 'eyes' | 'mouth';
  faceX: number;
  faceY: number;
  faceScale: number;
  brightness: number;
  saturation: number;
}

function preset(label: string, color: string, faceX: number, faceY: number, faceScale: number, brightness = 1, saturation = 1.5): BotPreset {
  return { label, color, face: 'eyes', faceX, faceY, faceScale, brightness, saturation };
}

export const BOT_PRESETS: Record<BotShapeId, BotPreset> = {
  clover: preset('Clover', '#41C4FF', 50, 50, 1, 1.2, 1.59),
  flower: preset('Flower', '#2FCB7A', 50, 51, 0.95),
  triangle: preset('Triangle', '#DC48FF', 50, 61, 0.9),
  square: preset('Square', '#35B8FF', 50, 50, 1),
  blob: preset('Blob', '#2FCB7A', 49.5, 50, 1),
  ghost: preset('Ghost', '#F4F2FA', 50, 48, 0.95),
  circle: preset('Circle', '#9A62FF', 50, 50, 1),
  drop: preset('Drop', '#1ED3C6', 50, 62, 0.9),
  star: preset('Star', '#EFDB8E', 50, 52, 0.82, 1.1, 1.84),
  droid: preset('Droid', '#D5DBEA', 50, 60, 0.95),
  mech: preset('Mech', '#95A6C4', 50, 59, 1),
  alien: preset('Alien', '#9CD66A', 50, 45, 1.05),
  hexagon: preset('Hexagon', '#EB7575', 50, 50, 0.95),
  cat: preset('Cat', '#EAA06F', 50, 58, 1, 1.22, 1.88),
  cloud: preset('Cloud', '#CFD5E4', 50, 58, 0.95),
  pill: preset('Pill', '#ACAAF3', 50, 50, 0.9),
  pebble: preset('Pebble', '#ABC793', 50, 50, 0.95),
  puddle: preset('Puddle', '#EE8BDB', 50, 50, 0.95),
};

const QUOTED_OUTLINES = {
  clover:
    'M26.53 22.38A25 25 0 0 1 73.47 22.38A7 7 0 0 0 77.62 26.53A25 25 0 0 1 77.62 73.47A7 7 0 0 0 73.47 77.62A25 25 0 0 1 26.53 77.62A7 7 0 0 0 22.38 73.47A25 25 0 0 1 22.38 26.53A7 7 0 0 0 26.53 22.38Z',
  flower:
    'M31.2 19.82A20.5 20.5 0 0 1 68.8 19.82A5 5 0 0 0 72.9 22.8A20.5 20.5 0 0 1 84.51 58.55A5 5 0 0 0 82.95 63.37A20.5 20.5 0 0 1 52.54 85.47A5 5 0 0 0 47.46 85.47A20.5 20.5 0 0 1 17.05 63.37A5 5 0 0 0 15.49 58.55A20.5 20.5 0 0 1 27.1 22.8A5 5 0 0 0 31.2 19.82Z',
  triangle: 'M38.75 27.43A13 13 0 0 1 61.25 27.43L82.7 64.49A13 13 0 0 1 71.45 84L28.55 84A13 13 0 0 1 17.3 64.49L38.75 27.43Z',
  ghost: 'M17 50C17 31.78 31.78 17 50 17C68.22 17 83 31.78 83 50V81.5Q72 93.5 61 81.5Q50 93.5 39 81.5Q28 93.5 17 81.5Z',
  circle: 'M50 8A42 42 0 1 1 50 92A42 42 0 1 1 50 8Z',
  drop: 'M50 8.5C52.2 8.5 53.4 10.3 56.4 15.2C62.9 25.5 84 44.6 84 61.5C84 80.3 68.8 92 50 92C31.2 92 16 80.3 16 61.5C16 44.6 37.1 25.5 43.6 15.2C46.6 10.3 47.8 8.5 50 8.5Z',
  star:
    'M45.77 9.7A5 5 0 0 1 54.23 9.7L65.02 26.81A4 4 0 0 0 67.42 28.55L87.02 33.53A5 5 0 0 1 89.63 41.57L76.7 57.12A4 4 0 0 0 75.78 59.94L77.11 80.12A5 5 0 0 1 70.26 85.09L51.48 77.59A4 4 0 0 0 48.52 77.59L29.74 85.09A5 5 0 0 1 22.89 80.12L24.22 59.94A4 4 0 0 0 23.3 57.12L10.37 41.57A5 5 0 0 1 12.98 33.53L32.58 28.55A4 4 0 0 0 34.98 26.81L45.77 9.7Z',
  droid: 'M16 50C16 38.95 24.95 30 36 30H64C75.05 30 84 38.95 84 50V70C84 81.05 75.05 90 64 90H36C24.95 90 16 81.05 16 70ZM4 62A7 7 0 1 1 18 62A7 7 0 1 1 4 62ZM82 62A7 7 0 1 1 96 62A7 7 0 1 1 82 62Z',
  mech: 'M10 48C10 38.06 18.06 30 28 30H72C81.94 30 90 38.06 90 48V70C90 79.94 81.94 88 72 88H28C18.06 88 10 79.94 10 70ZM3 54C3 51.79 4.79 50 7 50H11V72H7C4.79 72 3 70.21 3 68ZM89 50H93C95.21 50 97 51.79 97 54V68C97 70.21 95.21 72 93 72H89Z',
  alien: 'M50 10C70 10 83 27 83 46C83 65 64 92 50 92C36 92 17 65 17 46C17 27 30 10 50 10Z',
  hexagon:
    'M91.4 45.5A9 9 0 0 1 91.4 54.5L74.6 83.61A9 9 0 0 1 66.8 88.11L33.2 88.11A9 9 0 0 1 25.4 83.61L8.6 54.5A9 9 0 0 1 8.6 45.5L25.4 16.39A9 9 0 0 1 33.2 11.89L66.8 11.89A9 9 0 0 1 74.6 16.39L91.4 45.5Z',
  cat: 'M50 20A36 36 0 1 1 50 92A36 36 0 1 1 50 20ZM24.72 44.64A4.5 4.5 0 0 1 17.35 40.67L20.21 16.66A4.5 4.5 0 0 1 26.86 13.26L42.3 21.83A4.5 4.5 0 0 1 43.02 29.21L24.72 44.64ZM82.65 40.67A4.5 4.5 0 0 1 75.28 44.64L56.98 29.21A4.5 4.5 0 0 1 57.7 21.83L73.14 13.26A4.5 4.5 0 0 1 79.79 16.66L82.65 40.67Z',
  cloud: 'M19 44A25 25 0 1 1 69 44A25 25 0 1 1 19 44ZM47 50A21 21 0 1 1 89 50A21 21 0 1 1 47 50ZM7 68A17 17 0 1 1 41 68A17 17 0 1 1 7 68ZM32 73A18 18 0 1 1 68 73A18 18 0 1 1 32 73ZM60 70A16 16 0 1 1 92 70A16 16 0 1 1 60 70Z',
  pill: 'M28 28H72C84.15 28 94 37.85 94 50C94 62.15 84.15 72 72 72H28C15.85 72 6 62.15 6 50C6 37.85 15.85 28 28 28Z',
} as const;

const round2 = (v: number) => Math.round(v * 100) / 100;
const fmt = (v: number) => String(round2(v));

// A closed Catmull-Rom curve through the points, as cubic Béziers whose
// control points lie a sixth of the neighbour difference away.
export function catmullRomPath(points: [number, number][]): string {
  const n = points.length;
  const at = (i: number) => points[(i + n) % n];
  let d = `M${fmt(points[0][0])} ${fmt(points[0][1])}`;
  for (let i = 0; i < n; i++) {
    const [p0, p1, p2, p3] = [at(i - 1), at(i), at(i + 1), at(i + 2)];
    const c1 = [p1[0] + (p2[0] - p0[0]) / 6, p1[1] + (p2[1] - p0[1]) / 6];
    const c2 = [p2[0] - (p3[0] - p1[0]) / 6, p2[1] - (p3[1] - p1[1]) / 6];
    d += `C${fmt(c1[0])} ${fmt(c1[1])} ${fmt(c2[0])} ${fmt(c2[1])} ${fmt(p2[0])} ${fmt(p2[1])}`;
  }
  return `${d}Z`;
}

function sampled(count: number, point: (t: number) => [number, number]): [number, number][] {
  return Array.from({ length: count }, (_, k) => {
    const [x, y] = point((2 * Math.PI * k) / count);
    return [round2(x), round2(y)];
  });
}

const superPow = (v: number) => Math.sign(v) * Math.abs(v) ** (2 / 3.4);
const polar = (r: (t: number) => number) => (t: number): [number, number] => [50 + r(t) * Math.cos(t), 50 + r(t) * Math.sin(t)];

const COMPUTED_OUTLINES = {
  square: catmullRomPath(sampled(64, (t) => [50 + 43 * superPow(Math.cos(t)), 50 + 43 * superPow(Math.sin(t))])),
  blob: catmullRomPath(
    sampled(48, polar((t) => 39 + 3.2 * Math.cos(2 * t - 0.6714) + 2.4 * Math.cos(3 * t + 0.7294) + 1.6 * Math.cos(5 * t - 1.1707))),
  ),
  pebble: catmullRomPath(sampled(48, polar((t) => 36 + 7 * Math.cos(2 * t) + 1.8 * Math.cos(3 * t - 0.4709)))),
  puddle: catmullRomPath(sampled(48, polar((t) => 38 - 4 * Math.cos(2 * t) + 2.8 * Math.cos(3 * t - 1.0711)))),
};

export const BOT_OUTLINES: Record<BotShapeId, string> = { ...QUOTED_OUTLINES, ...COMPUTED_OUTLINES };

// Parts drawn as thin slabs behind the body.
export const BOT_EXTRA_PARTS: Partial<Record<BotShapeId, string>> = {
  droid: 'M47.5 14H52.5V32H47.5ZM43 11A7 7 0 1 1 57 11A7 7 0 1 1 43 11Z',
  mech: 'M19.5 32L24.5 32L17 13L12 13ZM75.5 32L80.5 32L88 13L83 13ZM10 11.5A4.5 4.5 0 1 1 19 11.5A4.5 4.5 0 1 1 10 11.5ZM81 11.5A4.5 4.5 0 1 1 90 11.5A4.5 4.5 0 1 1 81 11.5Z',
};
