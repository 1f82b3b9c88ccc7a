// "My AI model" through the real app: its settings, the start on the
// notebook service followed through the progress topic, stop, status, test,
// the streamed chat, the main chat and agent runs on the own model, against
// fakes of the notebook service, the topic and the model server (HTTPS).
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { signInReplies, fallbackReplies, signIn, runAgent } from './harness/agent.mjs';
import { startOwnModelFakes } from './harness/own_model_fakes.mjs';
import { pollUntil } from './harness/poll.mjs';

const KEY = 'ab'.repeat(32);
const NOTE = "RUNNING ON THE USER'S OWN MODEL: you are a text-only model.";
const delta = (d) => ({ data: { choices: [{ delta: d }] } });

describe('my AI model', { timeout: 900000 }, () => {
  let desktop, backend, fakes, server, elsewhere;
  const main = () => desktop.page('main');
  const invoke = (cmd, args = {}) => main().invoke(cmd, args);
  const settingsFile = () => join(desktop.dirs.config, 'trovik', 'kaggle_model.json');
  const settings = () => JSON.parse(readFileSync(settingsFile(), 'utf8'));
  const snapshot = async () => (await invoke('research_status')).ok;

  // The kernel's messages for a start that ends ready on `server`.
  const readyKernel = (extra = []) => [
    { text: 'LOG: kernel started; 1 GPU(s), 15 GB VRAM (Tesla T4)' },
    { text: 'LOG: model hf.co/x/y:Q4, context 16384' },
    ...extra,
    { announce: server.url, sign: 'good' },
  ];

  async function startUntil(state) {
    const reply = await invoke('research_start');
    assert.ok(reply.ok, JSON.stringify(reply));
    return pollUntil(async () => {
      const s = await snapshot();
      return s.state === state ? s : null;
    }, { what: `the start to reach ${state}`, timeout: 200000 });
  }

  async function recordDeltas() {
    await main().exec(() => {
      if (window.__deltas) return null;
      window.__deltas = [];
      return window.__TROVIK__.event.listen('research-delta', (m) => window.__deltas.push(m.payload)).then(() => null);
    });
    return main().exec(() => { window.__deltas = []; return null; });
  }
  const deltas = () => main().exec(() => window.__deltas);

  // Starts a call in the page and returns at once (the driver runs one page
  // script at a time); the returned function waits for its answer.
  async function startInPage(cmd, args) {
    const key = `__call${Math.random().toString(36).slice(2)}`;
    await main().exec((k, c, a) => {
      window[k] = window.__TROVIK__.core.invoke(c, a).then((ok) => ({ ok: ok ?? null }), (err) => ({ err }));
      return null;
    }, key, cmd, args);
    return () => main().exec((k) => window[k], key);
  }

  before(async () => {
    desktop = await startDesktop({ launch: false });
    backend = await startBackend(desktop, [...signInReplies(), ...fallbackReplies()]);
    fakes = await startOwnModelFakes(desktop);
    server = await fakes.modelServer(47912);
    elsewhere = await fakes.modelServer(47913);
    await server.script({ key: KEY });
    await elsewhere.script({ key: KEY });
    mkdirSync(join(desktop.dirs.config, 'trovik'), { recursive: true, mode: 0o700 });
    writeFileSync(join(desktop.dirs.config, 'trovik', 'kaggle_model.json'),
      JSON.stringify({ kaggle_token: 'kt-secret-1234', access_key: KEY }));
    await desktop.launchApp();
    await signIn(desktop);
  });
  after(async () => {
    await desktop?.stop();
    await backend?.stop();
    await fakes?.stop();
  });

  it('settings are checked, saved whole and shown without tokens', async () => {
    const cases = [
      [{ kaggle_username: 'a.b' }, 'The Kaggle username can only contain letters, digits, - and _ (it is the name in your profile URL).'],
      [{ kernel_slug: 'a_b_c' }, 'The kernel name must be 3-50 characters: lowercase letters, digits and dashes.'],
      [{ preset: 'Quality' }, 'Unknown model preset.'],
      [{ chat_model: 'gpt' }, 'Unknown model choice.'],
      [{ temperature: 1e300 }, 'Temperature must be a number.'],
      [{ idle_minutes: 'x' }, null],
    ];
    for (const [update, error] of cases) {
      const reply = await invoke('research_config_set', { update });
      assert.ok(reply.err, JSON.stringify(update));
      if (error) assert.equal(reply.err, error);
    }
    // The third check fails: the first two fields are not saved either.
    const failed = await invoke('research_config_set', { update: { kaggle_username: 'ada', kaggle_token: 'x', hf_token: 'bad token' } });
    assert.equal(failed.err, 'That does not look like a Hugging Face token (letters, digits, - _ . only).');
    assert.equal((await invoke('research_config_get')).ok.kaggle_username, '');

    const ok = await invoke('research_config_set', { update: { temperature: 2, top_p: 0.7, system_prompt: null, idle_minutes: 1000 } });
    assert.ok(ok.ok, JSON.stringify(ok));
    assert.equal(ok.ok.idle_minutes, 240);
    assert.equal(ok.ok.kaggle_token_hint, '…1234');
    assert.ok(!JSON.stringify(ok.ok).includes('kt-secret'));
    assert.equal(statSync(settingsFile()).mode & 0o777, 0o600);
    const text = readFileSync(settingsFile(), 'utf8');
    assert.match(text, /"temperature": 2\.0,\n  "top_p": 0\.7,/);
    assert.deepEqual(Object.keys(JSON.parse(text)), ['kaggle_username', 'kaggle_token', 'hf_token', 'kernel_slug', 'preset',
      'idle_minutes', 'max_minutes', 'auto_start', 'thinking', 'chat_model', 'enabled', 'agent_tool', 'temperature',
      'top_p', 'max_answer_tokens', 'system_prompt', 'context_tokens', 'access_key', 'last_url', 'server_ctx']);
    assert.equal(settings().access_key, KEY);
  });

  it('malformed settings changes and chat messages are refused, naming the key and what was wrong', async () => {
    const config = (why) => `invalid args \`update\` for command \`research_config_set\`: ${why}`;
    const chat = (why) => `invalid args \`messages\` for command \`research_chat\`: ${why}`;
    const cases = [
      ['research_config_set', { update: [1] }, config('invalid type: sequence, expected struct ConfigUpdate')],
      ['research_config_set', { update: { idle_minutes: 'x' } }, config('invalid type: string "x", expected u32')],
      ['research_config_set', { update: { thinking: 1 } }, config('invalid type: integer `1`, expected a boolean')],
      ['research_chat', { id: 'm', messages: 'hi' }, chat('invalid type: string "hi", expected a sequence')],
      ['research_chat', { id: 'm', messages: [5] }, chat('invalid type: integer `5`, expected struct ChatMsg')],
      ['research_chat', { id: 'm', messages: [{ role: 'user' }] }, chat('missing field `content`')],
      ['research_chat', { id: 'm', messages: [{ content: 'x' }] }, chat('missing field `role`')],
      ['research_chat', { id: 'm', messages: [{ role: 'user', content: 3 }] }, chat('invalid type: integer `3`, expected a string')],
    ];
    for (const [command, args, err] of cases) assert.deepEqual(await invoke(command, args), { err }, JSON.stringify(args));
  });

  it('a start pushes the filled script, takes only the signed address and saves it', async () => {
    await fakes.notebook.script({
      kernel: readyKernel([
        { text: 'LOG: WARN apt zstd (exit 100): E: no zstd' },
        { announce: server.url, sign: 'none' },
        { announce: server.url, sign: 'other-key' },
        { announce: elsewhere.url.replace('127.0.0.1', 'localhost'), sign: 'good' },
        { wait: 0.5 },
      ]),
    });
    await server.script({ key: KEY });
    const reply = await invoke('research_start');
    assert.equal(reply.ok.state, 'starting');
    assert.equal(reply.ok.message, 'Starting your model on Kaggle…');
    // An edit saved while the start runs survives its final save.
    assert.ok((await invoke('research_config_set', { update: { system_prompt: 'kept' } })).ok);
    const ready = await pollUntil(async () => {
      const s = await snapshot();
      return s.state !== 'starting' ? s : null;
    }, { what: 'the start to end', timeout: 120000 });
    assert.equal(ready.state, 'ready', JSON.stringify(ready));
    assert.equal(ready.message, 'Ready');
    assert.equal(ready.model, 'research:latest');
    assert.equal(ready.configured, true);
    const ignored = "Ignored a server address that did not carry this start's signature.";
    assert.deepEqual(ready.log, [
      'Checking whether your server is already running…',
      'Pushing the server to Kaggle…',
      'Started ada/nolari-research-model on a Kaggle GPU. First start takes about 8-10 minutes (model download).',
      'kernel started; 1 GPU(s), 15 GB VRAM (Tesla T4)',
      'model hf.co/x/y:Q4, context 16384',
      'WARN apt zstd (exit 100): E: no zstd',
      ignored, ignored, ignored,
      'Server is up - checking the connection…',
      'Ready.',
    ]);
    const saved = settings();
    assert.equal(saved.last_url, server.url);
    assert.equal(saved.server_ctx, 16384);
    assert.equal(saved.system_prompt, 'kept');
    assert.equal(saved.kaggle_username, 'ada');
    assert.deepEqual(await elsewhere.requests(), [], 'the address outside the tunnel domain got nothing');

    const requests = await fakes.notebook.requests();
    assert.deepEqual(requests.map((r) => r.target), ['/api/v1/kernels/list?group=profile&pageSize=5', '/api/v1/kernels/push']);
    assert.ok(requests.every((r) => r.authorization === 'Bearer kt-secret-1234' && r.user_agent === 'nolari-desktop'));
    const push = JSON.parse(requests[1].body);
    const { text, ...rest } = push;
    assert.deepEqual(rest, {
      slug: 'ada/nolari-research-model', newTitle: 'nolari-research-model', language: 'python', kernelType: 'script',
      isPrivate: true, enableGpu: true, enableInternet: true, datasetDataSources: [], competitionDataSources: [],
      kernelDataSources: [], modelDataSources: [], categoryIds: [], machineShape: 'NvidiaTeslaT4',
    });
    assert.match(text, /^API_KEY = "abab/m);
    assert.match(text, /^TOPIC = "nrm-[0-9a-f]{32}"$/m);
    assert.match(text, /^IDLE_MIN = int\(240\)$/m);
    assert.match(text, /^TOPIC_SERVICE = "http:\/\/127\.0\.0\.1:47911"$/m);
    assert.ok(!text.includes('__TOPIC__'));
  });

  it('a saved server that answers is not pushed again', async () => {
    await fakes.notebook.script({ kernel: [] });
    const s = await startUntil('ready');
    assert.deepEqual(s.log, ['Checking whether your server is already running…', 'It is already running - nothing to start.']);
    assert.deepEqual((await fakes.notebook.requests()).filter((r) => r.method === 'POST'), []);
  });

  it('a failed step ends the start; a stop during the follow loop cancels it', async () => {
    await server.script({ key: KEY, tags_status: 503 });
    await fakes.notebook.script({ kernel: [{ text: 'LOG: FAILED install ollama (exit 1): no space' }] });
    const failed = await startUntil('error');
    assert.equal(failed.message, 'FAILED install ollama (exit 1): no space');
    assert.equal(failed.log.at(-1), 'Failed: FAILED install ollama (exit 1): no space');

    await fakes.notebook.script({ kernel: [{ text: 'LOG: ABORT - tunnel not confirmed' }] });
    assert.equal((await startUntil('error')).message, 'ABORT - tunnel not confirmed');

    await fakes.notebook.script({ kernel: [] });
    assert.equal((await invoke('research_start')).ok.state, 'starting');
    // The start may see the cancel before the stop has finished asking the
    // server to stop; either way it ends as cancelled.
    const stopped = (await invoke('research_stop')).ok;
    assert.ok(stopped.state === 'off' || stopped.message === 'Start cancelled.', JSON.stringify(stopped));
    const cancelled = await pollUntil(async () => {
      const s = await snapshot();
      return s.state === 'off' ? null : s;
    }, { what: 'the cancelled start to end' });
    assert.equal(cancelled.message, 'Start cancelled.', JSON.stringify(cancelled));
    assert.equal(cancelled.state, 'error');
    assert.equal(settings().last_url, '', 'the stop forgot the saved server');
  });

  it('a stop while the start checks the announced server stops that server and saves nothing', async () => {
    // The announced server answers its first check only after the stop.
    await server.script({ key: KEY, tags_delay: 4 });
    await fakes.notebook.script({ kernel: readyKernel() });
    assert.equal((await invoke('research_start')).ok.state, 'starting');
    await pollUntil(async () => (await snapshot()).log.includes('Server is up - checking the connection…'), {
      what: 'the start to check the announced server', timeout: 120000,
    });
    const stoppedAt = Date.now() / 1000;
    assert.ok((await invoke('research_stop')).ok);
    const ended = await pollUntil(async () => {
      const s = await snapshot();
      return s.state === 'off' || s.state === 'starting' ? null : s;
    }, { what: 'the cancelled start to end', timeout: 30000 });
    assert.equal(ended.state, 'error', JSON.stringify(ended));
    assert.equal(ended.message, 'Start cancelled.');
    assert.equal(settings().last_url, '', 'the stopped server was not saved');
    const shutdowns = (await server.requests()).filter((r) => r.path === '/__shutdown' && r.at >= stoppedAt);
    assert.equal(shutdowns.length, 1, 'the start stopped the server it reached');
    await server.script({ key: KEY });
  });

  it('a start right after a stop replaces the cancelled one: one start goes on', async () => {
    await fakes.notebook.script({ kernel: [] });
    assert.equal((await invoke('research_start')).ok.state, 'starting');
    await pollUntil(async () => (await fakes.notebook.requests()).some((r) => r.target.endsWith('/kernels/push')), { what: 'the first push' });
    assert.ok((await invoke('research_stop')).ok);
    assert.equal((await invoke('research_start')).ok.state, 'starting');
    const topics = async () =>
      (await fakes.notebook.requests()).filter((r) => r.target.endsWith('/kernels/push')).map((r) => /^TOPIC = "([^"]+)"$/m.exec(JSON.parse(r.body).text)[1]);
    const [first, second] = await pollUntil(async () => ((await topics()).length === 2 ? topics() : null), { what: 'the second push' });
    // The replaced start ends at its next poll; the new one goes on polling its own topic.
    const pollsOf = async (topic) => (await fakes.topicRequests()).filter((r) => r.method === 'GET' && r.path.includes(topic)).length;
    await pollUntil(async () => (await pollsOf(second)) >= 3, { what: 'the new start to poll', timeout: 60000 });
    const firstPolls = await pollsOf(first);
    await pollUntil(async () => (await pollsOf(second)) >= 5, { what: 'more polls of the new start', timeout: 60000 });
    assert.equal(await pollsOf(first), firstPolls, 'the replaced start stopped polling');
    const s = await snapshot();
    assert.equal(s.state, 'starting', JSON.stringify(s));
    assert.ok(!s.log.includes('Failed: Start cancelled.'), 'the replaced start left the new one its state');
    assert.ok((await invoke('research_stop')).ok);
    await pollUntil(async () => ((await snapshot()).state === 'starting' ? null : true), { what: 'the second start to end' });
  });

  it('the 20th poll asks for the kernel status and a completed kernel ends the start', async () => {
    await fakes.notebook.script({ kernel: [], status: { status: 200, body: { status: 'COMPLETE', failureMessage: '' } } });
    const s = await startUntil('error');
    assert.equal(s.message, 'Kaggle ended the session before the model was ready (complete)');
    const statusCalls = (await fakes.notebook.requests()).filter((r) => r.target.includes('kernels/status'));
    assert.deepEqual(statusCalls.map((r) => r.target), ['/api/v1/kernels/status?userName=ada&kernelSlug=nolari-research-model']);
    const polls = (await fakes.topicRequests()).filter((r) => r.method === 'GET' && r.query === 'poll=1&since=all');
    assert.ok(polls.length >= 20, `${polls.length} polls`);
  });

  it('stop, status and test', async () => {
    await server.script({ key: KEY });
    for (const [shutdown, line] of [
      [200, 'Stop requested - the Kaggle session ends within a minute.'],
      [404, 'This server has no remote stop; it sleeps by itself after 240 idle minutes.'],
      ['none', 'The server was already unreachable.'],
    ]) {
      await fakes.notebook.script({ kernel: readyKernel() });
      await startUntil('ready');
      await server.script({ key: KEY, shutdown_status: shutdown });
      const s = (await invoke('research_stop')).ok;
      assert.equal(s.state, 'off');
      assert.equal(s.message, 'Stopped');
      assert.equal(s.log.at(-1), line);
      assert.equal(settings().last_url, '');
      const shutdowns = (await server.requests()).filter((r) => r.path === '/__shutdown');
      assert.ok(shutdowns.length >= 1);
      assert.ok(shutdowns.every((r) => r.authorization === `Bearer ${KEY}` && r.body === ''));
    }
    // Silent status changes: asleep while off, ready when the saved server answers.
    const asleep = await snapshot();
    assert.equal(asleep.state, 'off');

    await fakes.notebook.script({ status: { status: 404, body: { message: 'no' } } });
    let test = (await invoke('research_test')).ok;
    assert.deepEqual(test, { token_ok: true, username: 'ada', kernel_status: 'not_found', server_ok: false,
      message: 'Connected to Kaggle as ada. Your model server has not been created yet - press Start.' });
    await fakes.notebook.script({ status: { status: 200, body: { status: 'running' } } });
    test = (await invoke('research_test')).ok;
    assert.equal(test.message, 'Connected to Kaggle as ada. A session is running but this app does not know its address - press Start (it will take over).');
    await fakes.notebook.script({ status: { status: 200, body: { status: 'error' } } });
    test = (await invoke('research_test')).ok;
    assert.equal(test.message, 'Connected to Kaggle as ada. Your model server is asleep - press Start, or just ask it something and it starts itself.');

    await fakes.notebook.script({ kernel: readyKernel() });
    await startUntil('ready');
    test = (await invoke('research_test')).ok;
    assert.equal(test.server_ok, true);
    assert.match(test.message, /^Connected as ada\. Your model \(research:latest\) answered in \d+ ms\.$/);
  });

  it('research_chat streams its pieces and reports each failure', async () => {
    await recordDeltas();
    await server.script({ key: KEY, chats: [{ stream: [
      delta({ reasoning: 'hmm' }), delta({ content: 'Hel' }), { raw: 'data: not json\n' }, delta({ content: 'lo' }),
      { data: { choices: [], usage: { completion_tokens: 7 } } }, { done: true }, delta({ content: 'ignored' }),
    ] }] });
    const reply = await invoke('research_chat', { id: 'c1', messages: [{ role: 'user', content: 'hi', extra: 1 }], system: null, thinking: true });
    assert.ok(reply.ok, JSON.stringify(reply));
    assert.equal(reply.ok.tokens, 7);
    assert.equal(reply.ok.reasoning_chars, 3);
    assert.equal(reply.ok.thinking, true);
    assert.equal(typeof reply.ok.seconds, 'number');
    assert.deepEqual((await deltas()).map((d) => `${d.id}/${d.kind}/${d.text}`), ['c1/reasoning/hmm', 'c1/content/Hel', 'c1/content/lo']);
    const body = JSON.parse((await server.requests()).filter((r) => r.path === '/v1/chat/completions').at(-1).body);
    assert.deepEqual(body.messages, [{ role: 'system', content: 'kept' }, { role: 'user', content: 'hi' }]);
    assert.equal(body.reasoning_effort, undefined);

    for (const [status, body, text] of [
      [401, '', 'Your model rejected the access key (the server was started with a different key). Press Start to restart it.'],
      [404, '', 'Your model server is up but the model is not loaded yet - give it a minute.'],
      [400, 'unknown field tools', 'Your model answered HTTP 400: unknown field tools'],
      [530, '', 'Your model server is not running any more (its Kaggle session ended). It will start again when you use it.'],
    ]) {
      await server.script({ key: KEY, chats: [{ status, body }] });
      assert.equal((await invoke('research_chat', { id: 'e', messages: [{ role: 'user', content: 'x' }] })).err, text);
    }
    assert.equal(settings().last_url, '');
    const s = await snapshot();
    assert.equal(s.state, 'off');
    assert.equal(s.message, 'Asleep');

    await fakes.notebook.script({ kernel: readyKernel() });
    await startUntil('ready');
    await server.script({ key: KEY, chats: [{ stream: [delta({ content: 'a' }), { pause: 4 }, delta({ content: 'b' }), { done: true }] }] });
    const pending = await startInPage('research_chat', { id: 'slow', messages: [{ role: 'user', content: 'x' }] });
    await pollUntil(async () => (await deltas()).some((d) => d.id === 'slow' && d.kind === 'content'), { what: 'the first piece' });
    assert.equal((await invoke('research_cancel', { id: 'slow' })).ok, null);
    assert.equal((await pending()).err, 'Stopped.');
  });

  it('the main chat starts the sleeping model and answers without think blocks', async () => {
    await recordDeltas();
    assert.ok((await invoke('research_config_set', { update: { chat_model: 'my_ai' } })).ok);
    await server.script({ key: KEY });
    await invoke('research_stop');
    await fakes.notebook.script({ kernel: readyKernel() });
    await server.script({ key: KEY, chats: [{ stream: [delta({ content: '<think>plan</think> Hello there' }), { done: true }] }] });
    await backend.script(fallbackReplies());
    const reply = await invoke('send_chat', { text: 'hi' });
    assert.ok(reply.ok, JSON.stringify(reply));
    assert.equal(reply.ok.text, 'Hello there');
    const status = (await deltas()).filter((d) => d.id === 'main-chat');
    assert.equal(status[0].text, 'Your Kaggle model is asleep - starting it (first start takes about 8-10 minutes)…');
    assert.ok(status.every((d) => d.kind === 'status'));
    const log = (await backend.requests()).filter((r) => r.path === '/api/agent/log');
    assert.equal(log.length, 1);
    assert.ok(log[0].body.includes('Hello there'));
  });

  it('an agent run of the main window takes its steps to the own model', async () => {
    const notes = join(desktop.dirs.home, 'notes.txt');
    writeFileSync(notes, 'a note');
    await server.script({ key: KEY, chats: [
      { stream: [delta({ tool_calls: [{ index: 0, id: 'x9', function: { name: 'list_directory', arguments: '{"path": ' } }] }),
        delta({ tool_calls: [{ index: 0, function: { arguments: JSON.stringify(desktop.dirs.home) + '}' } }] }), { done: true }] },
      { stream: [delta({ content: `Looking. <tool_call>{"name": "read_file", "arguments": {"path": ${JSON.stringify(notes)}}}</tool_call>` }), { done: true }] },
      { stream: [delta({ content: 'All done.' }), { done: true }] },
    ] });
    const run = await runAgent(desktop, 'list my home folder', { source: 'main:1' });
    assert.ok(run.ok, JSON.stringify(run.err));
    assert.match(run.ok.text, /All done\./);
    const bodies = (await server.requests()).filter((r) => r.path === '/v1/chat/completions').map((r) => JSON.parse(r.body));
    assert.ok(bodies.length >= 3, `${bodies.length} steps`);
    const names = bodies[0].tools.map((t) => t.function.name);
    for (const hidden of ['click', 'double_click', 'scroll', 'capture_screen']) assert.ok(!names.includes(hidden), hidden);
    assert.ok(names.includes('list_directory'));
    assert.ok(bodies[0].messages[0].content.includes(NOTE));
    assert.equal(bodies[0].max_tokens, 4096);
    const tool = bodies[1].messages.find((m) => m.role === 'tool');
    assert.equal(tool.tool_call_id, 'call_1');
    assert.equal(tool.name, 'list_directory');
    const salvaged = bodies[2].messages.filter((m) => m.role === 'tool').at(-1);
    assert.equal(salvaged.name, 'read_file');

    await server.script({ key: KEY, chats: [{ status: 400, body: 'template does not support tools' }] });
    const refused = await runAgent(desktop, 'list my home folder again', { source: 'main:2' });
    assert.equal(refused.err, 'Your model does not support tool calls with its current template, so it cannot drive the agent. Chat mode still works.');

    await backend.script([{ method: 'POST', path: '/api/agent/step', status: 200, body: { parts: [{ text: 'from the backend' }] } }, ...fallbackReplies()]);
    const before = (await server.requests()).length;
    const overlay = await runAgent(desktop, 'hello', { source: 'overlay:1' });
    assert.ok(overlay.ok, JSON.stringify(overlay.err));
    assert.match(overlay.ok.text, /from the backend/);
    assert.equal((await server.requests()).length, before);
  });

  it('ask_research_model answers, and is refused when the setting goes off during the wait', async () => {
    assert.ok((await invoke('research_config_set', { update: { chat_model: 'gemini' } })).ok);
    await backend.script([
      { method: 'POST', path: '/api/agent/step', status: 200, body: { parts: [{ functionCall: { name: 'ask_research_model', args: { prompt: 'Why?' } } }] } },
      { method: 'POST', path: '/api/agent/step', status: 200, body: { parts: [{ text: 'ok' }] } },
      ...fallbackReplies(),
    ]);
    await server.script({ key: KEY, chats: [{ stream: [delta({ content: 'Because.' }), { data: { choices: [], usage: { completion_tokens: 3 } } }, { done: true }] }] });
    const run = await runAgent(desktop, 'ask my model why', { source: 'main' });
    assert.ok(run.ok, JSON.stringify(run.err));
    const result = run.progress.find((p) => p.kind === 'tool-result');
    assert.match(result.message, /^answered in \d+s \(3 tokens\)/);
    const steps = (await backend.requests()).filter((r) => r.path === '/api/agent/step').map((r) => JSON.parse(r.body));
    const value = steps[1].contents.at(-1).parts.find((p) => p.functionResponse).functionResponse.response;
    assert.ok(JSON.stringify(value).includes('"answer":"Because."'), JSON.stringify(value));
    assert.ok(JSON.stringify(value).includes('"tokens":3'));

    // Asleep: the call starts the model; the setting is turned off meanwhile,
    // and the call is refused once the model is ready.
    await invoke('research_stop');
    await fakes.notebook.script({ kernel: [{ wait: 3 }, ...readyKernel()] });
    await backend.script([
      { method: 'POST', path: '/api/agent/step', status: 200, body: { parts: [{ functionCall: { name: 'ask_research_model', args: { prompt: 'Why?' } } }] } },
      { method: 'POST', path: '/api/agent/step', status: 200, body: { parts: [{ text: 'ok' }] } },
      ...fallbackReplies(),
    ]);
    const pending = await startInPage('agent_run', { task: 'ask my model why again', source: 'main' });
    await pollUntil(async () => (await snapshot()).state === 'starting', { what: 'the start' });
    assert.ok((await invoke('research_config_set', { update: { agent_tool: false } })).ok);
    assert.ok((await pending()).ok);
    const refusedSteps = (await backend.requests()).filter((r) => r.path === '/api/agent/step').map((r) => JSON.parse(r.body));
    const refusal = refusedSteps[1].contents.at(-1).parts.find((p) => p.functionResponse).functionResponse.response;
    assert.ok(JSON.stringify(refusal).includes('The user has not allowed the agent to use My AI model'), JSON.stringify(refusal));
  });

  it('a hand-edited hub token with a quote ends the start and pushes nothing', async () => {
    await desktop.quitApp();
    const edited = settings();
    edited.hf_token = 'hf_"x';
    edited.last_url = '';
    writeFileSync(settingsFile(), JSON.stringify(edited));
    await desktop.launchApp();
    await fakes.notebook.script({ kernel: [] });
    const s = await startUntil('error');
    assert.equal(s.message, 'Your model settings are not valid: That does not look like a Hugging Face token (letters, digits, - _ . only).');
    assert.deepEqual((await fakes.notebook.requests()).filter((r) => r.method === 'POST'), []);
  });
});
