// Whisper and the model fallback both failing for a whole call whose
// sentences have long pauses between them: the silent steps between the
// sentences must not hide the outage.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { signIn, signInReplies, fallbackReplies } from './harness/agent.mjs';
import { sideAudio, writeAsoundrc } from './harness/meeting_audio.mjs';
import { pollUntil } from './harness/poll.mjs';
import { startWhisper } from '../fakes/whisper/whisper.mjs';

const sentences = [0.5, 9, 18, 27, 36].map((at, i) => ({ at, say: `this is sentence number ${i + 1}` }));

describe('a transcription outage', { timeout: 240000 }, () => {
  let desktop, backend, whisper;
  const main = () => desktop.page('main');

  before(async () => {
    desktop = await startDesktop({ launch: false });
    const { home } = desktop.dirs;
    writeAsoundrc(home, await sideAudio(home, 'mic', sentences, 60), await sideAudio(home, 'speakers', [], 60));
    desktop.env.TROVIK_GROQ_API_KEY = 'gsk-outage';
    whisper = await startWhisper([{ status: 500, body: { error: { message: 'whisper is down' } }, times: 0 }]);
    await desktop.launchApp();
    backend = await startBackend(desktop, [
      ...signInReplies(),
      { method: 'POST', path: '/api/meeting/stt-token', status: 404, body: { error: 'no live' }, times: 0 },
      { method: 'POST', path: '/api/agent/step', status: 500, body: { error: 'the model is down' }, times: 0 },
      ...fallbackReplies(),
    ]);
    await signIn(desktop);
    await main().exec(() => {
      window.__statuses = [];
      return window.__TROVIK__.event.listen('meeting-status', (e) => window.__statuses.push(e.payload)).then(() => null);
    });
  });
  after(async () => {
    await backend?.stop();
    await whisper?.stop();
    await desktop?.stop();
  });

  it('warns that transcription is failing once two sentences in a row have failed', async () => {
    await main().invoke('meeting_start', { mode: 'meeting', captureMic: true, captureSystem: true, showBar: false });
    const warnings = () => main().exec(() => window.__statuses.map((s) => s.warning).filter(Boolean));
    const failing = await pollUntil(async () => (await warnings()).find((w) => w.startsWith('Transcription is failing: ')), {
      timeout: 90000,
      what: 'the failing warning',
    });
    assert.ok(whisper.requests().length >= 2, 'the clips went to Whisper first');
    assert.ok(failing.length > 'Transcription is failing: '.length, failing);
    await main().invoke('meeting_stop');
  });
});
