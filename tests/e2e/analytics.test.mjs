// Usage events as the backend receives them: the batch's fields and order,
// batches of at most 20 after the wait, the bearer header only with a stored
// token, how an agent run ended, and nothing at all while usage statistics
// are off.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { pollUntil } from './harness/poll.mjs';
import { call, say, signIn, signInReplies, fallbackReplies, runAgent, startAgent, finishAgent, waitForProgress } from './harness/agent.mjs';

const collected = async (backend) =>
  (await backend.requests()).filter((r) => r.method === 'POST' && r.path === '/api/analytics/collect');

describe('usage analytics', { timeout: 240000 }, () => {
  let desktop, backend;
  const track = (names) =>
    desktop.page('main').exec(async (list) => {
      for (const [i, name] of list.entries()) await window.__TROVIK__.core.invoke('analytics_track', { name, params: { i } });
      return true;
    }, names);

  before(async () => {
    desktop = await startDesktop({ launch: false });
    backend = await startBackend(desktop);
    await desktop.launchApp();
  });
  after(async () => {
    await desktop?.stop();
    await backend?.stop();
  });

  it('the start is reported once, after the wait, with the batch fields in name order', async () => {
    const [request] = await pollUntil(async () => {
      const list = await collected(backend);
      return list.length > 0 && list;
    }, { what: 'the first analytics upload', timeout: 20000 });
    const body = JSON.parse(request.body);
    assert.deepEqual(Object.keys(body), ['app', 'appVersion', 'clientId', 'events', 'platform', 'sessionId']);
    assert.equal(body.app, 'zuvavez');
    assert.equal(body.appVersion, '0.2.26');
    assert.equal(body.platform, 'linux-x86_64');
    assert.equal(body.clientId, readFileSync(join(desktop.dirs.config, 'trovik', 'analytics_id'), 'utf8'));
    assert.match(body.clientId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.match(body.sessionId, /^\d+$/);
    assert.deepEqual(body.events, [{ name: 'app_open', params: { start_in_background: false } }]);
    assert.equal(request.headers.authorization, undefined, 'no token stored, no bearer header');
    assert.equal(request.headers['content-type'], 'application/json');
  });

  it('45 events go out as batches of 20, 20 and 5, oldest first', async () => {
    await backend.reset();
    await track(Array.from({ length: 45 }, (_, i) => `e${i}`));
    const list = await pollUntil(async () => {
      const l = await collected(backend);
      return l.length >= 3 && l;
    }, { what: 'three uploads', timeout: 20000 });
    const batches = list.map((r) => JSON.parse(r.body).events);
    assert.deepEqual(batches.map((b) => b.length), [20, 20, 5]);
    assert.deepEqual(batches.flat().map((e) => e.name), Array.from({ length: 45 }, (_, i) => `e${i}`));
    assert.deepEqual(batches[0][3], { name: 'e3', params: { i: 3 } });
  });

  it('with a stored sign-in the upload carries the bearer token', async () => {
    await desktop.quitApp();
    const config = join(desktop.dirs.config, 'trovik', 'config.json');
    const stored = JSON.parse(readFileSync(config, 'utf8'));
    writeFileSync(config, JSON.stringify({ ...stored, session_token: 'tok-e2e' }), { mode: 0o600 });
    await backend.reset();
    await desktop.launchApp();
    const [request] = await pollUntil(async () => {
      const l = await collected(backend);
      return l.length > 0 && l;
    }, { what: 'the upload after the restart', timeout: 20000 });
    assert.equal(request.headers.authorization, 'Bearer tok-e2e');
  });

  it('a run the user stopped ends as "cancelled", one that answered as "done"', async () => {
    const agentEnd = async () =>
      (await collected(backend)).flatMap((r) => JSON.parse(r.body).events).filter((e) => e.name === 'agent_task_end');
    await backend.script([
      say('answered'),
      call(['run_command', { command: 'sleep 30' }]),
      say('not reached', { times: 0 }),
      ...signInReplies(),
      ...fallbackReplies(),
    ]);
    await signIn(desktop);
    assert.equal((await runAgent(desktop, 'say something')).ok?.text, 'answered');
    await startAgent(desktop, 'wait a while');
    await waitForProgress(desktop, 'main', /sleep 30/);
    await desktop.page('main').invoke('agent_cancel', { source: 'main' });
    await finishAgent(desktop);
    const ends = await pollUntil(async () => {
      const list = await agentEnd();
      return list.length >= 2 && list;
    }, { what: 'both runs\' agent_task_end', timeout: 20000 });
    assert.deepEqual(ends.map((e) => e.params), [
      { status: 'done', surface: 'main' },
      { status: 'cancelled', surface: 'main' },
    ]);
  });

  it('nothing is recorded or sent while usage statistics are off', async () => {
    const prefs = (await desktop.page('main').invoke('window_prefs_get')).ok;
    await desktop.page('main').invoke('window_prefs_set', { prefs: { ...prefs, share_usage_stats: false } });
    await backend.reset();
    await track(['quiet1', 'quiet2']);
    await new Promise((r) => setTimeout(r, 6000));
    assert.deepEqual(await collected(backend), []);
  });
});
