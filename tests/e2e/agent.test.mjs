// Agent runs through the real app's IPC with a scripted model.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { call, say, signIn, signInReplies, fallbackReplies, runAgent, stepBodies, functionResponses } from './harness/agent.mjs';

describe('agent runs', { timeout: 240000 }, () => {
  let desktop, backend;

  before(async () => {
    desktop = await startDesktop({ launch: false });
    backend = await startBackend(desktop, [...signInReplies(), ...fallbackReplies()]);
    await desktop.launchApp();
    await signIn(desktop);
  });
  after(async () => {
    await desktop?.stop();
    await backend?.stop();
  });

  it('runs the scripted tools, answers, and remembers for the next run', async () => {
    await backend.script([
      call(['remember', { text: 'frontend starts with pnpm dev on port 5173' }], ['update_plan', { plan: ['a', 'b'], completed: 2 }]),
      say('All set.'),
      say('Second run done.'),
      ...signInReplies(),
      ...fallbackReplies(),
    ]);
    const first = await runAgent(desktop, 'note how the frontend starts');
    assert.equal(first.ok?.text, 'All set.', JSON.stringify(first));
    const kinds = first.progress.map((p) => p.kind);
    assert.ok(kinds.includes('tool') && kinds.includes('tool-result') && kinds.at(-1) === 'done', kinds.join(','));
    const bodies = await stepBodies(backend);
    assert.equal(bodies.length, 2);
    assert.ok(bodies[0].tools.some((t) => t.name === 'remember'));
    const responses = functionResponses(bodies[1]);
    assert.deepEqual(responses.map((r) => r.name), ['remember', 'update_plan']);

    const second = await runAgent(desktop, 'what do you know');
    assert.equal(second.ok?.text, 'Second run done.');
    const prompt = JSON.stringify((await stepBodies(backend))[2].contents[0]);
    assert.match(prompt, /pnpm dev on port 5173/);
  });
});
