// One frame loop per page for every bot, and the pointer's last known
// position. Bots step their poses on a plain timer and an animation frame is
// asked for only when a step changed some bot's picture, which is painted in
// that frame: every frame painted costs the page a whole rendering pass, so
// slow idle drift (breathing, the wandering head) is shown at 10 frames a
// second and quick motion (a jump, a blink, the pointer followed) at 30.

// 'slow' and 'quick': the picture would change, and how fast it moves.
export type StepResult = 'same' | 'slow' | 'quick';

export interface FrameClient {
  // Advances the pose by dt seconds.
  step(dt: number): StepResult;
  // Paints the stepped pose; false when the canvas was left as it was.
  paint(): boolean;
}

// The timer after a painted frame, set half a display frame early: the frame
// it asks for comes with the next display frame.
const EARLY_MS = 1000 / 120;
export const IDLE_STEP_MS = 1000 / 10 - EARLY_MS;
export const QUICK_STEP_MS = 1000 / 30 - EARLY_MS;

// A longer gap (a stalled page) is not made up for at once.
const MAX_DT = 0.25;

const clients = new Set<FrameClient>();
const pending = new Set<FrameClient>(); // stepped, to be painted in the next frame
let handle = 0;
let timer: ReturnType<typeof setTimeout> | 0 = 0;
let last = -1;
let quick = false;
let installed = false;
let pointer: { x: number; y: number } | null = null;

// One bot that throws is dropped; the others keep moving.
function guarded<T>(client: FrameClient, call: () => T): T | false {
  try {
    return call();
  } catch (error) {
    clients.delete(client);
    pending.delete(client);
    console.error('bot frame callback failed and was stopped:', error);
    return false;
  }
}

// Whether some bot moves quickly.
function stepAll(): boolean {
  const now = performance.now();
  const dt = last < 0 ? 0 : Math.min(MAX_DT, Math.max(0, (now - last) / 1000));
  last = now;
  let any = false;
  for (const c of [...clients]) {
    const result = guarded(c, () => c.step(dt));
    if (result === 'same' || result === false) continue;
    pending.add(c);
    if (result === 'quick') any = true;
  }
  return any;
}

function onTimer() {
  timer = 0;
  quick = stepAll();
  if (pending.size) handle = requestAnimationFrame(onFrame);
  else schedule(IDLE_STEP_MS);
}

function onFrame() {
  handle = 0;
  let painted = false;
  for (const c of [...pending]) if (guarded(c, () => c.paint())) painted = true;
  pending.clear();
  schedule(quick && painted ? QUICK_STEP_MS : IDLE_STEP_MS);
}

function schedule(delay: number) {
  if (handle || timer || clients.size === 0 || document.hidden) return;
  timer = setTimeout(onTimer, delay);
}

function stop() {
  if (handle) cancelAnimationFrame(handle);
  if (timer) clearTimeout(timer);
  handle = 0;
  timer = 0;
  last = -1;
  quick = false;
  pending.clear();
}

function install() {
  if (installed) return;
  installed = true;
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) stop();
    else schedule(0);
  });
  document.addEventListener('pointermove', (e) => (pointer = { x: e.clientX, y: e.clientY }), { passive: true });
  document.documentElement.addEventListener('pointerleave', () => (pointer = null));
  window.addEventListener('blur', () => (pointer = null));
}

export function subscribeFrames(client: FrameClient): () => void {
  install();
  clients.add(client);
  schedule(0);
  return () => {
    clients.delete(client);
    pending.delete(client);
    if (clients.size === 0) stop();
  };
}

export function lastPointer(): { x: number; y: number } | null {
  return pointer;
}
