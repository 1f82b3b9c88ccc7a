// Waiting for something the system does on its own time. Deadlines are
// generous: they bound a hung test, they are not speed targets.
import { setTimeout as sleep } from 'node:timers/promises';

export { sleep };

// Calls `probe` until it returns a value other than undefined/false, and
// returns that value. A probe that throws is retried; the last error (or the
// last value, through `describe`) goes into the timeout message.
export async function pollUntil(probe, { timeout = 15000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  let lastError;
  for (;;) {
    try {
      last = await probe();
      lastError = undefined;
      if (last !== undefined && last !== false && last !== null) return last;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() >= deadline) {
      const detail = lastError ? `last error: ${lastError.stack || lastError}` : `last value: ${JSON.stringify(last)}`;
      throw new Error(`timed out after ${timeout} ms waiting for ${what}; ${detail}`);
    }
    await sleep(interval);
  }
}
