// The meeting view as the user drives it in the real app: a two-sided call
// through the test's ALSA files into the chunk path, the fake backend's
// transcripts and its streamed answer, pause and resume, saved calls across
// a restart, and an interrupted call restored from its file.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { signInReplies, fallbackReplies } from './harness/agent.mjs';
import { sideAudio, writeAsoundrc } from './harness/meeting_audio.mjs';
import { storeSignIn, storedSignInReplies, signedInShell, clickButton, composeEntry, meetingView, screenshot } from './harness/meeting_ui.mjs';
import { pollUntil, sleep } from './harness/poll.mjs';
import { run } from './harness/processes.mjs';
import webdriver from 'selenium-webdriver';
import { realClick, typeInto, valueOf } from './harness/pages.mjs';

const { Key } = webdriver;

const TRANSCRIBE = '/api/meeting/transcribe';
const MINE = 'I think we are ready to begin.';
const QUESTION = 'So what is your biggest weakness?';
const ANSWER = 'Say that you over-prepare, then give one example.';

const INTERRUPTED = {
  id: 's1700000000000',
  title: 'Call · Nov 14, 22:13',
  mode: 'interview',
  started_ms: 1700000000000,
  updated_ms: 1700000060000,
  ended: false,
  cards: [{ id: 'c1', action: 'ask', question: 'How long was it?', text: 'About an hour.', at_ms: 1700000050000 }],
  transcript: [
    { id: 1, speaker: 'them', text: 'Tell me about your last project.', at_ms: 1700000010000 },
    { id: 2, speaker: 'me', text: 'I rebuilt the billing service.', at_ms: 1700000020000 },
  ],
};

const replies = () => [
  ...storedSignInReplies(),
  ...signInReplies(),
  { method: 'POST', path: '/api/meeting/stt-token', status: 404, body: { error: 'no live' }, times: 0 },
  { method: 'POST', path: TRANSCRIBE, status: 200, body: { text: MINE }, times: 1 },
  { method: 'POST', path: TRANSCRIBE, status: 200, body: { text: QUESTION }, times: 0 },
  {
    method: 'POST',
    path: '/api/agent/stream',
    status: 200,
    sse: [
      { data: { delta: 'Say that you ' }, delay_ms: 300 },
      { data: { delta: 'over-prepare, then give one example.' }, delay_ms: 2500 },
      { data: { done: true, text: ANSWER } },
    ],
    times: 0,
  },
  ...fallbackReplies(),
];

describe('meeting view', { timeout: 420000 }, () => {
  let desktop, backend, sessions;
  const main = () => desktop.page('main');
  const view = () => meetingView(main());
  const until = (pick, what, timeout = 30000) => {
    let last;
    return pollUntil(
      async () => {
        last = await view();
        return pick(last);
      },
      { timeout, what: `${what}; last seen ${JSON.stringify(last)?.slice(0, 1500)}` },
    );
  };
  // The sidebar's entry, found by its label: during a call "Live" stands beside it.
  const openMeetingView = async () => {
    await main().exec(() => {
      const labelled = (b) => b.querySelector('span')?.textContent.trim() === 'Nolari Navari';
      const entry = [...document.querySelectorAll('nav [role=button]')].find(labelled);
      if (!entry) throw new Error('no sidebar entry Nolari Navari');
      entry.click();
    });
    await until((v) => v.shown, 'the meeting view');
  };

  before(async () => {
    desktop = await startDesktop({ launch: false });
    const { home, config } = desktop.dirs;
    const mic = await sideAudio(home, 'mic', [{ at: 0.5, say: 'i think we are ready to begin' }], 60);
    const speakers = await sideAudio(home, 'speakers', [{ at: 6, say: 'so what is your biggest weakness' }], 60);
    writeAsoundrc(home, mic, speakers);
    sessions = join(config, 'trovik', 'sessions');
    mkdirSync(sessions, { recursive: true });
    writeFileSync(join(sessions, `${INTERRUPTED.id}.json`), JSON.stringify(INTERRUPTED));
    storeSignIn(desktop);
    backend = await startBackend(desktop, replies());
    await desktop.launchApp();
    await signedInShell(desktop);
  });
  after(async () => {
    await backend?.stop();
    await desktop?.stop();
  });

  it('offers an interrupted call; a removed file shows the read error, and Restore puts its lines and answers back', async () => {
    await openMeetingView();
    const offer = await until((v) => v.interrupted, 'the interrupted call offer');
    assert.match(offer, /Your last call was interrupted/);
    assert.match(offer, /Call · Nov 14, 22:13 · .* · saved up to the last moment/);

    const file = join(sessions, `${INTERRUPTED.id}.json`);
    rmSync(file);
    await clickButton(main(), 'Restore');
    const failed = await until((v) => v.banner, 'the read error in the banner');
    assert.ok(failed.length > 0 && (await view()).startScreen, failed);
    await clickButton(main(), 'Dismiss');
    await until((v) => !v.banner, 'the banner dismissed');

    writeFileSync(file, JSON.stringify(INTERRUPTED));
    await clickButton(main(), 'Restore');
    const restored = await until((v) => v.segments.length === 2 && v.cards.length === 1 && v, 'the restored lines and answer');
    assert.deepEqual(
      restored.segments.map((s) => [s.speaker, s.text]),
      INTERRUPTED.transcript.map((e) => [e.speaker, e.text]),
    );
    assert.deepEqual([restored.cards[0].label, restored.cards[0].body], ['How long was it?', 'About an hour.']);
    const { ok: status } = await main().invoke('meeting_status');
    assert.equal(status.resumable, true);
    assert.equal(status.mode, 'interview');
    await screenshot(desktop, 'main', 'view-restored');
  });

  it('listens to both sides, badges their question and streams the answer to it', async () => {
    await clickButton(main(), 'New session');
    await until((v) => v.clock?.startsWith('Live · '), 'the live clock');
    const meters = await until((v) => v.meters.some((m) => m.some((h) => h > 3)) && v.meters, 'a level meter moving');
    assert.equal(meters.length, 2);

    const heard = await until(
      (v) => v.segments.some((s) => s.speaker === 'them') && v,
      'their line in the transcript',
      90000,
    );
    const mine = heard.segments.find((s) => s.speaker === 'me');
    assert.equal(mine.text, MINE);
    assert.match(mine.head, /^You · \d\d:\d\d/);
    const theirs = heard.segments.find((s) => s.speaker === 'them');
    assert.equal(theirs.text, QUESTION);
    assert.match(theirs.head, /^Them · \d\d:\d\dQuestion$/);
    assert.equal(theirs.answerThis, true);
    assert.equal(mine.question, false);

    await main().exec(() => {
      [...document.querySelectorAll('.segment button')].find((b) => b.textContent === 'Answer this').click();
      return null;
    });
    const streaming = await until((v) => v.cards[0]?.pending && v.cards[0].body.includes('Say that you') && v.cards[0], 'the first streamed piece');
    assert.equal(streaming.label, 'What should I say?');
    assert.ok(!streaming.body.includes('over-prepare'), streaming.body);
    assert.equal(streaming.context, `Answering ${QUESTION}`);
    const done = await until((v) => !v.cards[0].pending && v.cards[0], 'the whole answer');
    assert.equal(done.body, ANSWER);
    assert.equal(done.sayThis, true);
    const stream = (await backend.requests()).filter((r) => r.path === '/api/agent/stream');
    assert.ok(stream.length >= 1);
    await screenshot(desktop, 'main', 'view-live');
  });

  it('merges their typed lines within 3 s into one turn', async () => {
    await composeEntry(main(), 'They said', 'First part');
    await composeEntry(main(), 'They said', 'and the second part');
    const merged = await until((v) => v.segments.some((s) => s.text === 'First part and the second part') && v, 'the merged turn');
    assert.equal(merged.segments.filter((s) => s.text.includes('First part')).length, 1);
  });

  it('pauses resumably, resumes with the same transcript and clock, and lists the call after a restart', async () => {
    const before = await view();
    const { ok: liveStatus } = await main().invoke('meeting_status');
    await clickButton(main(), 'Pause');
    await until((v) => v.clock === null, 'the clock gone after the pause');
    await clickButton(main(), 'Resume');
    await until((v) => v.clock !== null, 'the clock back');
    const { ok: resumed } = await main().invoke('meeting_status');
    assert.equal(resumed.started_at_ms, liveStatus.started_at_ms);
    assert.deepEqual((await view()).segments.map((s) => s.text), before.segments.map((s) => s.text));
    // Pause, where Resume was, answers only a moment after the call is live again.
    await pollUntil(() => clickButton(main(), 'Pause').then(() => true), { what: 'Pause to answer' });
    await until((v) => v.clock === null, 'paused again');
    const lines = (await main().invoke('meeting_transcript')).ok.length;

    await desktop.restartApp();
    await signedInShell(desktop);
    await openMeetingView();
    const listed = await until((v) => v.calls.find((c) => c.includes(`${lines} lines`)), 'the call in Recent calls');
    const listedCalls = (await view()).calls;
    assert.match(listed, /Meeting · Today \d\d:\d\d · \d+ lines · 1 answers$/);

    await run('xclip', ['-selection', 'clipboard', '-i', '/dev/null'], { env: desktop.env });
    await main().exec(() => {
      const row = [...document.querySelectorAll('.meeting-call')].find((r) => r.textContent.includes('Meeting ·'));
      row.querySelector('button[title="Copy as Markdown"]').click();
      return null;
    });
    await until(async () => true, 'the copy', 1000);
    const pasted = await pollUntil(
      async () => {
        const out = await run('xclip', ['-selection', 'clipboard', '-o'], { env: desktop.env });
        return out.stdout?.startsWith('# ') && out.stdout;
      },
      { what: 'the markdown on the clipboard' },
    );
    const text = String(pasted);
    // "New session" started over: a call of its own, beside the restored one.
    const lines2 = text.split('\n');
    assert.match(lines2[1], /^meeting · /);
    assert.deepEqual(lines2.slice(2, 4), ['', '## Transcript']);
    assert.ok(lines2.includes(`**Me:** ${MINE}`) && lines2.includes(`**Them:** ${QUESTION}`), text);
    assert.ok(lines2.includes('**Them:** First part') && lines2.includes('**Them:** and the second part'), text);
    // The card keeps the line it answered as its question.
    assert.ok(text.endsWith(`## Answers\n### ${QUESTION}\n${ANSWER}\n`), text);
    assert.ok(listedCalls.some((c) => /Interview · .* · 2 lines · 1 answers$/.test(c)), JSON.stringify(listedCalls));
    await screenshot(desktop, 'main', 'view-recent-calls');
  });

  it('"Clear session" asks before it deletes the saved call, and Recent calls drops it at once', async () => {
    const file = join(sessions, `${INTERRUPTED.id}.json`);
    await main().exec(() => {
      [...document.querySelectorAll('.meeting-call')].find((r) => r.textContent.includes('Interview ·')).querySelector('button').click();
      return null;
    });
    await until((v) => v.segments.length === 2, 'the saved call opened');
    await realClick(desktop, 'button[title="Clear session"]');
    const asked = await pollUntil(() => main().exec(() => document.querySelector('.confirm-delete')?.textContent ?? null), { what: 'the question' });
    assert.equal(asked, 'Delete?');
    assert.equal(existsSync(file), true, 'nothing deleted before the answer');
    assert.equal((await view()).segments.length, 2);

    await realClick(desktop, '.confirm-delete');
    const after = await until((v) => v.startScreen && v.calls.length > 0 && !v.calls.some((c) => c.includes('Interview ·')) && v, 'the call gone from Recent calls');
    assert.ok(after.calls.some((c) => c.includes('Meeting ·')), JSON.stringify(after.calls));
    assert.equal(existsSync(file), false);
  });

  it('a double click on "New session" in a paused call leaves it live; "In-call bar" off hides the bar at once', async () => {
    const barSwitch = 'button[role="switch"][aria-label="In-call bar"]';
    await main().exec(() => {
      [...document.querySelectorAll('.meeting-call')].find((r) => r.textContent.includes('Meeting ·')).querySelector('button').click();
      return null;
    });
    await until((v) => v.segments.length > 0 && v.clock === null, 'the paused call opened');
    // No bar over the main window while the pointer works there.
    await realClick(desktop, barSwitch);
    await pollUntil(() => main().exec(() => localStorage.getItem('trovik-copilot-bar') === 'off'), { what: 'the bar switched off' });

    // The user's double click: two presses at one spot a quarter second apart
    // (well within a desktop's double-click time), the second after the start
    // may already have put "Pause" there.
    const id = await desktop.xWindow('main');
    await desktop.x.xdotool('windowactivate', '--sync', id);
    const win = await desktop.x.info(id);
    const at = await main().exec(() => {
      window.__e2eMovedBelow = false;
      const header = document.querySelector('.meeting-view header').getBoundingClientRect();
      window.addEventListener('mousemove', (e) => (window.__e2eMovedBelow ||= e.clientY > header.bottom + 40), true);
      const b = [...document.querySelectorAll('.meeting-view header button')].find((x) => x.textContent.trim() === 'New session');
      const r = b.getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), below: Math.round(header.bottom + 80) };
    });
    await desktop.x.xdotool('mousemove', win.x + at.x, win.y + at.y);
    await desktop.x.xdotool('click', '--repeat', '2', '--delay', '250', '1');
    // A disabled button hears no press; a move after both, once seen, says
    // the page has handled them (X input is taken in order).
    await desktop.x.xdotool('mousemove', win.x + at.x, win.y + at.below);
    await pollUntil(() => main().exec(() => window.__e2eMovedBelow), { what: 'the page to see the move after both presses' });
    // Settled: Pause answering (live), or New session back (paused again).
    const settled = await pollUntil(
      () =>
        main().exec(() => {
          const named = (t) => [...document.querySelectorAll('.meeting-view header button')].find((b) => b.textContent.trim() === t && !b.disabled);
          return named('Pause') ? 'live' : named('New session') ? 'paused' : null;
        }),
      { what: 'the header to settle' },
    );
    assert.equal(settled, 'live', 'the double click started the call and left it live');
    assert.equal((await main().invoke('meeting_status')).ok.live, true);

    // The bar shown during the call goes as soon as the switch is off.
    await realClick(desktop, barSwitch);
    await realClick(desktop, webdriver.By.xpath('//button[normalize-space()="Show bar"]'));
    await desktop.waitMapped('copilot', true);
    await realClick(desktop, barSwitch);
    await desktop.waitMapped('copilot', false);
    assert.equal(await main().exec(() => localStorage.getItem('trovik-copilot-bar')), 'off');
    assert.equal((await main().invoke('meeting_status')).ok.live, true, 'the call goes on without its bar');
    await realClick(desktop, barSwitch);
    await clickButton(main(), 'Pause');
    await until((v) => v.clock === null, 'paused');
  });

  it('the composer keeps its text past the chat; Escape in the context drawer asks before it drops a typed field', async () => {
    // The last case's new call was paused before it heard a line, which
    // leaves the start screen: a call started here brings the composer.
    if ((await view()).startScreen) await clickButton(main(), 'Start listening');
    await pollUntil(() => main().exec(() => !!document.querySelector('.meeting-composer textarea')), { what: 'the composer' });
    await typeInto(desktop, '.meeting-composer textarea', 'a note half written');
    await clickButton(main(), 'Back to chat');
    await pollUntil(() => main().exec(() => !document.querySelector('.meeting-view')), { what: 'the chat view' });
    await openMeetingView();
    assert.equal(await valueOf(desktop, '.meeting-composer textarea'), 'a note half written');

    const about = '.context-drawer textarea';
    const press = (key) => desktop.inWindow('main', (driver) => driver.actions().sendKeys(key).perform());
    const drawer = () => main().exec(() => ({ open: !!document.querySelector('.context-drawer'), asked: document.querySelector('.context-drawer [role="alertdialog"]')?.getAttribute('aria-label') ?? null }));
    // Unchanged, Escape closes at once.
    await realClick(desktop, 'button[title="What Nolari Navari knows about you"]');
    await pollUntil(async () => (await drawer()).open, { what: 'the drawer' });
    await press(Key.ESCAPE);
    await pollUntil(async () => !(await drawer()).open, { what: 'the unchanged drawer closed by Escape' });

    await realClick(desktop, 'button[title="What Nolari Navari knows about you"]');
    await typeInto(desktop, about, 'Staff engineer, ten years of payments');
    await press(Key.ESCAPE);
    assert.deepEqual(await pollUntil(async () => (await drawer()).asked && drawer(), { what: 'the question' }), { open: true, asked: 'Discard your changes?' });
    await realClick(desktop, '.context-drawer [role="alertdialog"] button:last-child');
    await pollUntil(async () => (await drawer()).asked === null, { what: 'the question answered' });
    assert.equal((await drawer()).open, true);
    assert.equal(await valueOf(desktop, about), 'Staff engineer, ten years of payments');

    await press(Key.ESCAPE);
    await pollUntil(async () => (await drawer()).asked, { what: 'the question again' });
    await realClick(desktop, '.context-drawer [role="alertdialog"] button:first-of-type');
    await pollUntil(async () => !(await drawer()).open, { what: 'the drawer closed without saving' });
    await realClick(desktop, 'button[title="What Nolari Navari knows about you"]');
    await pollUntil(async () => (await drawer()).open, { what: 'the drawer again' });
    assert.equal(await valueOf(desktop, about), '', 'the discarded text was not saved');
    await press(Key.ESCAPE);
  });
});
