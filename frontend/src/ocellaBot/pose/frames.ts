// One animation-frame loop per page for every bot, and the pointer's last
// known position.
type FrameCallback = (dt: number) => void;

const callbacks = new Set<FrameCallback>();
let handle = 0;
let last = -1;
let installed = false;
let pointer: { x: number; y: number } | null = null;

function tick(now: number) {
  handle = 0;
  const dt = last < 0 ? 0 : Math.min(0.1, Math.max(0, (now - last) / 1000));
  last = now;
  for (const cb of [...callbacks]) {
    // One bot that throws is dropped; the others keep moving.
    try {
      cb(dt);
    } catch (error) {
      callbacks.delete(cb);
      console.error('bot frame callback failed and was stopped:', error);
    }
  }
  schedule();
}

function schedule() {
  if (handle || callbacks.size === 0 || document.hidden) return;
  handle = requestAnimationFrame(tick);
}

function stop() {
  if (handle) cancelAnimationFrame(handle);
  handle = 0;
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
