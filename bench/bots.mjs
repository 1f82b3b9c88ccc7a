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

// One launch's slices: its welcome bot restyled to each style in turn.
async function launchSlices(Driven, kind, { pollUntil, sleep }) {
  const d = await Driven.start(kind);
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
    if (!slices.length) throw new Error(`${kind}: no build slice was seen`);
    return { slices, api };
  } finally {
    await d.stop();
  }
}

const overrun = (s) => s.ms - s.budget;
const worstOf = (slices) => slices.reduce((a, b) => (overrun(b) > overrun(a) ? b : a));

// The same page runs in the bare program too, where nothing of the app's
// native side is behind it: the floor of what the engine does to one step.
const LAUNCHES = 3;

export async function botBuilds({ Driven, figure, note, pollUntil, sleep }) {
  console.log(`bots: the longest idle-time build slice against its budget (the welcome screen's 84 px bot restyled to a new fabric, then a new plastic shape; ${LAUNCHES} launches each, in turn, beside the same page in the bare program)`);
  const runs = { ours: [], bare: [] };
  for (let i = 0; i < LAUNCHES; i++) {
    for (const kind of i % 2 ? ['bare', 'ours'] : ['ours', 'bare']) runs[kind].push(await launchSlices(Driven, kind, { pollUntil, sleep }));
  }
  const all = (kind) => runs[kind].flatMap((r) => r.slices);
  const worst = worstOf(all('ours'));
  const bareWorst = worstOf(all('bare'));
  const longest = all('ours').reduce((a, b) => (b.ms > a.ms ? b : a));
  figure('bots: the slice furthest over its budget', worst.ms, worst.budget, 'ms', 1, 'budget');
  // A ratio of overruns says nothing once the bare page stayed within its budget.
  if (overrun(bareWorst) > 0) figure('bots: the slice furthest over its budget, beside the same page in the bare program', overrun(worst), overrun(bareWorst), 'ms over', 1);
  else note(`the same page in the bare program stayed within its budget (its closest slice ${(-overrun(bareWorst)).toFixed(1)} ms under)`);
  note(`over by ${overrun(worst).toFixed(1)} ms (goal: within the budget); ${all('ours').length} slices through ${runs.ours[0].api}; longest ${longest.ms.toFixed(1)} ms (budget ${longest.budget.toFixed(1)} ms)`);
  const perLaunch = (kind) => runs[kind].map((r) => overrun(worstOf(r.slices)).toFixed(1)).join(' ');
  note(`furthest over its budget per launch (ms): ours ${perLaunch('ours')}; bare ${perLaunch('bare')} (${all('bare').length} slices)`);
}
