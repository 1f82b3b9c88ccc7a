// A two-sided call through ALSA into the chunk path: the microphone is the
// default PCM's capture side, the other participants its playback side, each
// a file of speech. Without a hosted key the clips go to the fake backend as
// JSON; a 404 there switches the meeting to the model fallback.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { signIn, signInReplies, fallbackReplies } from './harness/agent.mjs';
import { sideAudio, writeAsoundrc, wavInfo } from './harness/meeting_audio.mjs';
import { pollUntil } from './harness/poll.mjs';

const TRANSCRIBE = '/api/meeting/transcribe';
const STEP = '/api/agent/step';

describe('meeting chunk transcription', { timeout: 300000 }, () => {
  let desktop, backend;
  const main = () => desktop.page('main');
  const invoke = (cmd, args) => main().invoke(cmd, args);
  const recorded = (name, label = 'main') =>
    desktop.page(label).exec((n) => window.__e2eMeeting.filter((e) => e.name === n).map((e) => e.payload), name);

  before(async () => {
    desktop = await startDesktop({ launch: false });
    const { home } = desktop.dirs;
    // The two sides speak at different times: me first, then them.
    const mic = await sideAudio(home, 'mic', [{ at: 0.5, say: 'we will ship the new release on friday' }], 40);
    const speakers = await sideAudio(home, 'speakers', [{ at: 6, say: 'the budget review moves to next tuesday' }], 40);
    writeAsoundrc(home, mic, speakers);
    await desktop.launchApp();
    backend = await startBackend(desktop, [
      ...signInReplies(),
      { method: 'POST', path: '/api/meeting/stt-token', status: 404, body: { error: 'no live' }, times: 0 },
      { method: 'POST', path: TRANSCRIBE, status: 200, body: { text: 'words from the fake service' }, times: 0 },
      ...fallbackReplies(),
    ]);
    await signIn(desktop);
    for (const label of ['main', 'copilot'])
      await desktop.page(label).exec(() => {
        window.__e2eMeeting = [];
        const record = (name) => (e) => window.__e2eMeeting.push({ name, payload: e.payload });
        const names = ['meeting-transcript', 'meeting-status', 'meeting-level', 'meeting-transcribing'];
        return Promise.all(names.map((n) => window.__TROVIK__.event.listen(n, record(n)))).then(() => null);
      });
  });
  after(async () => {
    await backend?.stop();
    await desktop?.stop();
  });

  it('sends voiced 16 kHz clips of each side to the backend and files them as me, then them', async () => {
    const { ok: status } = await invoke('meeting_start', { mode: 'meeting', captureMic: true, captureSystem: true, showBar: false });
    assert.equal(status.live, true);
    assert.equal(status.mic, true);
    assert.equal(status.system, true);
    const entries = await pollUntil(
      async () => {
        const got = await recorded('meeting-transcript');
        return got.some((e) => e.speaker === 'them') && got;
      },
      { timeout: 60000, what: 'an entry of the other side' },
    );
    assert.equal(entries[0].speaker, 'me');
    assert.ok(entries.every((e) => e.text === 'words from the fake service'));
    const firstThem = entries.findIndex((e) => e.speaker === 'them');
    assert.ok(entries.slice(firstThem).every((e) => e.speaker === 'them'), JSON.stringify(entries));

    const clips = (await backend.requests()).filter((r) => r.path === TRANSCRIBE);
    assert.ok(clips.length >= 2);
    for (const r of clips) {
      assert.equal(r.headers.authorization, 'Bearer s-1');
      const body = JSON.parse(r.body);
      assert.equal(body.mimeType, 'audio/wav');
      assert.equal(body.prompt, '');
      const wav = wavInfo(body.audio);
      assert.equal(wav.riff, 'RIFF');
      assert.deepEqual([wav.format, wav.channels, wav.rate, wav.bits], [1, 1, 16000, 16]);
      assert.equal(wav.bytes, 44 + wav.dataBytes);
      assert.ok(wav.peak > 10000, `a voiced clip raised to a usable level (${wav.peak})`);
    }
    const levels = await recorded('meeting-level');
    assert.ok(levels.some((l) => l.mic > 0.3), 'the microphone level rises while it speaks');
    assert.ok(levels.some((l) => l.system > 0.3), 'the other side level rises while it speaks');
    // Levels go to shown windows only: the hidden bar gets them once it shows.
    assert.deepEqual(await recorded('meeting-level', 'copilot'), []);
    assert.ok((await recorded('meeting-transcript', 'copilot')).length > 0, 'the hidden bar still gets the transcript');
    assert.deepEqual(await invoke('copilot_show'), { ok: null });
    await pollUntil(async () => (await recorded('meeting-level', 'copilot')).length > 0, { what: 'levels in the shown bar' });
    assert.deepEqual(await invoke('copilot_hide'), { ok: null });
    const transcribing = await recorded('meeting-transcribing');
    assert.equal(transcribing[0], true);
    await pollUntil(async () => (await recorded('meeting-transcribing')).at(-1) === false, { what: 'transcribing back to false' });
  });

  it('switches to the model fallback after a 404 for the rest of the meeting', async () => {
    await backend.script([
      ...signInReplies(),
      { method: 'POST', path: TRANSCRIBE, status: 404, body: { error: 'gone' }, times: 0 },
      { method: 'POST', path: STEP, status: 200, body: { parts: [{ text: 'THEM: from the model\nME: (silence)' }] }, times: 0 },
      ...fallbackReplies(),
    ]);
    await invoke('meeting_stop');
    await main().exec(() => ((window.__e2eMeeting.length = 0), null));
    // The files play from their start again for a new meeting.
    await invoke('meeting_start', { mode: 'meeting', captureMic: true, captureSystem: true, showBar: false });
    const step = await pollUntil(async () => (await backend.requests()).find((r) => r.path === STEP), {
      timeout: 60000,
      what: 'a model step with the clips',
    });
    const parts = JSON.parse(step.body).contents[0].parts;
    assert.ok(parts, step.body.slice(0, 300));
    assert.ok(parts.some((p) => p.inlineData?.mimeType === 'audio/wav'));
    await pollUntil(async () => (await recorded('meeting-transcript')).some((e) => e.text === 'from the model'), {
      timeout: 60000,
      what: 'the model line in the transcript',
    });
    const asked = (await backend.requests()).filter((r) => r.path === TRANSCRIBE).length;
    await pollUntil(async () => (await backend.requests()).filter((r) => r.path === STEP).length >= 2, {
      timeout: 60000,
      what: 'a second model step',
    });
    assert.equal((await backend.requests()).filter((r) => r.path === TRANSCRIBE).length, asked, 'no new backend clip');
    const { ok } = await invoke('meeting_stop');
    assert.equal(ok.live, false);
  });
});
