// Live transcription over TLS against the fake streaming service: the
// address, token and interleaved two-channel audio it receives, its interim
// and final results as partial bubbles and lines in the meeting view, the
// stop drain, and three dropped connections falling back to the chunk path.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { signInReplies, fallbackReplies } from './harness/agent.mjs';
import { sideAudio, writeAsoundrc } from './harness/meeting_audio.mjs';
import { storeSignIn, storedSignInReplies, signedInShell, clickButton, meetingView, screenshot } from './harness/meeting_ui.mjs';
import { pollUntil } from './harness/poll.mjs';
import { startStt, results } from '../fakes/stt/stt.mjs';
import { startWhisper } from '../fakes/whisper/whisper.mjs';

const PROFILE = { about: '', projects: 'I run the DataBridge rollout.', session_context: '', style: '', sources: [], research: '', skip_context: false };

// The first sample frame (of 16-bit interleaved stereo) where a channel gets loud.
function firstLoud(frames, channel) {
  let sample = 0;
  for (const f of frames) {
    for (let i = channel * 2; i + 1 < f.data.length; i += 4, sample++) if (Math.abs(f.data.readInt16LE(i)) > 3000) return sample;
  }
  return -1;
}

describe('live transcription', { timeout: 420000 }, () => {
  let desktop, backend, stt, whisper;
  const main = () => desktop.page('main');
  const invoke = (cmd, args) => main().invoke(cmd, args);
  const until = (pick, what, timeout = 30000) => {
    let last;
    return pollUntil(
      async () => {
        last = await meetingView(main());
        return pick(last);
      },
      { timeout, what: `${what}; last seen ${JSON.stringify(last)?.slice(0, 1200)}` },
    );
  };

  before(async () => {
    desktop = await startDesktop({ launch: false });
    const { home } = desktop.dirs;
    const mic = await sideAudio(home, 'mic', [{ at: 0.5, say: 'good morning everyone' }], 90);
    const speakers = await sideAudio(home, 'speakers', [{ at: 5, say: 'thanks for joining the call today' }], 90);
    writeAsoundrc(home, mic, speakers);
    desktop.env.TROVIK_GROQ_API_KEY = 'gsk-live-test';
    stt = await startStt();
    whisper = await startWhisper([{ status: 200, body: { text: 'from the chunk path' }, times: 0 }]);
    storeSignIn(desktop);
    backend = await startBackend(desktop, [
      ...storedSignInReplies(),
      ...signInReplies(),
      { method: 'POST', path: '/api/meeting/stt-token', status: 200, body: { token: 'stt-token-1', model: 'nova-3' }, times: 0 },
      ...fallbackReplies(),
    ]);
    await desktop.launchApp();
    await signedInShell(desktop);
    await invoke('meeting_set_profile', { profile: PROFILE });
    await main().exec(() => {
      window.__partials = [];
      return window.__TROVIK__.event.listen('meeting-transcript-partial', (e) => window.__partials.push(e.payload)).then(() => null);
    });
  });
  after(async () => {
    await backend?.stop();
    await stt?.stop();
    await whisper?.stop();
    await desktop?.stop();
  });

  it('streams both sides to the service and shows its interim words, then the final line', async () => {
    await clickButton(main(), 'Nolari Navari');
    await until((v) => v.startScreen, 'the start screen');
    await clickButton(main(), 'Start listening');
    const conn = await pollUntil(() => stt.current(), { timeout: 30000, what: 'a connection to the streaming service' });
    const url = new URL(conn.url, 'wss://127.0.0.1');
    assert.equal(url.pathname, '/v1/listen');
    const q = Object.fromEntries(url.searchParams);
    assert.equal(q.channels, '2');
    assert.equal(q.multichannel, 'true');
    assert.equal(q.model, 'nova-3');
    assert.equal(q.encoding, 'linear16');
    assert.equal(q.sample_rate, '16000');
    assert.deepEqual(url.searchParams.getAll('keyterm'), ['DataBridge']);
    assert.equal(conn.headers.authorization, 'Bearer stt-token-1');
    await until((v) => v.clock !== null, 'live');

    await pollUntil(() => firstLoud(conn.frames, 1) >= 0, { timeout: 40000, what: 'the other side loud on channel 1' });
    const me = firstLoud(conn.frames, 0);
    const them = firstLoud(conn.frames, 1);
    assert.ok(me >= 0 && me < them, `the microphone (${me}) speaks before the other side (${them})`);
    assert.ok(them - me > 16000 * 3, 'about 4.5 s apart at 16 kHz');
    assert.ok(conn.frames.every((f) => f.data.length % 4 === 0), 'whole stereo frames of 16-bit samples');

    stt.send(results(1, 'thanks for', {}));
    const partial = await until((v) => v.partials.length === 1 && v.partials[0], 'the partial bubble');
    assert.deepEqual(partial, { speaker: 'them', text: 'thanks for' });
    stt.send(results(1, 'thanks for joining', { isFinal: true }));
    await until((v) => v.partials[0]?.text === 'thanks for joining', 'the partial growing with the final piece');
    await screenshot(desktop, 'main', 'view-partial');
    stt.send(results(1, 'the call today.', { isFinal: true, speechFinal: true }));
    const final = await until((v) => v.partials.length === 0 && v.segments.some((s) => s.speaker === 'them') && v, 'the final line');
    assert.deepEqual(
      final.segments.map((s) => [s.speaker, s.text]),
      [['them', 'thanks for joining the call today.']],
    );
    const partials = await main().exec(() => window.__partials);
    assert.deepEqual(partials.at(-1), { speaker: 'them', text: '' });
    const { ok: status } = await invoke('meeting_status');
    assert.equal(status.streaming, true);
  });

  it('at a stop sends the last audio and CloseStream, and finals within 1.5 s reach the transcript and the file', async () => {
    const conn = stt.current();
    stt.send(results(0, 'good morning', { isFinal: true }));
    await clickButton(main(), 'Pause');
    await pollUntil(() => conn.closeStreamAt, { timeout: 20000, what: 'CloseStream' });
    stt.send(results(0, 'everyone.', { isFinal: true }));
    await until((v) => v.clock === null, 'paused');
    const { ok: entries } = await invoke('meeting_transcript');
    assert.deepEqual(entries.map((e) => [e.speaker, e.text]), [['them', 'thanks for joining the call today.'], ['me', 'good morning everyone.']]);
    const folder = join(desktop.dirs.config, 'trovik', 'sessions');
    const texts = entries.map((e) => e.text);
    // The file can land a moment after the paused status reaches the page.
    await pollUntil(
      () => {
        const file = readdirSync(folder).find((n) => n.endsWith('.json'));
        const saved = file && JSON.parse(readFileSync(join(folder, file), 'utf8'));
        return JSON.stringify(saved?.transcript.map((e) => e.text)) === JSON.stringify(texts);
      },
      { timeout: 5000, what: 'both finals in the session file' },
    );
    assert.ok(conn.frames.at(-1).at <= conn.closeStreamAt);
  });

  it('after three dropped connections warns once and sends clips to Whisper', async () => {
    stt.dropNext(3);
    const before = stt.connections().length;
    await main().exec(() => {
      window.__statuses = [];
      return window.__TROVIK__.event.listen('meeting-status', (e) => window.__statuses.push(e.payload)).then(() => null);
    });
    await clickButton(main(), 'New session');
    await pollUntil(() => whisper.requests().length > 0, { timeout: 90000, what: 'a clip at the fake Whisper' });
    assert.equal(stt.connections().length - before, 3);
    const warnings = (await main().exec(() => window.__statuses)).map((s) => s.warning).filter(Boolean);
    assert.equal(new Set(warnings).size, 1, JSON.stringify(warnings));
    const banner = await until((v) => v.banner, 'the warning in the banner');
    assert.equal(banner, warnings[0]);
    const { ok } = await invoke('meeting_status');
    assert.equal(ok.streaming, false);
    await clickButton(main(), 'Pause');
  });

  it('two quick starts open one stream, a clear keeps its lines, a dead service is left after 15 s and Stop closes everything', async () => {
    const before = stt.connections().length;
    const start = () => invoke('meeting_start', { mode: 'meeting', captureMic: true, captureSystem: true, showBar: false });
    const [first, second] = await Promise.all([start(), start()]);
    assert.ok(first.ok && second.ok, JSON.stringify([first, second]));
    const conn = await pollUntil(() => stt.connections().length > before && stt.current(), { timeout: 30000, what: 'the stream' });
    await pollUntil(async () => (await invoke('meeting_status')).ok.streaming, { what: 'streaming' });

    await invoke('meeting_clear');
    stt.send(results(1, 'said after the clear.', { isFinal: true, speechFinal: true }));
    await pollUntil(async () => (await invoke('meeting_transcript')).ok.some((e) => e.text === 'said after the clear.'), {
      what: 'the line after the clear',
    });

    await pollUntil(() => conn.pings >= 1, { timeout: 20000, what: 'a ping from the client' });
    stt.freeze(conn);
    await pollUntil(() => stt.current() !== conn && stt.current(), { timeout: 45000, what: 'a new stream after the silence' });
    stt.thaw(conn);

    await invoke('meeting_stop');
    await pollUntil(() => stt.connections().slice(before).every((c) => c.closed), {
      timeout: 30000,
      what: `every stream closed after Stop: ${stt.connections().slice(before).map((c) => c.closed)}`,
    });
    assert.equal(stt.connections().length - before, 2, 'one stream and its replacement, none for the second start');
  });
});
