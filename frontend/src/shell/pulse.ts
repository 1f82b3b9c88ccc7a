// Pulsing dots step together on one clock per page. A CSS animation keeps the
// engine drawing every frame for as long as it shows, in steps or not (a live
// call's dot, for the whole call); this redraws only when the phase changes.
const PHASES = 6;
const STEP_MS = 2000 / PHASES;

// Sets the page's phase ("data-pulse" on the root, 0 to 5) while a pulsing
// element is in the page, and leaves it at 0 while none is.
export function startPulseClock(root: HTMLElement = document.documentElement): () => void {
  const dots = root.getElementsByClassName('animate-pulse');
  let phase = 0;
  const timer = setInterval(() => {
    const next = dots.length === 0 ? 0 : (phase + 1) % PHASES;
    if (next === phase) return;
    phase = next;
    root.dataset.pulse = String(phase);
  }, STEP_MS);
  return () => clearInterval(timer);
}
