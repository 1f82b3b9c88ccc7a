// Quitting while work is in flight (a desktop run waiting on a model step
// that takes a minute, a terminal whose shell ignores its hang-up): the
// program ends within seconds, having joined its threads rather than
// leaving them behind.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { say, signInReplies, fallbackReplies, startAgent, stepBodies, useSignedInApp } from './harness/agent.mjs';
import { pollUntil } from './harness/poll.mjs';
import { isAlive } from './harness/processes.mjs';

describe('quitting with work in flight', { timeout: 120000 }, () => {
  let desktop, backend;
  useSignedInApp((d, b) => {
    desktop = d;
    backend = b;
  });

  it('ends the program at once, every thread joined', async () => {
    await backend.script(say('too late', { delay_ms: 60000 }), ...signInReplies(), ...fallbackReplies());
    await startAgent(desktop, 'think it over for a minute', { source: 'main' });
    await pollUntil(async () => (await stepBodies(backend)).length === 1, { what: 'the model step in flight' });
    const page = desktop.page('main');
    const spawned = await page.invoke('pty_spawn', { id: 'deaf', cols: 80, rows: 24 });
    assert.ok(spawned.ok, JSON.stringify(spawned));
    assert.deepEqual(await page.invoke('pty_write', { id: 'deaf', data: "trap '' HUP; sleep 600\r" }), { ok: null });

    const app = desktop.appPid;
    await page.exec(() => {
      setTimeout(() => window.__TROVIK__.core.invoke('quit_app'), 50);
      return true;
    });
    await pollUntil(() => !isAlive(app), { timeout: 8000, what: 'the program to end' });
    const log = join(desktop.dirs.logs, 'webdriver.log');
    const lines = existsSync(log) ? readFileSync(log, 'utf8').split('\n') : [];
    assert.deepEqual(lines.filter((l) => l.includes('leaving without it')), []);
  });
});
