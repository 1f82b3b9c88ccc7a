// Live mode through the real app: the token request at the fake backend, and
// a fake realtime service that scripts the model and records what it got.
import { describe, it, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join, dirname } from 'node:path';
import { check } from './harness/processes.mjs';
import { appBinary } from './harness/desktop.mjs';
import { pollUntil } from './harness/poll.mjs';
import { startClient } from './harness/clients.mjs';
import {
  signInReplies, fallbackReplies, runAgent, startAgent, finishAgent, answerConfirm, useSignedInApp,
} from './harness/agent.mjs';
import { startRealtime, live, kindOf } from './harness/fake_realtime.mjs';

const TOKEN_PATH = '/api/agent/live-token';
const TOKEN = 'tok+en/with=';
const UNAVAILABLE =
  'Live mode is not available on Nolari Vantor yet (it needs the /api/agent/live-token update, and GEMINI_LIVE_ENABLED must not be 0). Run the task without Live mode.';
const inputLog = join(dirname(appBinary()), 'fakes/input-log');

describe('live mode', { timeout: 300000 }, () => {
  let desktop, backend, realtime;
  const tokenReply = (body, status = 200) => ({ method: 'POST', path: TOKEN_PATH, status, body, times: 0 });
  const script = (token = { token: TOKEN, wsUrl: realtime.url, model: 'live-model', system: 'Be quick.' }) =>
    backend.script([tokenReply(token), ...signInReplies(), ...fallbackReplies()]);
  const tokenRequests = async () => (await backend.requests()).filter((r) => r.path === TOKEN_PATH);
  const firstTokenRequest = () =>
    pollUntil(async () => (await tokenRequests())[0] ?? false, { what: 'the live token request' });
  const turns = (conn) => conn.received.filter((m) => m.clientContent).map((m) => m.clientContent.turns[0].parts[0].text);

  before(async () => {
    realtime = await startRealtime();
  });
  let played;
  useSignedInApp((d, b) => {
    desktop = d;
    backend = b;
  }, (d) => writeVoiceAsoundrc(d), { screen: '2560x1440x24', hideMain: true });

  // A tone as the microphone; what the speaker plays goes to a raw file.
  function writeVoiceAsoundrc(d) {
    const { home } = d.dirs;
    const mic = join(home, 'tone.raw');
    played = join(home, 'played.raw');
    writeFileSync(played, '');
    const pcm = (name, body) =>
      `pcm.${name} {\n  type plug\n  slave { pcm "${name}_file" format S16_LE rate 48000 channels 2 }\n}\n` +
      `pcm.${name}_file {\n  type file\n  slave.pcm "null"\n  format "raw"\n${body}}\n`;
    writeFileSync(
      join(home, '.asoundrc'),
      'pcm.!default {\n  type asym\n  capture.pcm "mic"\n  playback.pcm "speakers"\n}\n' +
        pcm('mic', `  file "/dev/null"\n  infile "${mic}"\n`) +
        pcm('speakers', `  file "${played}"\n`),
    );
    d.toneReady = check('sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', '-e', 'signed', '-t', 'raw', mic, 'synth', '60', 'sine', '440'], { timeout: 60000 });
  }
  after(() => realtime?.stop());
  beforeEach(() => realtime.reset());

  it('streams the screen, runs a click, and ends with task_done', async () => {
    const log = startClient(desktop, inputLog, ['Input log', '2500x1380']);
    try {
      await log.focused();
      await script();
      await startAgent(desktop, '/live open the test window');
      const request = await firstTokenRequest();
      const context = JSON.parse(request.body).promptContext;
      assert.deepEqual(Object.keys(context).sort(), ['environment', 'toolNames', 'voice']);
      assert.equal(context.voice, false);
      assert.equal(context.toolNames.at(-1), 'task_done');
      assert.ok(context.toolNames.includes('click') && !context.toolNames.includes('capture_screen'), context.toolNames);
      assert.match(context.environment, /^\[ENVIRONMENT\]\n/);
      assert.equal(request.headers.authorization, 'Bearer s-1');

      const conn = await realtime.connection(0);
      assert.equal(conn.url, '/live?access_token=tok%2Ben%2Fwith%3D');
      const task = await conn.next((m) => m.clientContent, 'the task turn');
      const [setup, frame] = conn.received;
      assert.equal(setup.setup.model, 'models/live-model');
      assert.deepEqual(setup.setup.systemInstruction, { parts: [{ text: 'Be quick.' }] });
      assert.deepEqual(setup.setup.sessionResumption, {});
      assert.equal(setup.setup.inputAudioTranscription, undefined);
      const decls = setup.setup.tools[0].functionDeclarations;
      assert.deepEqual(decls.map((d) => d.name), context.toolNames);
      assert.ok(decls.every((d) => d.behavior === 'BLOCKING'));
      assert.equal(frame.realtimeInput.video.mimeType, 'image/jpeg');
      assert.ok(frame.realtimeInput.video.data.startsWith('/9j/'), frame.realtimeInput.video.data.slice(0, 10));
      assert.equal(conn.received.indexOf(task), 2, JSON.stringify(conn.received.map(kindOf)));
      assert.equal(
        task.clientContent.turns[0].parts[0].text,
        '[TASK] open the test window\n\nThe screen is streaming to you now. Start right away; call task_done when it is finished.',
      );

      conn.seen = conn.received.length;
      conn.send(live.calls(['click', { x: 500, y: 500 }]));
      await answerConfirm(desktop, true);
      const response = await conn.next((m) => m.toolResponse, 'the click result');
      assert.deepEqual(response.toolResponse.functionResponses, [
        { id: 'call-1', name: 'click', response: { result: 'Clicked left at (1280, 720).' } },
      ]);
      const before = conn.received.slice(conn.seen, conn.received.indexOf(response)).map(kindOf);
      assert.equal(before.at(-1), 'frame', JSON.stringify(before));
      assert.deepEqual(log.of('button').map(({ button, x, y }) => [button, x, y]), [[1, 1280, 720]]);

      conn.send(live.calls(['task_done', { summary: 'Opened the test window.' }]));
      const run = await finishAgent(desktop);
      assert.equal(run.ok?.text, 'Opened the test window.', JSON.stringify(run));
      assert.deepEqual(run.progress[0], { source: 'main', kind: 'plan', message: 'Live: watching your screen' });
      assert.ok(run.progress.some((p) => p.kind === 'tool-result' && p.message === 'Clicked left at (1280, 720).'));
      const last = await conn.next((m) => m.toolResponse?.functionResponses[0].name === 'task_done', 'the task_done result');
      assert.deepEqual(last.toolResponse.functionResponses[0].response, { result: 'Session ending.' });
      await pollUntil(() => conn.closed, { what: 'the connection to close' });
      assert.equal(conn.closeCode, 1000, 'closed with a close frame');

      const ended = await pollUntil(async () => {
        for (const r of (await backend.requests()).filter((r) => r.path === '/api/analytics/collect'))
          for (const e of JSON.parse(r.body).events) if (e.name === 'agent_live_end') return e;
        return false;
      }, { what: 'the agent_live_end event', timeout: 30000 });
      assert.deepEqual(ended.params, { surface: 'main', voice: false, status: 'done' });
    } finally {
      await log.stop();
    }
  });

  it('resumes after goAway with the handle; a close of the resumed setup starts afresh with what was done', async () => {
    await script();
    await startAgent(desktop, '/live tidy up');
    const first = await realtime.connection(0);
    await first.next((m) => m.clientContent, 'the task turn');
    first.seen = first.received.length;
    first.send(live.handle('h-1'));
    first.send(live.calls(['wait', { seconds: 0 }]));
    await first.next((m) => m.toolResponse, 'the wait result');
    first.send(live.goAway());

    realtime.onConnect((conn) => conn.onSetup(() => conn.close(1011, 'handle expired')));
    const second = await realtime.connection(1);
    await pollUntil(() => second.received.length > 0, { what: 'the resumed setup' });
    assert.deepEqual(second.received[0].setup.sessionResumption, { handle: 'h-1' });
    realtime.onConnect((conn) => conn.onSetup(() => conn.send({ setupComplete: {} })));
    const third = await realtime.connection(2);
    const task = await third.next((m) => m.clientContent, 'the fresh task turn');
    assert.deepEqual(third.received[0].setup.sessionResumption, {});
    assert.match(turns(third)[0], /^\[TASK\] tidy up\n/);
    assert.match(
      turns(third)[0],
      /\n\n\[RECONNECTED\] The connection dropped and was restored\. Already done: \u2713 [^;]+\. Look at the screen and continue from there\.$/,
    );
    assert.ok(task);
    third.send(live.calls(['task_done', { summary: 'Tidied.', success: false }]));
    const run = await finishAgent(desktop);
    assert.equal(run.ok?.text, 'Could not finish: Tidied.');
    assert.equal(run.progress.filter((p) => p.message === 'Reconnecting the live session\u2026').length, 2);
  });

  it('a resumed connection sends no second task turn', async () => {
    await script();
    await startAgent(desktop, '/live keep going');
    const first = await realtime.connection(0);
    await first.next((m) => m.clientContent, 'the task turn');
    first.send(live.handle('h-2'));
    first.send(live.goAway());
    const second = await realtime.connection(1);
    await second.next((m) => m.realtimeInput?.video, 'a frame after the resumed setup');
    assert.deepEqual(second.received[0].setup.sessionResumption, { handle: 'h-2' });
    second.send(live.text('Done with it.'));
    second.send(live.calls(['task_done', { summary: 'Kept going.' }]));
    const run = await finishAgent(desktop);
    assert.equal(run.ok?.text, 'Kept going.');
    assert.deepEqual(turns(second), []);
  });

  it('passes on what the user types, and a cancel stops the session with what was done', async () => {
    await script();
    await startAgent(desktop, '/live sort the downloads');
    const conn = await realtime.connection(0);
    await conn.next((m) => m.clientContent, 'the task turn');
    conn.send(live.calls(['wait', { seconds: 0 }]));
    await conn.next((m) => m.toolResponse, 'the wait result');
    // The turn with the tool call ends; the next one asks.
    conn.send(live.turnComplete());
    conn.send(live.text('Which folder first?'));
    conn.send(live.turnComplete());
    await desktop.page('main').invoke('agent_steer', { source: 'main', text: 'the PDFs' });
    await pollUntil(() => turns(conn).includes('[USER UPDATE] the PDFs'), { what: 'the user update turn' });
    await desktop.page('main').invoke('agent_cancel', { source: 'main' });
    const run = await finishAgent(desktop);
    assert.match(
      run.err ?? '',
      /^Live session stopped\. 1 action\(s\) were taken; the last ones: \u2713 [^.]+\. Nolari last said: "Which folder first\?"$/,
      JSON.stringify(run),
    );
    assert.ok(run.progress.some((p) => p.message === 'Waiting for your answer - type it (or say it) and Nolari continues.'));
    assert.ok(run.progress.some((p) => p.message === 'You: the PDFs'));
    await pollUntil(async () => {
      for (const r of (await backend.requests()).filter((r) => r.path === '/api/analytics/collect'))
        for (const e of JSON.parse(r.body).events)
          if (e.name === 'agent_live_end' && e.params.status === 'stopped') return e;
      return false;
    }, { what: 'the stopped agent_live_end event', timeout: 30000 });
  });

  it('voice: the microphone goes out while the model is silent, and its voice is played', async () => {
    await desktop.toneReady;
    await script();
    await startAgent(desktop, '/live voice talk to me');
    const request = await firstTokenRequest();
    assert.equal(JSON.parse(request.body).promptContext.voice, true);
    const conn = await realtime.connection(0);
    assert.deepEqual((await conn.next((m) => m.setup, 'the setup')).setup.inputAudioTranscription, {});
    const isAudio = (m) => m.realtimeInput?.audio;
    const first = await conn.next(isAudio, 'microphone audio');
    assert.equal(first.realtimeInput.audio.mimeType, 'audio/pcm;rate=16000');
    assert.ok(Buffer.from(first.realtimeInput.audio.data, 'base64').length > 0);

    // One second of the model's voice: 24 kHz 16-bit samples of a loud tone.
    const voice = Buffer.alloc(24000 * 2);
    for (let i = 0; i < 24000; i++) voice.writeInt16LE(Math.round(16000 * Math.sin((2 * Math.PI * 600 * i) / 24000)), 2 * i);
    const sentAt = Date.now();
    conn.send({ serverContent: { modelTurn: { parts: [{ inlineData: { mimeType: 'audio/pcm;rate=24000', data: voice.toString('base64') } }] } } });
    await pollUntil(() => conn.receivedAt.some((t, i) => t > sentAt + 1800 && isAudio(conn.received[i])), {
      what: 'microphone audio after the voice played', timeout: 10000,
    });
    const during = conn.received.filter((m, i) => isAudio(m) && conn.receivedAt[i] > sentAt + 250 && conn.receivedAt[i] < sentAt + 1350);
    assert.equal(during.length, 0, 'microphone audio went out while the voice played');

    conn.send(live.calls(['task_done', { summary: 'Talked.' }]));
    const run = await finishAgent(desktop);
    assert.equal(run.ok?.text, 'Talked.', JSON.stringify(run));
    assert.deepEqual(run.progress[0], { source: 'main', kind: 'plan', message: 'Live: watching your screen and listening' });
    assert.ok(!run.progress.some((p) => /No voice output|Microphone unavailable/.test(p.message)), JSON.stringify(run.progress));
    // The played file (written out as the speaker closes): 48 kHz stereo,
    // about one second of the tone resampled.
    const loudFrames = () => {
      const raw = readFileSync(played);
      let loud = 0;
      for (let i = 0; i + 3 < raw.length; i += 4) if (Math.abs(raw.readInt16LE(i)) > 2000) loud++;
      return loud;
    };
    await pollUntil(() => loudFrames() > 48000 * 0.6, { what: 'the played voice in the file', timeout: 10000 });
    assert.ok(loudFrames() < 48000 * 1.1, `${loudFrames()} loud frames`);
  });

  it('nudges twice, then the third silent turn ends with the last words', async () => {
    await script();
    await startAgent(desktop, '/live look around');
    const conn = await realtime.connection(0);
    await conn.next((m) => m.clientContent, 'the task turn');
    const NUDGE =
      '[NOLARI] Continue with the next action now. If the task is already complete, check the latest frame and call task_done.';
    for (const [i, words] of ['I see a desktop.', 'Still looking.'].entries()) {
      conn.send(live.text(words));
      conn.send(live.turnComplete());
      await pollUntil(() => turns(conn).length === i + 2, { what: `nudge ${i + 1}` });
      assert.equal(turns(conn).at(-1), NUDGE);
    }
    conn.send(live.text('Nothing more to do here.'));
    conn.send(live.turnComplete());
    const run = await finishAgent(desktop);
    assert.equal(run.ok?.text, 'Nothing more to do here.');
    assert.ok(run.progress.some((p) => p.kind === 'thinking' && p.message === 'Still looking.'));
  });

  it('a refused setup is retried once without behavior; a second refusal ends the session', async () => {
    await script();
    realtime.onConnect((conn) => conn.onSetup(() => conn.close(1007, 'unknown field behavior')));
    const run = await runAgent(desktop, '/live open mail');
    assert.equal(run.err, '1007 unknown field behavior');
    assert.equal(realtime.connections.length, 2);
    const [one, two] = realtime.connections.map((c) => c.received[0].setup.tools[0].functionDeclarations);
    assert.ok(one.every((d) => d.behavior === 'BLOCKING'));
    assert.ok(two.every((d) => !('behavior' in d)));

    // A service that goes away without a close frame.
    realtime.reset();
    realtime.onConnect((conn) => conn.onSetup(() => conn.socket._socket.end()));
    assert.equal((await runAgent(desktop, '/live open mail')).err, 'closed during setup');
    assert.equal(realtime.connections.length, 2);
  });

  it('five drops end the session after growing waits', async () => {
    await script();
    realtime.onConnect((conn) => conn.onSetup(() => {
      conn.send({ setupComplete: {} });
      setTimeout(() => conn.socket._socket.end(), 300);
    }));
    const started = Date.now();
    const run = await runAgent(desktop, '/live hold on');
    assert.equal(run.err, 'The live connection kept dropping (connection closed).', JSON.stringify(run));
    assert.equal(realtime.connections.length, 5);
    assert.equal(run.progress.filter((p) => p.message === 'Reconnecting the live session\u2026').length, 4);
    assert.ok(Date.now() - started >= 4000, 'waited 400 + 800 + 1200 + 1600 ms');
    // The task went out once; each reconnect resumed without a handle and no second task turn.
    assert.equal(realtime.connections.reduce((n, c) => n + turns(c).length, 0), 1);
  });

  // It still talks, so the connection is not silent, but reads nothing:
  // long typed updates fill the socket until a send cannot finish.
  async function stallSends(conn) {
    conn.socket._socket.pause();
    let n = 0;
    const chatter = setInterval(() => conn.send(live.handle(`handle-${++n}`)), 500);
    for (let i = 0; i < 4; i++) await desktop.page('main').invoke('agent_steer', { source: 'main', text: `${i} `.repeat(1 << 20) });
    return () => {
      clearInterval(chatter);
      conn.socket._socket.resume();
    };
  }

  for (const [name, stop, expected] of [
    ['a send the service never takes ends the session with a send time-out', false, /live connection lost: send timed out/],
    ['Stop ends a session whose sends are stuck', true, /^Live session stopped\./],
  ]) {
    it(name, async () => {
      await script();
      await startAgent(desktop, '/live keep watching');
      const conn = await realtime.connection(0);
      await conn.next((m) => m.clientContent, 'the task turn');
      const release = await stallSends(conn);
      try {
        if (stop) await desktop.page('main').invoke('agent_cancel', { source: 'main' });
        const run = await finishAgent(desktop, 'main', { timeout: 60000 });
        assert.match(run.err ?? '', expected, JSON.stringify(run).slice(0, 2000));
        assert.equal(realtime.connections.length, 1, 'not retried');
      } finally {
        release();
      }
    });
  }

  it('a service that accepts the connection but never upgrades it times out within the connect deadline', async () => {
    const held = [];
    const silent = createServer((socket) => held.push(socket));
    await new Promise((resolve) => silent.listen(0, '127.0.0.1', resolve));
    try {
      await script({ token: TOKEN, wsUrl: `ws://127.0.0.1:${silent.address().port}/live`, model: 'live-model', system: '' });
      const run = await runAgent(desktop, '/live open mail');
      assert.equal(run.err, 'Could not open the live session (timed out).', JSON.stringify(run));
      assert.ok(held.length >= 1, 'the connection was accepted');
    } finally {
      for (const socket of held) socket.destroy();
      silent.close();
    }
  });

  it('an unavailable live service, a plain ws address and a bare prefix', async () => {
    for (const reply of [tokenReply({ error: 'nope' }, 404), tokenReply({ error: 'off' }, 503), tokenReply({ token: '', wsUrl: realtime.url }),
      tokenReply({ token: TOKEN, wsUrl: 'ws://example.com/live' })]) {
      await backend.script([reply, ...signInReplies(), ...fallbackReplies()]);
      const run = await runAgent(desktop, '/live open mail');
      assert.equal(run.err, UNAVAILABLE, JSON.stringify(reply));
    }
    await backend.script([tokenReply({ token: TOKEN, wsUrl: 'ws://127.0.0.1:1/live' }), ...signInReplies(), ...fallbackReplies()]);
    const refused = await runAgent(desktop, '/live open mail');
    assert.match(refused.err ?? '', /^Could not open the live session: ./, JSON.stringify(refused));
    assert.ok(!refused.err.includes('tok'), refused.err);
    await backend.script([tokenReply({ error: 'Quota used up' }, 429), ...signInReplies(), ...fallbackReplies()]);
    assert.equal((await runAgent(desktop, '/live open mail')).err, 'Live session token failed (429): Quota used up');
    assert.equal(realtime.connections.length, 0);
    await backend.reset();
    for (const task of ['/live', '  /LIVE voice  '])
      assert.equal(
        (await runAgent(desktop, task)).err,
        'Say what Nolari should do live, e.g. /live open my inbox and archive the newsletters.',
      );
    assert.deepEqual(await tokenRequests(), []);
  });
});
