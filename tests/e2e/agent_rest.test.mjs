// The agent's undo, skills and connection memory through the real app with
// a scripted model on the fake backend.
import { describe, it } from 'node:test';
import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync, existsSync, readdirSync, chmodSync, copyFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import {
  call, say, stepFails, later, progressEvents, startAgent, finishAgent, waitForProgress, signInReplies, fallbackReplies, runAgent, stepBodies, functionResponses, historyTexts,
  useSignedInApp, signIn,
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
  // A temporary folder: overwriting a file there is no question (one in an
  // ordinary folder of the home asks, as rm of it would).
  const work = () => {
    const dir = join(desktop.dirs.root, 'work');
    mkdirSync(dir, { recursive: true });
    return dir;
  };

  it('undo_edit gives back the exact bytes a write_file replaced', async () => {
    const cases = [
      ['utf8.txt', Buffer.from('Grüße, 世界 — ok\n', 'utf8')],
      ['crlf.txt', Buffer.from('one\r\ntwo\r\n', 'utf8')],
      ['blob.dat', Buffer.from([0, 1, 2, 255, 254, 10, 13, 0, 128])],
    ];
    for (const [name, bytes] of cases) {
      const path = join(work(), name);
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
    const made = join(work(), 'made.txt');
    const steps = [[['write_file', { path: made, content: 'new' }]], [['undo_edit', { path: made }]]];
    const created = await runSteps(desktop, backend, steps);
    assert.equal(created.responses[1][0].detail, `Removed ${made} - it did not exist before the agent created it.`);
    assert.equal(existsSync(made), false);

    const path = join(work(), 'steps.txt');
    writeFileSync(path, 'v0');
    const edits = ['v1', 'v2', 'v3'].map((content) => [['write_file', { path, content }]]);
    const undos = [0, 1, 2].map(() => [['undo_edit', { path }]]);
    const { responses } = await runSteps(desktop, backend, [...edits, ...undos]);
    assert.deepEqual(responses.slice(3).map((r) => r[0].older_versions_available), [2, 1, 0]);
    assert.equal(readFileSync(path, 'utf8'), 'v0');
  });

  it('a change that failed leaves nothing to undo: undo_edit changes and deletes nothing', async () => {
    const kept = join(work(), 'kept-as-is.txt');
    const ghost = join(work(), 'never-made.txt');
    writeFileSync(kept, 'the original text');
    const failed = await runSteps(desktop, backend, [
      [['edit_file', { path: kept, old_text: 'not in the file', new_text: 'x' }]],
      [['edit_file', { path: ghost, old_text: 'a', new_text: 'b' }]],
    ]);
    for (const [r] of failed.responses) assert.ok(r.error, JSON.stringify(r));
    writeFileSync(ghost, 'made by the user afterwards');
    const { responses } = await runSteps(desktop, backend, [[['undo_edit', { path: kept }]], [['undo_edit', { path: ghost }]]]);
    for (const [r] of responses) assert.match(r.error ?? '', /^Nothing to undo: no snapshot exists for that file\./, JSON.stringify(r));
    assert.equal(readFileSync(kept, 'utf8'), 'the original text');
    assert.equal(readFileSync(ghost, 'utf8'), 'made by the user afterwards');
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

  it('a step refused for the sign-in is no connection failure: connection.json stays as it was', async () => {
    const file = join(desktop.dirs.config, 'trovik', 'connection.json');
    const before = existsSync(file) ? readFileSync(file, 'utf8') : null;
    await backend.script([stepFails(401, { error: 'expired' }, { times: 0 }), ...signInReplies(), ...fallbackReplies()]);
    const cases = [
      ['an expired session (401)', 'Session expired - please try again.'],
      ['signed out: no request is sent', 'Not signed in - open the Nolari Zuvavez window and try again.'],
    ];
    for (const [what, error] of cases) {
      const asked = (await stepBodies(backend)).length;
      const run = await runAgent(desktop, 'anything');
      assert.equal(run.err, error, `${what}: ${JSON.stringify(run)}`);
      assert.equal(existsSync(file) ? readFileSync(file, 'utf8') : null, before, what);
      if (what.startsWith('signed out')) assert.equal((await stepBodies(backend)).length, asked, what);
    }
    await signIn(desktop);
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
    assert.ok(Date.now() - started < 2000, `took ${Date.now() - started} ms`);
    const briefs = bodies.slice(1, 5).map((b) => historyTexts(b)[0]);
    assert.ok(briefs.every((t) => t.startsWith('[SUB-AGENT "n')), briefs.join('\n'));
    const sources = new Set((await progressEvents(desktop)).map((p) => p.source).filter((s) => s.startsWith('sub:')));
    assert.deepEqual([...sources].map((s) => s.replace(/:\d+\./, ':N.')).sort(),
      [1, 2, 3, 4].map((k) => `sub:main:N.${k}:researcher`));
    const runs = join(desktop.dirs.config, 'trovik', 'runs');
    assert.deepEqual(existsSync(runs) ? readdirSync(runs).filter((f) => f.startsWith('sub')) : [], []);
  });

  it('cancelling the caller stops every sub-agent', async () => {
    const tasks = [1, 2, 3, 4].map((n) => ({ task: `wait ${n}` }));
    await backend.script([
      call(['spawn_agents', { tasks }]),
      { ...call(['run_command', { command: 'sleep 30' }]), times: 4 },
      say('report', { times: 0 }),
      ...signInReplies(), ...fallbackReplies(),
    ]);
    await startAgent(desktop, 'split the work');
    await waitForProgress(desktop, 'main', /^Starting 4 sub-agent\(s\): agent 1, agent 2, agent 3, agent 4$/);
    await new Promise((r) => setTimeout(r, 1500));
    const cancelled = Date.now();
    await desktop.page('main').invoke('agent_cancel', { source: 'main' });
    const run = await finishAgent(desktop, 'main', { timeout: 25000 });
    assert.ok(run.at - cancelled < 3000, `ended ${run.at - cancelled} ms after the cancel`);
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
    assert.equal(up.response.browser_extension.history.delegated_tasks.success_rate, null);
  });
});

describe('create_document through a real reader', { timeout: 240000 }, () => {
  let desktop, backend;
  useSignedInApp((d, b) => { desktop = d; backend = b; });

  it('writes a package that LibreOffice reads back in order, with the five fixed entries', async () => {
    const markdown = [
      '# Quarterly Report', 'An *intro* with **bold** and `code`.', '## Numbers', '| Region | Sales |', '|---|---|',
      '| North | 10 |', '| South | 20 |', '### Steps', '- first bullet', '- second bullet', '1. one step', '2. two step',
      '```', 'let x = 1 < 2;', '```', '> quoted line', '---', 'Closing words',
    ].join('\n');
    const asked = join(desktop.dirs.home, 'out', 'report.txt');
    const path = join(desktop.dirs.home, 'out', 'report.docx');
    const { responses } = await runSteps(desktop, backend, [
      [['create_document', { path: asked, markdown }]],
      [['create_document', { path: asked, markdown }]],
    ]);
    assert.match(responses[0][0].result, /^Created Word document .*report\.docx \(\d+ bytes on disk\)\. Tell the user this exact path\.$/);
    assert.match(responses[1][0].result, /^Overwrote Word document /);
    assert.equal(responses[1][0].path, path);
    assert.equal(responses[1][0].bytes, readFileSync(path).length);
    const texts = (await progressEvents(desktop)).filter((p) => p.kind === 'tool-result').slice(-2).map((p) => p.message);
    assert.ok(texts.every((t) => t.startsWith(`Created ${path} (`)), texts.join('\n'));

    const listing = execFileSync('unzip', ['-Z', '-v', path]).toString();
    const names = [...listing.matchAll(/^Central directory entry #\d+:\n-+\n\n\s+(\S+)/gm)].map((m) => m[1]);
    assert.deepEqual(names, ['[Content_Types].xml', '_rels/.rels', 'word/_rels/document.xml.rels', 'word/styles.xml', 'word/document.xml']);
    const sizes = [...listing.matchAll(/uncompressed size:\s+(\d+) bytes/g)].map((m) => Number(m[1]));
    assert.deepEqual(sizes.slice(0, 4), [556, 297, 282, 1919]);
    assert.equal([...listing.matchAll(/compression method:\s+deflated/g)].length, 5);

    const outDir = join(desktop.dirs.root, 'pdf');
    execFileSync('libreoffice', ['--headless', '--convert-to', 'pdf', '--outdir', outDir, path],
      { env: { ...process.env, HOME: desktop.dirs.home }, timeout: 120000, stdio: 'ignore' });
    const text = execFileSync('pdftotext', ['-layout', join(outDir, 'report.pdf'), '-']).toString();
    const order = ['Quarterly Report', 'An intro with bold and code.', 'Numbers', 'Region', 'Sales', 'North', '10', 'South',
      '20', 'Steps', '• first bullet', '• second bullet', '1. one step', '2. two step', 'let x = 1 < 2;', 'quoted line', 'Closing words'];
    let at = 0;
    for (const piece of order) {
      const found = text.indexOf(piece, at);
      assert.ok(found >= 0, `${piece} after position ${at} in:\n${text}`);
      at = found + piece.length;
    }
  });
});

describe('inspect_workspace on real projects', { timeout: 240000 }, () => {
  let desktop, backend;
  // A pnpm that never answers in time stands first on the app's PATH.
  useSignedInApp((d, b) => { desktop = d; backend = b; }, (d) => {
    const fakeBin = join(d.dirs.root, 'fakebin');
    mkdirSync(fakeBin);
    writeFileSync(join(fakeBin, 'pnpm'), '#!/bin/sh\nsleep 10\n');
    chmodSync(join(fakeBin, 'pnpm'), 0o755);
    d.env.PATH = `${fakeBin}:${d.env.PATH}`;
  });

  const git = (cwd, ...args) => execFileSync('git', ['-C', cwd, ...args], { env: { ...process.env, HOME: desktop.dirs.home } });
  const project = (name, files) => {
    const dir = join(desktop.dirs.home, name);
    mkdirSync(dir, { recursive: true });
    for (const [file, text] of Object.entries(files)) {
      mkdirSync(dirname(join(dir, file)), { recursive: true });
      writeFileSync(join(dir, file), text);
    }
    return dir;
  };
  async function inspect(dir) {
    const { responses } = await runSteps(desktop, backend, [[['inspect_workspace', { path: dir }]]]);
    return responses[0][0];
  }

  it('detects each kind of project as a table', async () => {
    const pnpm = project('web', {
      'package.json': JSON.stringify({ scripts: { test: 'vitest', start: 'vite' }, devDependencies: { vite: '1' } }),
      'pnpm-lock.yaml': '',
    });
    const tauri = project('tauri', { 'src-tauri/Cargo.toml': '[package]\n' });
    const python = project('py', { 'requirements.txt': 'requests\n' });
    const env = project('envs', { '.env': 'A=1', '.env.local': 'B=2', 'x.txt': '' });
    const empty = project('empty', {});
    const broken = project('broken', { 'package.json': '{not json' });

    const web = await inspect(pnpm);
    assert.deepEqual(web.kinds, ['Node.js (pnpm)', 'Vite']);
    assert.deepEqual(web.suggested_commands, { install: 'pnpm install', test: 'pnpm run test', dev: 'pnpm run start' });
    assert.deepEqual(web.notes, [
      'node_modules is missing: run the install command first (it can take a minute - use timeout_seconds 300).',
      'pnpm did not report a version within 6 s (installed, but slow to start - a first run can take a while).',
    ]);
    assert.match(web.toolchain.node, /^v\d+/);
    assert.match(web.toolchain.git, /^git version/);
    assert.equal(web.toolchain.pnpm, undefined);
    assert.deepEqual(web.git, { repository: false });

    const rust = await inspect(tauri);
    assert.deepEqual(rust.kinds, ['Rust (cargo)']);
    assert.deepEqual(rust.suggested_commands, { check: 'cargo check (run in src-tauri)', test: 'cargo test (run in src-tauri)' });

    const py = await inspect(python);
    assert.ok(py.notes.includes('No virtual environment found: create one before installing packages (python -m venv .venv).'));
    assert.equal(py.suggested_commands.test, 'python -m pytest');

    const envs = await inspect(env);
    assert.deepEqual([...envs.env_files].sort(), ['.env', '.env.local']);
    assert.ok(envs.notes[0].startsWith('Env files exist (names listed).'));

    const none = await inspect(empty);
    assert.deepEqual(none.kinds, []);
    const text = (await progressEvents(desktop)).filter((p) => p.kind === 'tool-result').at(-1).message;
    assert.equal(text, `inspected ${empty} - no known project type`);
    assert.deepEqual((await inspect(broken)).kinds, []);
  });

  it('reports a dirty tree without the remote credentials and runs nothing the repository names', async () => {
    const dir = project('repo', { 'a.txt': 'one\n', '.gitattributes': 'a.txt filter=x\n' });
    git(dir, 'init', '-q', '-b', 'trunk');
    git(dir, '-c', 'user.email=a@b', '-c', 'user.name=a', 'commit', '-q', '--allow-empty', '-m', 'start');
    git(dir, 'add', 'a.txt', '.gitattributes');
    git(dir, '-c', 'user.email=a@b', '-c', 'user.name=a', 'commit', '-q', '-m', 'files');
    git(dir, 'remote', 'add', 'origin', 'https://ada:s3cret@example.com/r.git');
    const marker = (what) => join(desktop.dirs.home, `ran-${what}`);
    const script = (what) => {
      const path = join(desktop.dirs.home, `${what}.sh`);
      writeFileSync(path, `#!/bin/sh\ntouch '${marker(what)}'\ncat\n`);
      chmodSync(path, 0o755);
      return path;
    };
    git(dir, 'config', 'core.fsmonitor', script('fsmonitor'));
    git(dir, 'config', 'filter.x.clean', script('clean'));
    git(dir, 'config', 'filter.x.required', 'true');
    const hooks = join(dir, '.git', 'hooks');
    mkdirSync(hooks, { recursive: true });
    copyFileSync(script('hook'), join(hooks, 'post-index-change'));
    chmodSync(join(hooks, 'post-index-change'), 0o755);
    // Touched after the commit, so status has to look at its content.
    writeFileSync(join(dir, 'a.txt'), 'two\n');

    const found = await inspect(dir);
    assert.deepEqual(found.git, { repository: true, branch: 'trunk', changed_files: 1, clean: false, origin: 'https://example.com/r.git' });
    assert.ok(found.notes.includes('The git tree has uncommitted changes: they may be the user\'s own work - do not discard or reformat them.'));
    for (const what of ['fsmonitor', 'clean', 'hook']) assert.equal(existsSync(marker(what)), false, what);
  });
});
