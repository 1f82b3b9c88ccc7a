// Bot looks drawn in the app's own page by the renderer of this tree, and
// their reference pictures: RGBA, read and written as PNG by ImageMagick.
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { iouAligned, inked } from './masks.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const REFERENCE_DIR = resolve(here, '../fixtures/bots');

let bundle = null;

// The page side (bot_look/page.js with the renderer it imports) as one script.
function pageScript() {
  if (bundle) return bundle;
  const esbuild = createRequire(resolve(here, '../../../frontend/package.json'))('esbuild');
  const out = esbuild.buildSync({ entryPoints: [resolve(here, '../bot_look/page.js')], bundle: true, format: 'iife', target: 'es2022', write: false, logLevel: 'silent' });
  bundle = out.outputFiles[0].text;
  return bundle;
}

// Puts the drawing entry into the page (again after a reload).
export async function installLookPage(page) {
  const script = pageScript();
  await page.exec({ toString: () => `() => { if (!window.__botLook) { ${script} } return true; }` });
}

// The look's pictures at each asked frame count: { side, rgba: Buffer }[].
export async function drawLook(page, look, seed, frames) {
  const shots = await page.exec((arg) => window.__botLook(arg), { props: look.props, side: look.side, seed, frames });
  return shots.map((b64) => ({ side: look.side, rgba: Buffer.from(b64, 'base64') }));
}

// The look's pictures at each asked frame count, drawn from the images the
// bot keeps and drawn afresh: [kept, afresh][].
export async function drawKeptAndAfresh(page, look, seed, frames) {
  const shots = await page.exec((arg) => window.__botAfresh(arg), { props: look.props, side: look.side, seed, frames });
  return shots.map((pair) => pair.map((b64) => ({ side: look.side, rgba: Buffer.from(b64, 'base64') })));
}

export const referencePath = (look, frame) => join(REFERENCE_DIR, `${look.name}-${frame}.png`);

export function writePng(path, { side, rgba }) {
  execFileSync('convert', ['-size', `${side}x${side}`, '-depth', '8', 'rgba:-', '-define', 'png:compression-level=9', `png32:${path}`], { input: rgba });
}

export function readPng(path) {
  const rgba = execFileSync('convert', [path, '-depth', '8', 'rgba:-'], { maxBuffer: 1 << 26 });
  const side = Math.round(Math.sqrt(rgba.length / 4));
  return { side, rgba };
}

const alphaOf = ({ rgba }) => rgba.filter((_, i) => i % 4 === 3);

// How far a drawn picture is from its reference: the ink's intersection over
// union, and the mean difference of each colour channel (0..255) over the
// pixels inked in both, the reference moved as the masks were aligned.
export function compareLook(drawn, reference) {
  if (drawn.side !== reference.side) return { iou: 0, colour: [255, 255, 255] };
  const side = drawn.side;
  const a = inked(alphaOf(drawn));
  const b = inked(alphaOf(reference));
  const { iou, dx, dy } = iouAligned(a, b, side);
  const sum = [0, 0, 0];
  let n = 0;
  for (let y = 0; y < side; y++)
    for (let x = 0; x < side; x++) {
      const sx = x - dx;
      const sy = y - dy;
      if (sx < 0 || sy < 0 || sx >= side || sy >= side || !a[y * side + x] || !b[sy * side + sx]) continue;
      const i = 4 * (y * side + x);
      const j = 4 * (sy * side + sx);
      for (let c = 0; c < 3; c++) sum[c] += Math.abs(drawn.rgba[i + c] - reference.rgba[j + c]);
      n++;
    }
  // Two empty pictures match nothing: a blank drawing is a fault.
  return { iou: n > 0 ? iou : 0, colour: sum.map((v) => v / Math.max(1, n)) };
}
