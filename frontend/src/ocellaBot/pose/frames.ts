// One animation-frame loop per page for every bot, and the pointer's last
// known position. A callback answers false when its frame changed nothing on
// screen; while no bot shows anything new, the loop asks for a frame only
// every fourth display frame, since every frame asked for costs the page a
// rendering pass, and slow idle motion shows no change between them anyway.
type FrameCallback = (dt: number) => boolean | void;

export const QUIET_GAP_MS = 3 * (1000 / 60);

const callbacks = new Set<FrameCallback>();
let handle = 0;
let timer: ReturnType<typeof setTimeout> | 0 = 0;
let last = -1;
let installed = false;
let pointer: { x: number; y: number } | null = null;

function tick(now: number) {
  handle = 0;
  const dt = last < 0 ? 0 : Math.min(0.1, Math.max(0, (now - last) / 1000));
  last = now;
  let shown = false;
  for (const cb of [...callbacks]) {
    // One bot that throws is dropped; the others keep moving.
    try {
      if (cb(dt) !== false) shown = true;
    } catch (error) {
      callbacks.delete(cb);
      console.error('bot frame callback failed and was stopped:', error);
    }
  }
  schedule(shown ? 0 : QUIET_GAP_MS);
}

function schedule(gap = 0) {
  if (handle || timer || callbacks.size === 0 || document.hidden) return;
  if (gap <= 0) {
    handle = requestAnimationFrame(tick);
    return;
  }
  timer = setTimeout(() => {
    timer = 0;
    schedule();
  }, gap);
}

function stop() {
  if (handle) cancelAnimationFrame(handle);
  if (timer) clearTimeout(timer);
  handle = 0;
  timer = 0;
  last = -1;
}

function install() {
  if (installed) return;
  installed = true;
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) stop();
    else schedule();
  });
  document.addEventListener('pointermove', (e) => (pointer = { x: e.clientX, y: e.clientY }), { passive: true });
  document.documentElement.addEventListener('pointerleave', () => (pointer = null));
  window.addEventListener('blur', () => (pointer = null));
}

export function subscribeFrames(cb: FrameCallback): () => void {
  install();
  callbacks.add(cb);
  schedule();
  return () => {
    callbacks.delete(cb);
    if (callbacks.size === 0) stop();
  };
}

export function lastPointer(): { x: number; y: number } | null {
  return pointer;
}
