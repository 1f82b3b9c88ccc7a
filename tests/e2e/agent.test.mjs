// Agent runs through the real app's IPC with a scripted model.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { pollUntil } from './harness/poll.mjs';
import {
  call,
  say,
  stepFails,
  later,
  signInReplies,
  fallbackReplies,
  runAgent,
  startAgent,
  finishAgent,
  waitForProgress,
  stepBodies,
  functionResponses,
  historyTexts,
  useSignedInApp,
} from './harness/agent.mjs';

const CAPABILITIES = [
  'structured_run_command',
  'type_text_modes',
  'checkpoint_resume',
  'element_tools',
  'background_jobs',
  'sub_agents',
  'edit_diagnostics',
  'output_spill',
  'guard',
  'goal_mode',
  'workspace_tools',
  'research_model',
  'batched_actions',
];
const STOPPED_NOTHING = "\u23f9 Stopped at your request. I've halted the task - nothing further was done.";
const CONTINUE_LINE = '\n\n_(Say "continue" to pick up from here.)_';

describe('agent runs', { timeout: 240000 }, () => {
  let desktop, backend;
  // The model's replies for one test, then sign-in and a 200 {} for the rest.
  const script = (...entries) => backend.script([...entries, ...signInReplies(), ...fallbackReplies()]);
  const lastText = (body) => historyTexts(body).at(-1);

  useSignedInApp((d, b) => {
    desktop = d;
    backend = b;
  });

  it('runs the scripted tools, answers, and remembers for the next run', async () => {
    await script(
      call(['remember', { text: 'frontend starts with pnpm dev on port 5173' }], ['update_plan', { plan: ['a', 'b'], completed: 2 }]),
      say('All set.'),
      say('Second run done.'),
    );
    const first = await runAgent(desktop, 'note how the frontend starts');
    assert.equal(first.ok?.text, 'All set.', JSON.stringify(first));
    assert.deepEqual(
      first.progress.map((p) => p.kind),
      ['plan', 'tool', 'tool-result', 'plan', 'phase-summary', 'done'],
      JSON.stringify(first.progress),
    );
    assert.equal(first.progress[0].message, 'Understanding your request\u2026');
    assert.equal(first.progress[3].message, 'Plan: \u2713 a \u2713 b');
    assert.equal(first.progress.at(-1).message, 'Done');

    const bodies = await stepBodies(backend);
    assert.equal(bodies.length, 2);
    const [one, two] = bodies;
    assert.equal(one.thinkingBudget, 1024);
    assert.equal(two.thinkingBudget, undefined);
    assert.equal(one.profile, 'zuvavez');
    assert.match(one.system, /^You are Nolari, the desktop agent running on the user's Windows PC\./);
    assert.match(one.system, /\n\nAUTONOMOUS MODE: /);
    assert.deepEqual(one.promptContext.capabilities, CAPABILITIES);
    assert.equal(one.promptContext.clientVersion, '0.2.26');
    assert.equal(one.promptContext.autonomous, true);
    assert.match(one.promptContext.environment, /^\[ENVIRONMENT\]\nUser: /);
    assert.deepEqual(one.promptContext.toolNames, one.tools.map((t) => t.name));
    assert.ok(one.tools.some((t) => t.name === 'remember'));
    // The history grows by the model's entry and the results each step.
    assert.equal(one.contents.length, 1);
    assert.equal(two.contents.length, 3);
    const prompt = one.contents[0].parts[0].text;
    assert.match(prompt, /^\[CURRENT SCREEN CONTEXT\]\n/);
    assert.match(prompt, /\n\n\[YOU CAN\] Use this Linux PC/);
    assert.ok(prompt.endsWith('\n\n[TASK]\nnote how the frontend starts'), prompt);
    // The screen around the pointer follows the prompt as a JPEG.
    const picture = one.contents[0].parts[1]?.inlineData;
    assert.equal(picture?.mimeType, 'image/jpeg');
    assert.ok(picture.data.startsWith('/9j/'), picture.data.slice(0, 20));
    const responses = functionResponses(two);
    assert.deepEqual(responses.map((r) => r.name), ['remember', 'update_plan']);
    assert.equal(responses[1].response.run_status.step, '1 of 40 (extends while you make progress)');
    assert.equal(responses[0].response.run_status, undefined);

    const second = await runAgent(desktop, 'what do you know');
    assert.equal(second.ok?.text, 'Second run done.');
    const prompt2 = JSON.stringify((await stepBodies(backend))[2].contents[0]);
    assert.match(prompt2, /pnpm dev on port 5173/);
  });

  it('a deny rule on a memory tool refuses the call and the model reads why', async () => {
    const set = await desktop.page('main').invoke('guard_set', { config: { mode: 'standard', deny: ['remember:*'] } });
    assert.ok(set.ok, JSON.stringify(set));
    try {
      await script(call(['remember', { text: 'the deploy key lives in vault' }]), say('Your rule blocks saving that.', { times: 3 }));
      const run = await runAgent(desktop, 'remember where the deploy key is');
      assert.equal(run.ok?.text, 'Your rule blocks saving that.');
      const [refused] = functionResponses((await stepBodies(backend))[1]);
      assert.equal(
        refused.response.error,
        'Blocked by the user\'s deny rule "remember:*". Do not try to get around it - tell the user what you wanted to do and why it was blocked.',
      );
      const listed = await desktop.page('main').invoke('agent_memory_list');
      assert.ok(!JSON.stringify(listed.ok).includes('deploy key'), JSON.stringify(listed));
    } finally {
      await desktop.page('main').invoke('guard_set', { config: { mode: 'standard' } });
    }
  });

  it('guard settings that cannot be read are refused with one text and the saved ones stay', async () => {
    const main = desktop.page('main');
    const saved = await main.invoke('guard_get');
    for (const config of [{ pre_tool: [{ tool: '*' }] }, { deny: 'rm' }, null]) {
      assert.deepEqual(
        await main.invoke('guard_set', { config }),
        { err: 'invalid args `config` for command `guard_set`: invalid guard settings' },
        JSON.stringify(config),
      );
    }
    assert.deepEqual(await main.invoke('guard_get'), saved);
  });

  it('a made-up tool gets the unknown-tool error as a failed action', async () => {
    await script(call(['format_disk', { drive: 'C:' }]), say('That tool does not exist.', { times: 3 }));
    const run = await runAgent(desktop, 'tidy up');
    assert.equal(run.ok?.text, 'That tool does not exist.');
    const [unknown] = functionResponses((await stepBodies(backend))[1]);
    assert.equal(unknown.response.error, 'Unknown tool: format_disk');
    assert.equal(unknown.response.hint, 'Use only the tools you were given.');
    // Never labelled as a tool the app runs.
    assert.ok(!run.progress.some((p) => p.kind === 'tool'), JSON.stringify(run.progress));
  });

  it('empty replies are nudged three times and the fourth ends the run', async () => {
    await script(say('   ', { times: 4 }));
    const run = await runAgent(desktop, 'anything');
    assert.equal(
      run.err,
      'The model kept returning empty responses. This can happen under heavy load - wait a moment and try again, or try a smaller/more specific task.',
    );
    const nudges = run.progress.filter((p) => p.kind === 'thinking').map((p) => p.message);
    assert.deepEqual(nudges, [1, 2, 3].map((n) => `The model returned an empty response - retrying (${n}/3)\u2026`));
    const bodies = await stepBodies(backend);
    assert.equal(bodies.length, 4);
    assert.match(lastText(bodies[3]), /^\[SYSTEM NOTE\] Your last turn had no content/);
  });

  it('a claimed completion without any change gets a completion check', async () => {
    await script(say('All done, the report is saved.'), say('I cannot reach the report from here.'));
    const run = await runAgent(desktop, 'save the report');
    assert.equal(run.ok?.text, 'I cannot reach the report from here.', JSON.stringify(run));
    assert.ok(run.progress.some((p) => p.message === 'Checking the result before finishing\u2026'));
    const [, check] = await stepBodies(backend);
    assert.match(lastText(check), /^\[SYSTEM\] Completion check before you finish\.\nConcerns:\n- You're reporting the task as done/);
    assert.equal(check.thinkingBudget, 1024);
  });

  it('a 429 with retry-after is retried after that many seconds', async () => {
    await script(stepFails(429, { error: 'slow down' }, { headers: { 'retry-after': '1' } }), say('Made it.'));
    const run = await runAgent(desktop, 'say hi');
    assert.equal(run.ok?.text, 'Made it.');
    const retry = run.progress.find((p) => /Retrying/.test(p.message));
    assert.match(retry?.message ?? '', /^Too many requests right now \(.*\)\. Retrying in 1s\u2026 \(1\/4\)$/, JSON.stringify(run.progress));
  });

  it('a service that keeps failing after some work stops with the summary and no wrap-up turn', async () => {
    await script(
      call(['remember', { text: 'half of the job' }]),
      stepFails(503, { error: 'overloaded' }, { headers: { 'retry-after': '1' }, times: 5 }),
      say('never asked'),
    );
    const run = await runAgent(desktop, 'do the job');
    assert.match(run.ok?.text ?? '', /^I stopped before finishing - the AI service kept failing \(Agent step failed \(503\)/, JSON.stringify(run));
    assert.ok(run.ok.text.endsWith(CONTINUE_LINE));
    const retries = run.progress.filter((p) => /Retrying in 1s/.test(p.message)).map((p) => p.message.slice(-5));
    assert.deepEqual(retries, ['(1/4)', '(2/4)', '(3/4)', '(4/4)']);
    assert.deepEqual(run.progress.slice(-2).map((p) => [p.kind, p.kind === 'done' ? p.message : '']), [['error', ''], ['done', 'Stopped before finishing']]);
    assert.equal((await stepBodies(backend)).length, 6);
  });

  it('a 413 after more than four tool results compacts the history once and retries', async () => {
    const steps = [1, 2, 3, 4, 5].map((i) => call(['recall', { query: `topic ${i}` }]));
    await script(...steps, stepFails(413, { error: 'payload too large' }), say('Compacted fine.'));
    const run = await runAgent(desktop, 'recall the topics');
    assert.equal(run.ok?.text, 'Compacted fine.', JSON.stringify(run));
    assert.ok(run.progress.some((p) => p.message === 'The conversation got too large - compacting older steps and retrying\u2026'));
    const bodies = await stepBodies(backend);
    assert.equal(bodies.length, 7);
    const [tooLarge, retried] = bodies.slice(5);
    const results = (body) => body.contents.filter((e) => e.parts?.some((p) => p.functionResponse));
    assert.equal(results(tooLarge).length, 5);
    assert.ok(results(retried).length < 5, JSON.stringify(retried.contents));
    const note = historyTexts(retried).find((t) => t.startsWith('[EARLIER WORK - compacted'));
    assert.match(note ?? '', /\nSteps taken:\n1\. Recalling: topic 1\n/);
    assert.ok(!historyTexts(tooLarge).some((t) => t.startsWith('[EARLIER WORK')));
  });

  it('a cancel during a retry wait stops the run within about a quarter second', async () => {
    await script(stepFails(503, { error: 'busy' }, { times: 0 }));
    await startAgent(desktop, 'wait for me', { source: 'main' });
    await waitForProgress(desktop, 'main', /Retrying in 3s/);
    const cancelledAt = await desktop.page('main').exec(async () => {
      const at = Date.now();
      await window.__TROVIK__.core.invoke('agent_cancel', { source: 'main' });
      return at;
    });
    const run = await finishAgent(desktop, 'main');
    assert.equal(run.ok?.text, STOPPED_NOTHING, JSON.stringify(run));
    assert.ok(run.at - cancelledAt < 1000, `ended ${run.at - cancelledAt} ms after the cancel`);
    assert.equal(run.progress.at(-1).message, 'Stopped');
  });

  it('Stop during a slow model step ends the run within a second, not when the reply comes', async () => {
    const file = join(desktop.dirs.config, 'trovik', 'connection.json');
    await script(later(call(['recall', { query: 'x' }]), 15000), say('never'));
    await startAgent(desktop, 'look something up', { source: 'main' });
    await pollUntil(async () => (await stepBodies(backend)).length === 1, { what: 'the first step to be asked' });
    const before = existsSync(file) ? readFileSync(file, 'utf8') : null;
    const cancelledAt = await desktop.page('main').exec(async () => {
      const at = Date.now();
      await window.__TROVIK__.core.invoke('agent_cancel', { source: 'main' });
      return at;
    });
    const run = await finishAgent(desktop, 'main');
    assert.ok(run.at - cancelledAt < 1000, `ended ${run.at - cancelledAt} ms after the cancel`);
    assert.equal(run.ok?.text, STOPPED_NOTHING, JSON.stringify(run));
    assert.deepEqual(run.progress.at(-1), { ...run.progress.at(-1), kind: 'done', message: 'Stopped' });
    assert.equal((await stepBodies(backend)).length, 1);
    assert.ok(!run.progress.some((p) => p.kind === 'tool'));
    // The cut-short request is no connection failure.
    assert.equal(existsSync(file) ? readFileSync(file, 'utf8') : null, before);
  });

  it('steering text reaches the next step and active runs are listed sorted', async () => {
    await script(
      // Long enough for the three runs to be listed and steered meanwhile.
      later(call(['recall', { query: 'port' }]), 3000),
      later(say('first'), 2500),
      later(say('second'), 2500),
      say('Using port 5000.'),
    );
    await startAgent(desktop, 'start the api', { source: 'overlay:7' });
    // Replies go out in arrival order: the first (slow) one must be this run's.
    const before = (await stepBodies(backend)).length;
    await pollUntil(async () => (await stepBodies(backend)).length > before, { what: 'the first run to ask the model' });
    await startAgent(desktop, 'other', { source: 'api:2' });
    await startAgent(desktop, 'third', { source: 'main' });
    const active = await pollUntil(async () => {
      const r = await desktop.page('main').invoke('agent_active_runs');
      return r.ok?.length === 3 ? r.ok : false;
    }, { what: 'three active runs' });
    assert.deepEqual(active, ['api:2', 'main', 'overlay:7']);
    const steered = await desktop.page('main').invoke('agent_steer', { source: 'overlay:7', text: '  use port 5000 instead ' });
    assert.equal(steered.ok, true);
    const runs = [await finishAgent(desktop, 'overlay:7'), await finishAgent(desktop, 'api:2'), await finishAgent(desktop, 'main')];
    assert.ok(runs.every((r) => r.ok), JSON.stringify(runs));
    const steeredBody = (await stepBodies(backend)).find((b) => historyTexts(b).some((t) => t.startsWith('[USER UPDATE')));
    assert.ok(steeredBody, 'a step carried the update');
    assert.match(
      historyTexts(steeredBody).find((t) => t.startsWith('[USER UPDATE')),
      /^\[USER UPDATE - sent while you were working; it takes priority over earlier instructions\.\]\nuse port 5000 instead\n\n/,
    );
    assert.ok(runs[0].progress.some((p) => p.message === 'You said: use port 5000 instead'));
    assert.deepEqual((await desktop.page('main').invoke('agent_active_runs')).ok, []);
  });

  it('a run killed mid-way resumes with "continue"; another task or an old checkpoint starts fresh', async () => {
    const checkpoint = join(desktop.env.XDG_CONFIG_HOME, 'trovik', 'runs', 'main.json');
    await script(call(['remember', { text: 'the notes are tidy' }]), later(call(['recall', {}]), 60000));
    await startAgent(desktop, 'keep the notes tidy');
    const saved = await pollUntil(() => existsSync(checkpoint) && JSON.parse(readFileSync(checkpoint, 'utf8')), {
      what: 'the checkpoint of the first step',
    });
    assert.equal(saved.status, 'running');
    assert.equal(saved.task, 'keep the notes tidy');
    assert.equal(saved.ledger.steps, 1);
    process.kill(desktop.appPid, 'SIGKILL');
    await desktop.restartApp();
    const text = readFileSync(checkpoint, 'utf8');
    const firstPrompt = async (task) => {
      await script(say('Fresh or resumed.'));
      const run = await runAgent(desktop, task);
      assert.equal(run.ok?.text, 'Fresh or resumed.', JSON.stringify(run));
      return { prompt: (await stepBodies(backend))[0].contents[0].parts[0].text, run };
    };

    const other = await firstPrompt('write a haiku');
    assert.ok(other.prompt.endsWith('[TASK]\nwrite a haiku') && !other.prompt.includes('[RESUMING]'), other.prompt);

    const old = JSON.parse(text);
    old.updated_at_ms -= 31 * 60 * 1000;
    writeFileSync(checkpoint, JSON.stringify(old));
    const stale = await firstPrompt('continue');
    assert.ok(stale.prompt.endsWith('[TASK]\ncontinue'), stale.prompt);

    writeFileSync(checkpoint, text);
    const resumed = await firstPrompt('continue');
    assert.match(
      resumed.prompt,
      /\n\n\[TASK\]\nkeep the notes tidy\n\n\[RESUMING\] An earlier attempt at this task was interrupted after 1 steps\./,
    );
    assert.match(resumed.prompt, /1\. Remembering/);
    assert.ok(resumed.run.progress.some((p) => p.message === 'Resuming the earlier run from its checkpoint'));
    assert.ok(!existsSync(checkpoint), 'a finished run removes its checkpoint');
  });
});
