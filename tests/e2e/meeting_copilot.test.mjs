// Copilot answers and link research in the real app: a streamed answer
// stored in the session file, the non-streaming step, and the context
// drawer's research over pages on a local HTTP server.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { signInReplies, fallbackReplies } from './harness/agent.mjs';
import { storeSignIn, storedSignInReplies, signedInShell, clickButton, screenshot } from './harness/meeting_ui.mjs';
import { pollUntil } from './harness/poll.mjs';

const PAGE = '<html><head><title>Staff Engineer at Acme</title></head><body><h1>Staff Engineer</h1><p>Acme builds reusable rockets and hires engineers for its launch software.</p></body></html>';
const BRIEF = { brief: '# Acme\nAcme builds reusable rockets.', about: 'An engineer who should not replace mine.', projects: 'Led the rocket telemetry API.', session: 'Interview with Acme.' };

function startPages() {
  const server = createServer((req, res) => {
    if (req.url === '/job') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      return res.end(PAGE);
    }
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not here');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

describe('copilot answers and research', { timeout: 300000 }, () => {
  let desktop, backend, pages, base;
  const main = () => desktop.page('main');
  const invoke = (cmd, args) => main().invoke(cmd, args);
  const drawer = () =>
    main().exec(() => ({
      progress: document.querySelector('.research-progress')?.textContent ?? null,
      sources: [...document.querySelectorAll('.sources li')].map((l) => l.textContent),
      fields: [...document.querySelectorAll('.context-drawer textarea')].map((t) => t.value),
      open: !!document.querySelector('.context-drawer'),
    }));

  before(async () => {
    pages = await startPages();
    base = `http://127.0.0.1:${pages.address().port}`;
    desktop = await startDesktop({ launch: false });
    storeSignIn(desktop);
    backend = await startBackend(desktop, [
      ...storedSignInReplies(),
      ...signInReplies(),
      { method: 'POST', path: '/api/agent/fetch', status: 404, body: { error: 'no' }, times: 0 },
      {
        method: 'POST',
        path: '/api/agent/stream',
        status: 200,
        sse: [{ data: { delta: 'Say ' } }, { data: { delta: 'yes.' }, delay_ms: 300 }, { data: { done: true, text: 'Say yes.' } }],
        times: 0,
      },
      ...fallbackReplies(),
    ]);
    await desktop.launchApp();
    await signedInShell(desktop);
    await main().exec(() => {
      window.__meeting = [];
      const names = ['meeting-answer-delta', 'meeting-research-progress'];
      return Promise.all(names.map((n) => window.__TROVIK__.event.listen(n, (e) => window.__meeting.push({ name: n, payload: e.payload })))).then(() => null);
    });
  });
  after(async () => {
    await backend?.stop();
    await desktop?.stop();
    pages?.close();
  });

  it('streams an answer with a request id into deltas and the session file; without one the plain step answers', async () => {
    await invoke('meeting_add_entry', { speaker: 'them', text: 'Can you start on Monday?' });
    const { ok } = await invoke('meeting_assist', { action: 'suggest', question: null, includeScreen: false, requestId: 'r-1' });
    assert.equal(ok.text, 'Say yes.');
    const deltas = (await main().exec(() => window.__meeting)).filter((e) => e.name === 'meeting-answer-delta').map((e) => e.payload);
    assert.deepEqual(deltas, [{ id: 'r-1', delta: 'Say ' }, { id: 'r-1', delta: 'yes.' }]);
    const folder = join(desktop.dirs.config, 'trovik', 'sessions');
    const card = await pollUntil(
      () => {
        if (!existsSync(folder)) return false;
        for (const name of readdirSync(folder)) {
          const found = JSON.parse(readFileSync(join(folder, name), 'utf8')).cards?.find((c) => c.id === 'r-1');
          if (found) return found;
        }
        return false;
      },
      { what: 'the card in the session file' },
    );
    assert.deepEqual([card.action, card.text], ['suggest', 'Say yes.']);
    assert.equal((await backend.requests()).filter((r) => r.path === '/api/agent/stream').length, 1);

    await backend.script([
      ...storedSignInReplies(),
      ...signInReplies(),
      { method: 'POST', path: '/api/agent/step', status: 200, body: { parts: [{ text: 'A short recap.' }] }, times: 1 },
      ...fallbackReplies(),
    ]);
    const plain = await invoke('meeting_assist', { action: 'summary', question: null, includeScreen: false, requestId: null });
    assert.equal(plain.ok.text, 'A short recap.');
    const asked = (await backend.requests()).map((r) => r.path);
    assert.ok(asked.includes('/api/agent/step'));
    assert.ok(!asked.includes('/api/agent/stream'), 'no stream without a request id');
  });

  it('researches the links from the drawer: progress, sources, the brief, only empty fields, and a note added meanwhile kept', async () => {
    await invoke('meeting_clear');
    await invoke('meeting_set_profile', {
      profile: { about: 'I write Go services.', projects: '', session_context: '', style: '', sources: [], research: '', skip_context: false },
    });
    await backend.script([
      ...storedSignInReplies(),
      ...signInReplies(),
      { method: 'POST', path: '/api/agent/fetch', status: 404, body: { error: 'no' }, times: 0 },
      { method: 'POST', path: '/api/agent/step', status: 200, body: { parts: [{ text: JSON.stringify(BRIEF) }] }, delay_ms: 3000, times: 1 },
      ...fallbackReplies(),
    ]);
    await clickButton(main(), 'Nolari Navari');
    await pollUntil(() => main().exec(() => !!document.querySelector('.meeting-view')), { what: 'the meeting view' });
    await clickButton(main(), 'What Nolari Navari knows about you');
    await pollUntil(async () => (await drawer()).open, { what: 'the drawer' });
    await main().exec((links) => {
      const area = document.querySelector('.context-drawer textarea.font-mono');
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, links);
      area.dispatchEvent(new Event('input', { bubbles: true }));
      return null;
    }, `${base}/job\n${base}/missing  not-a-link`);
    await clickButton(main(), 'Fetch & research');
    await pollUntil(async () => (await drawer()).progress === 'Writing the brief', { what: 'the brief being written' });
    await invoke('meeting_context_append', { field: 'session', text: 'Bring the demo.' });
    await pollUntil(async () => (await drawer()).progress === null && (await drawer()).sources.length === 2, { timeout: 30000, what: 'the research done' });

    const progress = (await main().exec(() => window.__meeting)).filter((e) => e.name === 'meeting-research-progress').map((e) => e.payload);
    assert.deepEqual(progress, [`Reading ${base}/job`, `Reading ${base}/missing`, 'Writing the brief']);
    const { ok: profile } = await invoke('meeting_get_profile');
    assert.equal(profile.about, 'I write Go services.');
    assert.equal(profile.projects, 'Led the rocket telemetry API.');
    assert.equal(profile.session_context, 'Bring the demo.');
    assert.equal(profile.research, BRIEF.brief);
    assert.deepEqual(profile.sources.map((s) => [s.url, s.title, s.error === null || s.error === '']), [
      [`${base}/job`, 'Staff Engineer at Acme', true],
      [`${base}/missing`, '', false],
    ]);
    assert.ok(profile.sources[0].chars > 40);
    const shown = await drawer();
    assert.match(shown.sources[0], new RegExp(`^Staff Engineer at Acme · ${profile.sources[0].chars} chars read$`));
    assert.ok(shown.fields.includes(BRIEF.brief), 'the brief in its field');
    assert.ok(shown.fields.includes('Bring the demo.'));
    await screenshot(desktop, 'main', 'view-context-drawer');
    await clickButton(main(), 'Cancel');
  });
});
