// The bots' idle-time builds: every idle callback that runs build steps is
// timed in the page while a fabric and then a plastic bot are prepared, and
// each slice is set against the budget the build queue gives it (the idle
// deadline less 6 ms; 6 ms on a timer where the page has no idle callbacks;
// 20 ms while a rendered bot waits, hidden, to be revealed).

// Runs in the page: wraps the two ways the queue asks for time.
const WATCH = `
if (window.__botSlices) return true;
const slices = (window.__botSlices = []);
const waiting = () => [...document.querySelectorAll('canvas.ba')].some((c) => c.style.opacity === '0');
const timed = (cb, budgetOf) => (...args) => {
  const budget = waiting() ? 20 : budgetOf(...args);
  const start = performance.now();
  try { return cb(...args); } finally { slices.push({ ms: performance.now() - start, budget }); }
};
const idle = window.requestIdleCallback;
if (typeof idle === 'function') {
  window.requestIdleCallback = (cb, opts) => idle.call(window, timed(cb, (d) => Math.max(0, d.timeRemaining() - 6)), opts);
} else {
  const later = window.setTimeout;
  // The queue's own timer is the one of 24 ms.
  window.setTimeout = (cb, ms, ...rest) => later.call(window, ms === 24 && typeof cb === 'function' ? timed(cb, () => 6) : cb, ms, ...rest);
}
window.__botIdleApi = typeof idle === 'function' ? 'requestIdleCallback' : 'timer';
return true;`;

const RESTYLE = `
const [style] = arguments;
localStorage.setItem('trovik-bot-nolari', JSON.stringify(style));
window.dispatchEvent(new StorageEvent('storage', { key: 'trovik-bot-nolari' }));
return window.__botSlices.length;`;

const SLICES = 'return { slices: window.__botSlices, api: window.__botIdleApi };';

export async function botBuilds({ Driven, figure, note, pollUntil, sleep }) {
  console.log("bots: the longest idle-time build slice against its budget (the welcome screen's 84 px bot restyled to a new fabric, then a new plastic shape)");
  const d = await Driven.start('ours');
  try {
    const session = d.session;
    await pollUntil(() => session.exec('return !!document.querySelector("[data-slot=role-bot] canvas.ba")'), { what: 'the welcome bot' });
    // Its own first build, before the watch, is left to finish.
    await sleep(5000);
    await session.exec(WATCH);
    const settle = async () => {
      let seen = -1;
      await pollUntil(
        async () => {
          const n = (await session.exec(SLICES)).slices.length;
          const still = n === seen;
          seen = n;
          return still;
        },
        { timeout: 60000, interval: 1500, what: 'the builds to finish' },
      );
    };
    for (const style of [
      { shape: 'cat', shading: 'fabric' },
      { shape: 'cloud', shading: 'plastic' },
    ]) {
      await session.exec(RESTYLE, [style]);
      await settle();
    }
    const { slices, api } = await session.exec(SLICES);
    if (!slices.length) throw new Error('no build slice was seen');
    const worst = slices.reduce((a, b) => (b.ms - b.budget > a.ms - a.budget ? b : a));
    const longest = slices.reduce((a, b) => (b.ms > a.ms ? b : a));
    figure('bots: the slice furthest over its budget', worst.ms, worst.budget, 'ms', 1, 'budget');
    note(`over by ${(worst.ms - worst.budget).toFixed(1)} ms (goal: at most 4); ${slices.length} slices through ${api}; longest ${longest.ms.toFixed(1)} ms (budget ${longest.budget.toFixed(1)} ms)`);
  } finally {
    await d.stop();
  }
}
