// One queue of build steps per page, run in idle time in bounded slices.
// A build is a generator: each `next()` is one step.
type Job = { steps: Generator<void, unknown>; done: (result: unknown) => void; fail: (error: unknown) => void };

const jobs: Job[] = [];
let scheduled = false;
let urgent: () => boolean = () => false;

type IdleWindow = Window & {
  requestIdleCallback?: (cb: (d: { timeRemaining(): number; didTimeout: boolean }) => void, opts?: { timeout: number }) => number;
};

// While a rendered bot waits to be revealed, slices may take longer.
export function setUrgency(probe: () => boolean) {
  urgent = probe;
}

export function pendingBuilds(): number {
  return jobs.length;
}

// The page's clock may count whole milliseconds: a step read as 0 ms can
// have taken almost one.
const CLOCK_GRAIN_MS = 1;

// A step costs about what the longest one before it in this slice did, but
// now and then one takes twice as long or more (a collection of the script's
// heap lands in it): the slice ends when a step twice the longest would not
// fit, rather than after one has overrun.
function runSlice(deadline: number) {
  scheduled = false;
  let longestStep = 0;
  do {
    const job = jobs[0];
    if (!job) break;
    const start = performance.now();
    let step: IteratorResult<void, unknown>;
    try {
      step = job.steps.next();
    } catch (e) {
      jobs.shift();
      job.fail(e);
      continue;
    } finally {
      longestStep = Math.max(longestStep, performance.now() - start);
    }
    if (step.done) {
      jobs.shift();
      job.done(step.value);
    }
  } while (jobs.length && performance.now() + 2 * longestStep + CLOCK_GRAIN_MS <= deadline);
  schedule();
}

function schedule() {
  if (scheduled || !jobs.length) return;
  scheduled = true;
  const w = window as IdleWindow;
  if (typeof w.requestIdleCallback === 'function')
    w.requestIdleCallback(
      (d) => {
        const start = performance.now();
        const budget = urgent() ? 20 : d.timeRemaining() - 6;
        runSlice(start + budget);
      },
      { timeout: 60 },
    );
  else setTimeout(() => runSlice(performance.now() + (urgent() ? 20 : 6)), 24);
}

export function enqueueBuild<T>(steps: Generator<void, T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    jobs.push({ steps, done: (v) => resolve(v as T), fail: reject });
    schedule();
  });
}

// Abandons every queued build (the caches they would fill were cleared).
export function dropQueuedBuilds() {
  for (const job of jobs.splice(0)) job.fail(new Error('build dropped'));
}
