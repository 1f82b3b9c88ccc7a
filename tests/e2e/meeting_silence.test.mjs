// A microphone that delivers only silence: after 20 s the meeting warns once,
// naming the device and this desktop's sound settings.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop } from './harness/desktop.mjs';
import { sideAudio, writeAsoundrc } from './harness/meeting_audio.mjs';
import { pollUntil } from './harness/poll.mjs';

describe('silent microphone', { timeout: 240000 }, () => {
  let desktop;
  const main = () => desktop.page('main');

  before(async () => {
    desktop = await startDesktop({ launch: false });
    const { home } = desktop.dirs;
    const silence = await sideAudio(home, 'silence', [], 60);
    writeAsoundrc(home, silence, silence);
    await desktop.launchApp();
    await main().exec(() => {
      window.__e2eStatus = [];
      return window.__TROVIK__.event.listen('meeting-status', (e) => window.__e2eStatus.push(e.payload)).then(() => null);
    });
  });
  after(() => desktop?.stop());

  it('warns once after 20 s', async () => {
    const started = Date.now();
    const { ok } = await main().invoke('meeting_start', { mode: 'meeting', captureMic: true, captureSystem: false, showBar: false });
    assert.equal(ok.mic, true);
    const warnings = () => main().exec(() => window.__e2eStatus.map((s) => s.warning).filter(Boolean));
    const [warning] = await pollUntil(async () => (await warnings()).length > 0 && warnings(), {
      timeout: 60000,
      what: 'the silent-microphone warning',
    });
    assert.ok(Date.now() - started >= 20000);
    assert.ok(
      warning.startsWith('Your microphone ("default") is almost silent - it may be muted or the wrong input. '),
      warning,
    );
    assert.match(warning, /sound settings/);
    await new Promise((r) => setTimeout(r, 3000));
    assert.equal((await warnings()).length, 1);
    await main().invoke('meeting_stop');
  });
});
