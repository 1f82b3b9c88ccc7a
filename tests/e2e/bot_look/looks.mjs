// The bot looks the look test draws: every shape of the outline check in every
// finish, and one look for each accessory, face, extra part, state, the trail
// and the sizes where the rendered finishes add layers.
const SHAPES = ['circle', 'star', 'cat', 'cloud'];
const SHADINGS = ['fabric', 'plastic', 'crisp', 'smooth', 'flat'];

const SIZE = 64; // device pixels of the bot; the canvas is half as large again

const finishes = SHAPES.flatMap((type) => SHADINGS.map((shading) => ({ name: `${type}-${shading}`, props: { type, shading } })));

const extras = [
  { name: 'beret', props: { type: 'circle', shading: 'plastic', hat: 'beret' } },
  { name: 'beanie', props: { type: 'ghost', shading: 'fabric', hat: 'beanie' } },
  { name: 'party', props: { type: 'clover', shading: 'crisp', hat: 'party' } },
  { name: 'crown', props: { type: 'star', shading: 'smooth', hat: 'crown' } },
  { name: 'glasses-round', props: { type: 'circle', shading: 'fabric', glasses: 'round' } },
  { name: 'glasses-square', props: { type: 'square', shading: 'plastic', glasses: 'square' } },
  { name: 'glasses-shades', props: { type: 'blob', shading: 'flat', glasses: 'shades' } },
  { name: 'headphones', props: { type: 'ghost', shading: 'plastic', headphones: true } },
  { name: 'bowtie', props: { type: 'flower', shading: 'fabric', bowTie: true, accessoryColor: '#c0304a' } },
  { name: 'mouth', props: { type: 'drop', shading: 'plastic', face: 'mouth' } },
  { name: 'droid', props: { type: 'droid', shading: 'plastic' } },
  { name: 'mech', props: { type: 'mech', shading: 'crisp' } },
  { name: 'sleeping', props: { type: 'cat', shading: 'fabric', state: 'sleeping' } },
  { name: 'working', props: { type: 'hexagon', shading: 'plastic', state: 'working' } },
  { name: 'trail', props: { type: 'pill', shading: 'plastic', whirl: 2, jumpEvery: 0.5 } },
  { name: 'fabric-large', size: 180, props: { type: 'clover', shading: 'fabric' } },
  { name: 'plastic-large', size: 260, props: { type: 'alien', shading: 'plastic' } },
];

export const LOOKS = [...finishes, ...extras].map((l) => ({ ...l, side: Math.round((l.size ?? SIZE) * 1.5) }));
export const SEED = 0.37;
// Frame 0, and after 10 s at 60 frames a second.
export const FRAMES = [0, 600];
