// The agent's web tools through the real app, a scripted model and the fake
// backend's search, fetch and video routes.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { call, say, signInReplies, fallbackReplies, runAgent, stepBodies, functionResponses, useSignedInApp } from './harness/agent.mjs';

// When each "tool" and "tool-result" progress of the main run arrived, in page time.
async function recordToolTimes(desktop) {
  await desktop.page('main').exec(() => {
    window.__toolTimes = [];
    if (window.__toolTimesListening) return null;
    window.__toolTimesListening = true;
    return window.__TROVIK__.event
      .listen('agent-progress', (m) => {
        if (m.payload.kind === 'tool' || m.payload.kind === 'tool-result')
          window.__toolTimes.push({ kind: m.payload.kind, at: performance.now() });
      })
      .then(() => null);
  });
}

async function toolDuration(desktop) {
  const times = await desktop.page('main').exec(() => window.__toolTimes);
  const start = times.find((t) => t.kind === 'tool');
  const end = times.find((t) => t.kind === 'tool-result');
  assert.ok(start && end, JSON.stringify(times));
  return end.at - start.at;
}

const posts = async (backend, path) => (await backend.requests()).filter((r) => r.method === 'POST' && r.path === path);

describe('agent web tools', { timeout: 240000 }, () => {
  let desktop, backend;

  useSignedInApp((d, b) => {
    desktop = d;
    backend = b;
  });

  it('web_search_many asks six slow searches at once and merges them', async () => {
    const shared = ['https://www.shared.org/page?utm_source=x', 'http://shared.org/page/'];
    const queries = ['alpha', 'beta', 'gamma', 'delta', 'epsilon', 'zeta'];
    const searches = queries.map((q, i) => ({
      method: 'POST',
      path: '/api/agent/search',
      status: 200,
      delay_ms: 1000,
      body: { results: [{ url: shared[i % 2] }, { url: `https://own.org/${q}` }] },
    }));
    await backend.script([call(['web_search_many', { queries }]), say('Merged.'), ...searches, ...signInReplies(), ...fallbackReplies()]);
    await recordToolTimes(desktop);
    const run = await runAgent(desktop, 'research six angles');
    assert.equal(run.ok?.text, 'Merged.', JSON.stringify(run));
    const took = await toolDuration(desktop);
    // Six searches of 1 s each, one after another, would take 6 s. The page
    // stamps the tool's start when its event arrives, which can be late, so
    // only the upper bound says something.
    assert.ok(took < 3000, `web_search_many took ${took} ms`);
    assert.equal((await posts(backend, '/api/agent/search')).length, 6);
    const [response] = functionResponses((await stepBodies(backend))[1]);
    assert.equal(response.name, 'web_search_many');
    assert.deepEqual(response.response.queries, queries);
    assert.equal(response.response.results.length, 7);
    assert.equal(response.response.results[0].found_by, 6);
    // The fake hands its replies out in arrival order, so either spelling may come first.
    assert.ok(shared.includes(response.response.results[0].url), response.response.results[0].url);
  });

  it('web_fetch tries once more after a passing failure', async () => {
    await backend.script([
      call(['web_fetch', { url: 'https://e.org/doc' }]),
      say('Read it.'),
      { method: 'POST', path: '/api/agent/fetch', status: 503, body: { error: 'busy' } },
      { method: 'POST', path: '/api/agent/fetch', status: 200, body: { title: 'Doc', text: 'the page text' } },
      ...signInReplies(),
      ...fallbackReplies(),
    ]);
    await recordToolTimes(desktop);
    const run = await runAgent(desktop, 'read the doc');
    assert.equal(run.ok?.text, 'Read it.', JSON.stringify(run));
    // The pause is 1.2 s; page-side times carry the events' delivery jitter.
    assert.ok((await toolDuration(desktop)) >= 1000);
    const fetches = await posts(backend, '/api/agent/fetch');
    assert.deepEqual(fetches.map((f) => JSON.parse(f.body)), [
      { maxChars: 8000, url: 'https://e.org/doc' },
      { maxChars: 8000, url: 'https://e.org/doc' },
    ]);
    const [response] = functionResponses((await stepBodies(backend))[1]);
    assert.equal(response.response.text, 'the page text');
  });

  it('watch_video sends the video request and returns the notes', async () => {
    await backend.script([
      call(['watch_video', { url: ' https://youtu.be/abc ', mode: 'answer', question: 'What is shown?', start_sec: 75 }]),
      say('Watched.'),
      { method: 'POST', path: '/api/agent/video', status: 200, body: { text: '01:15 a cat' } },
      ...signInReplies(),
      ...fallbackReplies(),
    ]);
    const run = await runAgent(desktop, 'what is in the video');
    assert.equal(run.ok?.text, 'Watched.', JSON.stringify(run));
    const [video] = await posts(backend, '/api/agent/video');
    assert.equal(video.body, '{"mode":"answer","question":"What is shown?","startSec":75.0,"url":"https://youtu.be/abc"}');
    assert.equal(video.headers.authorization, 'Bearer s-1');
    assert.ok(run.progress.some((p) => p.kind === 'thinking' && p.message === 'Watching the video (answer) - this takes a little while…'));
    const [response] = functionResponses((await stepBodies(backend))[1]);
    const { mode, text, url } = response.response;
    assert.deepEqual({ mode, text, url }, { mode: 'answer', text: '01:15 a cat', url: 'https://youtu.be/abc' });
  });
});
