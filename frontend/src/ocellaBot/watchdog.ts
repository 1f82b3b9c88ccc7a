// Redraws every bot of the page when one has gone blank (the webview can
// drop a canvas's graphics context). Checks are cheap and rare, and
// recoveries at least 15 s apart.
import { clearBotCaches } from './render/caches';

export const CHECK_EVERY_MS = 20000;
export const GRACE_MS = 7000;
export const RECOVERY_GAP_MS = 15000;

const drawn = new Map<HTMLElement, number>();
const listeners = new Set<() => void>();
let generation = 0;
let lastRecovery = 0;
let installed = false;

export function botGeneration(): number {
  return generation;
}

export function subscribeGeneration(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

export function registerBot(el: HTMLElement, at = Date.now()) {
  drawn.set(el, at);
  install();
}

export function unregisterBot(el: HTMLElement) {
  drawn.delete(el);
}

// A bot is blank when a small square from its middle downwards has no ink.
export function looksBlank(el: HTMLElement): boolean {
  const canvas = el.querySelector('canvas');
  if (!canvas || canvas.width < 8) return false;
  const side = Math.max(4, Math.round(0.08 * canvas.width));
  const x = Math.round((canvas.width - side) / 2);
  const y = Math.round(canvas.height / 2);
  try {
    const ctx = canvas.getContext('2d');
    if (!ctx) return false;
    const data = ctx.getImageData(x, y, side, side).data;
    let max = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] > max) max = data[i];
    return max < 24;
  } catch {
    // Unreadable counts as healthy; the next check tries again.
    return false;
  }
}

export function checkBots(now = Date.now()) {
  if (document.hidden) return;
  for (const [el, at] of drawn) {
    if (now - at <= GRACE_MS || !el.isConnected || el.getBoundingClientRect().width < 20) continue;
    if (!looksBlank(el)) continue;
    if (now - lastRecovery >= RECOVERY_GAP_MS) recover(now);
    return;
  }
}

function recover(now: number) {
  lastRecovery = now;
  clearBotCaches();
  generation++;
  for (const fn of [...listeners]) fn();
}

function install() {
  if (installed) return;
  installed = true;
  const later = (ms: number) => () => setTimeout(() => checkBots(), ms);
  setInterval(() => checkBots(), CHECK_EVERY_MS);
  window.addEventListener('focus', later(400));
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) later(400)();
  });
  document.addEventListener('contextrestored', later(300), true);
}
