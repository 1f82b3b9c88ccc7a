// Metal and pearl gradients, lit from one side.
export type Stops = [number, string][];

export const GOLD: Stops = [
  [0, '#fffbe8'],
  [0.08, '#ffe7a0'],
  [0.3, '#eeb546'],
  [0.62, '#ad7214'],
  [0.87, '#5a3806'],
  [1, '#8c5c18'],
];
export const SILVER: Stops = [
  [0, '#ffffff'],
  [0.08, '#f3f5f9'],
  [0.32, '#c6ccd6'],
  [0.64, '#7a808c'],
  [0.88, '#3d4149'],
  [1, '#6b717c'],
];
export const PEARL: Stops = [
  [0, '#ffffff'],
  [0.1, '#fdf9f7'],
  [0.45, '#ebe4e6'],
  [0.8, '#c6bccb'],
  [1, '#a89db5'],
];

export function radialStops(g: CanvasGradient, stops: Stops) {
  for (const [at, colour] of stops) g.addColorStop(at, colour);
}

// A ball of radius r at (x, y), lit from the light direction.
export function drawBall(ctx: CanvasRenderingContext2D, x: number, y: number, r: number, stops: Stops, light: [number, number]) {
  const g = ctx.createRadialGradient(x + light[0] * r * 0.45, y + light[1] * r * 0.45, 0, x, y, r);
  radialStops(g, stops);
  ctx.fillStyle = g;
  ctx.beginPath();
  ctx.arc(x, y, r, 0, 2 * Math.PI);
  ctx.fill();
}
