// The stop rules of an agent run, through the real app with a scripted model:
// each ends the run with one wrap-up turn without tools, whose text is the
// run's final text followed by the continue line.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  call,
  say,
  later,
  signInReplies,
  fallbackReplies,
  startAgent,
  finishAgent,
  stepBodies,
  historyTexts,
  useSignedInApp,
} from './harness/agent.mjs';

const CONTINUE_LINE = '\n\n_(Say "continue" to pick up from here.)_';
// The end-to-end build limits a run to this many seconds.
const E2E_TIME_LIMIT_SECS = 30;

describe('agent stop rules', { timeout: 300000 }, () => {
  let desktop, backend;
  const script = (...entries) => backend.script([...entries, ...signInReplies(), ...fallbackReplies()]);

  // Runs a task whose model replies are `steps`, then a wrap-up report.
  async function stoppedRun(task, steps) {
    await script(...steps, say('Report of what was done.'));
    await startAgent(desktop, task, { source: 'main' });
    const run = await finishAgent(desktop, 'main', { timeout: 120000 });
    const bodies = await stepBodies(backend);
    const wrapUp = bodies.at(-1);
    return { run, bodies, wrapUp, ask: historyTexts(wrapUp).at(-1) };
  }

  function assertWrappedUp({ run, wrapUp, ask }, reason) {
    assert.equal(run.ok?.text, 'Report of what was done.' + CONTINUE_LINE, JSON.stringify(run).slice(0, 2000));
    assert.deepEqual(wrapUp.tools, []);
    assert.deepEqual(wrapUp.promptContext.toolNames, []);
    assert.equal(wrapUp.thinkingBudget, undefined);
    assert.ok(ask.startsWith(`[SYSTEM] The run is stopping now: ${reason}. Do NOT call any tools.`), ask);
    assert.ok(run.progress.some((p) => p.message === `Wrapping up: ${reason}`));
    assert.deepEqual(run.progress.at(-1), { ...run.progress.at(-1), kind: 'done', message: 'Stopped before finishing' });
    const checkpoint = JSON.parse(readFileSync(join(desktop.env.XDG_CONFIG_HOME, 'trovik', 'runs', 'main.json'), 'utf8'));
    assert.equal(checkpoint.status, 'incomplete');
  }

  useSignedInApp((d, b) => {
    desktop = d;
    backend = b;
  });

  it('a run making steady progress passes every budget and stops at the step maximum', async () => {
    // Each step learns something new, so every step is visible progress.
    const steps = Array.from({ length: 120 }, (_, i) =>
      call(['remember', { text: `server fact k${i}z` }], ['recall', { query: `k${i}z` }]),
    );
    const stopped = await stoppedRun('collect the server facts', steps);
    assertWrappedUp(stopped, 'it reached the maximum of 120 steps');
    assert.equal(stopped.bodies.length, 121);
    const raised = stopped.run.progress
      .map((p) => p.message.match(/^Still making progress - continuing \(step budget now (\d+)\)$/)?.[1])
      .filter(Boolean)
      .map(Number);
    assert.deepEqual(raised, [55, 70, 85, 100, 115, 120]);
    // Old results are shortened and the early work compacted, so the last
    // request is no bigger than a short run's.
    assert.ok(JSON.stringify(stopped.bodies[119]).length < 200000);
  });

  it('twelve steps in a row without visible progress stop the run as stuck', async () => {
    const steps = Array.from({ length: 12 }, (_, i) => call(['remember', { text: `note ${i}` }]));
    const stopped = await stoppedRun('take notes', steps);
    assertWrappedUp(stopped, 'the last 12 steps made no visible progress (it looks stuck)');
    assert.equal(stopped.bodies.length, 13);
  });

  it('the same action six times without a change stops the run', async () => {
    const steps = Array.from({ length: 6 }, () => call(['recall', { query: 'port' }]));
    const stopped = await stoppedRun('find the port', steps);
    assertWrappedUp(stopped, 'it kept repeating the same action without anything changing');
    const status = JSON.stringify(stopped.bodies[5]);
    assert.match(status, /You've done recall with the same arguments 5 times/);
  });

  it('a run past its time limit is wrapped up at the next step', async () => {
    const slow = later(call(['recall', { query: 'slow' }]), (E2E_TIME_LIMIT_SECS + 1) * 1000);
    const stopped = await stoppedRun('wait for the slow answer', [slow]);
    assertWrappedUp(stopped, `it has been running for ${Math.floor(E2E_TIME_LIMIT_SECS / 60)} minutes`);
    assert.equal(stopped.bodies.length, 2);
    assert.ok(existsSync(join(desktop.env.XDG_CONFIG_HOME, 'trovik', 'runs', 'main.json')));
  });
});
