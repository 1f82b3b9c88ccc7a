// The agent's undo, skills and connection memory through the real app with
// a scripted model on the fake backend.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync, existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  call, say, stepFails, later, progressEvents, signInReplies, fallbackReplies, runAgent, stepBodies, functionResponses, historyTexts,
  useSignedInApp,
} from './harness/agent.mjs';

// One run of scripted steps (an array of calls each), then "done"; the
// function responses of each step, without the loop's own additions.
async function runSteps(desktop, backend, steps) {
  await backend.script([...steps.map((calls) => call(...calls)), say('done', { times: 0 }), ...signInReplies(), ...fallbackReplies()]);
  const run = await runAgent(desktop, 'work on the files');
  assert.equal(run.ok?.text, 'done', JSON.stringify(run));
  const bodies = await stepBodies(backend);
  return { bodies, responses: steps.map((_, i) => functionResponses(bodies[i + 1]).map((r) => r.response)) };
}

const firstPrompt = (body) => historyTexts(body)[0];

describe('agent undo, skills and connection state', { timeout: 240000 }, () => {
  let desktop, backend;
  useSignedInApp((d, b) => { desktop = d; backend = b; });

  it('undo_edit gives back the exact bytes a write_file replaced', async () => {
    const cases = [
      ['utf8.txt', Buffer.from('Grüße, 世界 — ok\n', 'utf8')],
      ['crlf.txt', Buffer.from('one\r\ntwo\r\n', 'utf8')],
      ['blob.dat', Buffer.from([0, 1, 2, 255, 254, 10, 13, 0, 128])],
    ];
    for (const [name, bytes] of cases) {
      const path = join(desktop.dirs.home, name);
      writeFileSync(path, bytes);
      const { responses } = await runSteps(desktop, backend, [
        [['write_file', { path, content: 'replaced' }]],
        [['undo_edit', { path }]],
      ]);
      assert.equal(responses[1][0].detail, `Restored ${path} to how it was before the write_file.`);
      assert.deepEqual(readFileSync(path), bytes, name);
    }
  });

  it('undo of a created file removes it, and repeated undos step back', async () => {
    const made = join(desktop.dirs.home, 'made.txt');
    const steps = [[['write_file', { path: made, content: 'new' }]], [['undo_edit', { path: made }]]];
    const created = await runSteps(desktop, backend, steps);
    assert.equal(created.responses[1][0].detail, `Removed ${made} - it did not exist before the agent created it.`);
    assert.equal(existsSync(made), false);

    const path = join(desktop.dirs.home, 'steps.txt');
    writeFileSync(path, 'v0');
    const edits = ['v1', 'v2', 'v3'].map((content) => [['write_file', { path, content }]]);
    const undos = [0, 1, 2].map(() => [['undo_edit', { path }]]);
    const { responses } = await runSteps(desktop, backend, [...edits, ...undos]);
    assert.deepEqual(responses.slice(3).map((r) => r[0].older_versions_available), [2, 1, 0]);
    assert.equal(readFileSync(path, 'utf8'), 'v0');
  });

  it('saved skills reach the list, the next run and use_skill, and delete removes them', async () => {
    const page = desktop.page('main');
    const skills = join(desktop.dirs.config, 'trovik', 'skills');
    const steps = '1. Gather the numbers.\n2. Write the report.';
    assert.deepEqual(await page.invoke('skill_save', { name: 'Weekly Report!!', description: 'Fridays', body: steps }), { ok: 'weekly-report' });
    assert.equal(readFileSync(join(skills, 'weekly-report', 'SKILL.md'), 'utf8'),
      `---\nname: weekly-report\ndescription: "Fridays"\n---\n${steps}\n`);
    writeFileSync(join(skills, 'x.md'), 'One-file steps for x\n2. more');
    mkdirSync(join(skills, 'broken'));
    writeFileSync(join(skills, 'broken', 'SKILL.md'), Buffer.from([0xff, 0xfe, 0x41]));

    const list = (await page.invoke('skills_list')).ok;
    assert.equal(list.length, 20);
    assert.deepEqual(list.slice(0, 18).map((s) => s.user), Array(18).fill(false));
    assert.deepEqual(list.find((s) => s.name === 'weekly-report'), { name: 'weekly-report', description: 'Fridays', body: steps, user: true });
    assert.equal(list.find((s) => s.name === 'x').description, 'One-file steps for x');

    const { bodies, responses } = await runSteps(desktop, backend, [[['use_skill', { name: ' WEEKLY-report ' }]]]);
    const prompt = firstPrompt(bodies[0]);
    assert.match(prompt, /\[SKILLS - playbooks for common jobs\. If the task matches one, call use_skill\(name\) FIRST and follow it\]\n- word-document: /);
    assert.ok(prompt.includes('- weekly-report: Fridays\n'), prompt);
    assert.ok(prompt.includes(`(The user can add their own skills as SKILL.md files in ${skills}.)\n\n[TASK]\n`), prompt);
    assert.equal(responses[0][0].result, `[SKILL: weekly-report (user)]\n${steps}`);
    assert.ok(bodies[0].tools.some((t) => t.name === 'use_skill'));

    assert.deepEqual(await page.invoke('skill_delete', { name: 'weekly report' }), { ok: null });
    assert.equal(existsSync(join(skills, 'weekly-report')), false);
    assert.deepEqual(await page.invoke('skill_delete', { name: 'weekly report' }), { err: 'No user skill named "weekly-report".' });
    assert.deepEqual(await page.invoke('skill_save', { name: 'git workflow', description: 'd', body: steps }),
      { err: '"git-workflow" is a built-in skill; pick another name.' });
  });

  it('a failing backend is remembered in connection.json and told to the next run until a step works', async () => {
    const file = join(desktop.dirs.config, 'trovik', 'connection.json');
    const before = existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : { ok_total: 0, fail_total: 0 };
    await backend.script([
      stepFails(503, { error: 'overloaded' }, { headers: { 'retry-after': '0' }, times: 0 }),
      ...signInReplies(), ...fallbackReplies(),
    ]);
    const failed = await runAgent(desktop, 'anything');
    assert.ok(failed.err, JSON.stringify(failed));
    const after = JSON.parse(readFileSync(file, 'utf8'));
    assert.deepEqual(Object.keys(after), ['backend_url', 'last_ok_ms', 'last_error', 'last_error_ms',
      'consecutive_failures', 'last_latency_ms', 'prompt_version', 'ok_total', 'fail_total']);
    assert.equal(after.consecutive_failures, 5);
    assert.equal(after.fail_total, before.fail_total + 5);
    assert.match(after.last_error, /failed \(503\)/);

    await backend.script([say('fine', { times: 0 }), ...signInReplies(), ...fallbackReplies()]);
    assert.equal((await runAgent(desktop, 'anything')).ok?.text, 'fine');
    const told = firstPrompt((await stepBodies(backend))[0]);
    assert.match(told, /\[CONNECTION\] Nolari Vantor \(http:\/\/127\.0\.0\.1:47900\) had a problem \d+s ago: Agent step failed \(503\)/);
    const recovered = JSON.parse(readFileSync(file, 'utf8'));
    assert.equal(recovered.consecutive_failures, 0);
    assert.equal(recovered.last_error, after.last_error);

    await backend.script([say('fine', { times: 0 }), ...signInReplies(), ...fallbackReplies()]);
    assert.equal((await runAgent(desktop, 'anything')).ok?.text, 'fine');
    assert.ok(!firstPrompt((await stepBodies(backend))[0]).includes('[CONNECTION]'));
  });

  it('spawn_agents starts four at once, drops the rest and leaves no checkpoints', async () => {
    const tasks = [1, 2, 3, 4, 5, 6].map((n) => ({ name: `n${n}`, task: `look at part ${n}` }));
    await backend.script([
      call(['spawn_agents', { tasks }]),
      later(say('report', { times: 4 }), 1000),
      say('done', { times: 0 }),
      ...signInReplies(), ...fallbackReplies(),
    ]);
    const started = Date.now();
    const run = await runAgent(desktop, 'split the work');
    assert.equal(run.ok?.text, 'done', JSON.stringify(run));
    const bodies = await stepBodies(backend);
    const response = functionResponses(bodies.at(-1))[0].response;
    assert.equal(response.agents.length, 4);
    assert.deepEqual(response.agents.map((a) => [a.name, a.ok, a.report]), [1, 2, 3, 4].map((n) => [`n${n}`, true, 'report']));
    assert.equal(response.dropped, '2 task(s) beyond the limit of 4 parallel sub-agents were not run; call spawn_agents again for them.');
    assert.ok(Date.now() - started < 4000, `took ${Date.now() - started} ms`);
    const briefs = bodies.slice(1, 5).map((b) => historyTexts(b)[0]);
    assert.ok(briefs.every((t) => t.startsWith('[SUB-AGENT "n')), briefs.join('\n'));
    const sources = new Set((await progressEvents(desktop)).map((p) => p.source).filter((s) => s.startsWith('sub:')));
    assert.deepEqual([...sources].map((s) => s.replace(/:\d+\./, ':N.')).sort(),
      [1, 2, 3, 4].map((k) => `sub:main:N.${k}:researcher`));
    const runs = join(desktop.dirs.config, 'trovik', 'runs');
    assert.deepEqual(existsSync(runs) ? readdirSync(runs).filter((f) => f.startsWith('sub')) : [], []);
  });

  it("a researcher sub-agent gets only its tools, and the guard's read-only rules", async () => {
    const marker = join(desktop.dirs.home, 'keep.txt');
    writeFileSync(marker, 'x');
    await backend.script([
      call(['spawn_agents', { tasks: [{ name: 'r', task: 'try things' }] }]),
      call(['write_file', { path: join(desktop.dirs.home, 'no.txt'), content: 'x' }], ['click', { x: 1, y: 1 }],
        ['run_command', { command: `rm ${marker}` }], ['run_command', { command: `ls ${desktop.dirs.home}` }]),
      say('report'),
      say('done', { times: 0 }),
      ...signInReplies(), ...fallbackReplies(),
    ]);
    const run = await runAgent(desktop, 'split the work');
    assert.equal(run.ok?.text, 'done', JSON.stringify(run));
    const bodies = await stepBodies(backend);
    const offered = bodies[1].tools.map((t) => t.name);
    assert.ok(!offered.includes('write_file') && !offered.includes('click') && offered.includes('run_command'), offered.join());
    const [write, click, rm, ls] = functionResponses(bodies[2]).map((r) => r.response);
    assert.equal(write.error, 'Unknown tool: write_file');
    assert.equal(click.error, 'Unknown tool: click');
    assert.ok(rm.error, JSON.stringify(rm));
    assert.ok(existsSync(marker));
    assert.ok(!ls.error, JSON.stringify(ls));
    assert.match(JSON.stringify(ls), /keep\.txt/);
  });

  it('app_status probes the backend and records what it found', async () => {
    const file = join(desktop.dirs.config, 'trovik', 'connection.json');
    const status = async (health) => {
      await backend.script([
        call(['app_status', {}]), say('done', { times: 0 }), health, ...signInReplies(), ...fallbackReplies(),
      ]);
      const before = JSON.parse(readFileSync(file, 'utf8'));
      const run = await runAgent(desktop, 'check yourself');
      assert.equal(run.ok?.text, 'done', JSON.stringify(run));
      const response = functionResponses((await stepBodies(backend))[1])[0].response;
      return { before, response, after: JSON.parse(readFileSync(file, 'utf8')), progress: run.progress };
    };
    const down = await status({ method: 'GET', path: '/api/health', status: 503, body: {}, times: 0 });
    assert.equal(down.response.backend.reachable, false);
    assert.match(down.progress.find((p) => p.kind === 'tool-result').message, /^backend UNREACHABLE \(\d+ ms\)$/);
    assert.match(down.response.tips[0], /^The backend did not answer the health check/);
    // The run's next model step worked, which ends the failure streak again.
    assert.equal(down.after.consecutive_failures, 0);
    assert.equal(down.after.fail_total, down.before.fail_total + 1);
    assert.match(down.after.last_error, /HTTP 503/);

    const up = await status({ method: 'GET', path: '/api/health', status: 200, body: { ok: true }, times: 0 });
    assert.equal(up.response.backend.reachable, true);
    assert.equal(up.after.last_latency_ms, up.response.backend.latency_ms);
    assert.ok(up.after.last_ok_ms >= up.before.last_ok_ms);
    assert.equal(up.after.fail_total, up.before.fail_total);
    assert.equal(up.after.ok_total, up.before.ok_total + 2);
    assert.equal(up.response.browser_extension.history.delegated_tasks.success_rate, null);
  });
});
