// Runs in the app's page: draws one bot look with the real renderer on a
// detached canvas, with a fixed seed, no pointer and the frame loop stepped
// by hand at 1/60 s, and hands back the pixels at the asked frame counts.
import { BotRenderer } from '../../../frontend/src/ocellaBot/render/botRenderer';
import { buildsPending } from '../../../frontend/src/ocellaBot/render/caches';

const DT = 1 / 60;
const pause = () => new Promise((r) => setTimeout(r, 20));

// One step of the page's frame loop: painted when the picture would change.
function frame(r, dt) {
  if (r.step(dt) !== 'same') r.paint();
}

function renderer(props, side, seed) {
  const canvas = document.createElement('canvas');
  canvas.width = side;
  canvas.height = side;
  const r = new BotRenderer(canvas, seed);
  r.setFlags({ reducedMotion: false, inView: true });
  r.update(props);
  return { canvas, r };
}

// A stand-in bot of the same look fills the page's geometry and fur caches,
// so that the drawn bot's first frame is already complete.
async function prepare(props, side) {
  const { r } = renderer(props, side, 0);
  for (let i = 0; i < 3000; i++) {
    frame(r, 0);
    if (!buildsPending()) break;
    await pause();
  }
  r.destroy();
  if (buildsPending()) throw new Error('the look never finished building');
}

function pixels(canvas) {
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let text = '';
  for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
  return btoa(text);
}

// The same look twice in step, painted on the same frames: one bot as the
// page runs it, which keeps its body's images while the pose moves little,
// and one whose images are all made again for every frame it paints; both
// pictures at the asked frame counts, each a frame painted then.
window.__botAfresh = async ({ props, side, seed, frames }) => {
  await prepare(props, side);
  const kept = renderer(props, side, seed);
  const afresh = renderer(props, side, seed);
  const paintBoth = () => {
    kept.r.paint();
    afresh.r.requestDraw();
    afresh.r.paint();
  };
  const both = (dt) => {
    const moved = kept.r.step(dt) !== 'same';
    afresh.r.step(dt);
    if (moved) paintBoth();
  };
  const shots = [];
  let stepped = 0;
  both(0);
  for (const n of frames) {
    for (; stepped < n; stepped++) both(DT);
    paintBoth();
    shots.push([pixels(kept.canvas), pixels(afresh.canvas)]);
  }
  kept.r.destroy();
  afresh.r.destroy();
  return shots;
};

window.__botLook = async ({ props, side, seed, frames }) => {
  await prepare(props, side);
  const { canvas, r } = renderer(props, side, seed);
  const shots = [];
  let stepped = 0;
  frame(r, 0);
  for (const n of frames) {
    for (; stepped < n; stepped++) frame(r, DT);
    shots.push(pixels(canvas));
  }
  r.destroy();
  return shots;
};
