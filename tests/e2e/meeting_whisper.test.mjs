// The chunk path with a hosted Whisper key: multipart uploads to the fake
// Whisper service, the glossary prompt from the profile, and a 429 that
// stretches the cuts to 8 s while the service is still asked.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { signIn, signInReplies, fallbackReplies } from './harness/agent.mjs';
import { sideAudio, writeAsoundrc, wavInfo } from './harness/meeting_audio.mjs';
import { pollUntil } from './harness/poll.mjs';
import { startWhisper } from '../fakes/whisper/whisper.mjs';

const KEY = 'gsk-test-key-4711';
const EMPTY_PROFILE = { about: '', projects: '', session_context: '', style: '', sources: [], research: '', skip_context: false };

// Continuous speech on the microphone, one line of the other side early on.
const sentences = Array.from({ length: 14 }, (_, i) => ({ at: 0.5 + i * 4, say: `this is sentence number ${i + 1} of the long update` }));

describe('meeting chunks through hosted Whisper', { timeout: 360000 }, () => {
  let desktop, backend, whisper;
  const main = () => desktop.page('main');
  const invoke = (cmd, args) => main().invoke(cmd, args);
  const clips = () => whisper.requests().filter((r) => r.url === '/openai/v1/audio/transcriptions');
  const start = () => invoke('meeting_start', { mode: 'meeting', captureMic: true, captureSystem: true, showBar: false });

  before(async () => {
    desktop = await startDesktop({ launch: false });
    const { home } = desktop.dirs;
    writeAsoundrc(home, await sideAudio(home, 'mic', sentences, 60), await sideAudio(home, 'speakers', [{ at: 2, say: 'we can hear you fine' }], 60));
    desktop.env.TROVIK_GROQ_API_KEY = KEY;
    whisper = await startWhisper([{ status: 200, body: { text: 'heard by whisper' }, times: 0 }]);
    await desktop.launchApp();
    backend = await startBackend(desktop, [
      ...signInReplies(),
      { method: 'POST', path: '/api/meeting/stt-token', status: 404, body: { error: 'no live' }, times: 0 },
      ...fallbackReplies(),
    ]);
    await signIn(desktop);
  });
  after(async () => {
    await backend?.stop();
    await whisper?.stop();
    await desktop?.stop();
  });

  it('uploads each side as chunk.wav with the key, the model fields and no prompt without a glossary', async () => {
    await invoke('meeting_set_profile', { profile: EMPTY_PROFILE });
    await start();
    const entries = await pollUntil(
      async () => {
        const { ok } = await invoke('meeting_transcript');
        return ok.some((e) => e.speaker === 'them') && ok.some((e) => e.speaker === 'me') && ok;
      },
      { timeout: 60000, what: 'lines of both sides' },
    );
    assert.ok(entries.every((e) => e.text === 'heard by whisper'));
    await invoke('meeting_stop');
    const sent = clips();
    assert.ok(sent.length >= 2);
    for (const r of sent) {
      assert.equal(r.headers.authorization, `Bearer ${KEY}`);
      assert.match(r.headers['content-type'], /^multipart\/form-data; boundary=/);
      assert.equal(r.error, undefined);
      assert.deepEqual(r.fields, { model: 'whisper-large-v3', response_format: 'json', temperature: '0' });
      assert.equal(r.files.length, 1);
      const [file] = r.files;
      assert.deepEqual([file.name, file.filename, file.mimeType], ['file', 'chunk.wav', 'audio/wav']);
      const wav = wavInfo(file.data.toString('base64'));
      assert.deepEqual([wav.riff, wav.format, wav.channels, wav.rate, wav.bits], ['RIFF', 1, 1, 16000, 16]);
      assert.equal(wav.bytes, 44 + wav.dataBytes);
      assert.equal(wav.dataBytes % 2, 0);
      assert.ok(wav.peak > 10000, `a voiced clip (${wav.peak})`);
    }
    assert.equal((await backend.requests()).filter((r) => r.path === '/api/meeting/transcribe').length, 0, 'the backend is not asked');
  });

  it('sends the glossary as the prompt, and a 429 stretches the cuts to 8 s while Whisper is still asked', async () => {
    await invoke('meeting_set_profile', { profile: { ...EMPTY_PROFILE, projects: 'I lead the DataBridge migration.' } });
    whisper.script([
      { status: 200, body: { text: 'before the limit' }, times: 2 },
      { status: 429, body: { error: { message: 'rate limited' } }, times: 1 },
      { status: 200, body: { text: 'after the limit' }, times: 0 },
    ]);
    const from = clips().length;
    await start();
    // Two clips, then the 429, then at least three more.
    const limited = await pollUntil(
      async () => {
        const mine = clips().slice(from);
        return mine.length >= 6 && mine;
      },
      { timeout: 120000, what: 'clips after the 429' },
    );
    await invoke('meeting_stop');
    assert.ok(limited.every((r) => r.fields.prompt === 'Glossary: DataBridge.'), JSON.stringify(limited.map((r) => r.fields.prompt)));
    // The clips of one cut arrive together: compare the times of distinct cuts.
    const cutsOf = (list) => list.reduce((cuts, r) => (cuts.length && r.at - cuts.at(-1) < 1000 ? cuts : [...cuts, r.at]), []);
    const gapsOf = (cuts) => cuts.slice(1).map((t, i) => t - cuts[i]);
    const limitedAt = limited[2].at;
    const afterGaps = gapsOf(cutsOf(limited.filter((r) => r.at >= limitedAt - 500)));
    assert.ok(afterGaps.length >= 1 && afterGaps.every((g) => g >= 7500), `cuts at least 8 s apart after the 429: ${afterGaps}`);
    const beforeGaps = gapsOf(cutsOf(clips().slice(0, from)));
    assert.ok(beforeGaps.some((g) => g < 7000), `shorter cuts without a limit: ${beforeGaps}`);
  });
});
