// Pulsing dots step together on one clock per page. A CSS animation keeps the
// engine drawing every frame for as long as it shows, in steps or not (a live
// call's dot, for the whole call); this redraws only when the phase changes.
const PHASES = 6;
const STEP_MS = 2000 / PHASES;

// Sets the page's phase ("data-pulse" on the root, 0 to 5). Whether a pulsing
// element is in the page is asked only at phase 0: once a cycle while dots
// pulse, each step while the clock rests there. Counting them walks the whole
// page after any change.
export function startPulseClock(root: HTMLElement = document.documentElement): () => void {
  const dots = root.getElementsByClassName('animate-pulse');
  let phase = 0;
  const timer = setInterval(() => {
    if (phase === 0 && dots.length === 0) return;
    phase = (phase + 1) % PHASES;
    root.dataset.pulse = String(phase);
  }, STEP_MS);
  return () => clearInterval(timer);
}
