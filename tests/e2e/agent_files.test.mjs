// The agent's file tools through the real app with a scripted model: exact
// bytes on disk, the post-edit checkers, downloads and the desktop opener.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdirSync, writeFileSync, readFileSync, readdirSync, symlinkSync, chmodSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { pollUntil } from './harness/poll.mjs';
import { call, say, signIn, signInReplies, fallbackReplies, runAgent, stepBodies, functionResponses } from './harness/agent.mjs';

const DEBIAN_TYPESCRIPT = '/usr/share/nodejs/typescript';

// Runs scripted model steps of tool calls (one array of calls a step) and
// answers with each step's function responses. A step with a failed call
// earns completion checks, which the same final answer settles.
async function runSteps(desktop, backend, steps) {
  await backend.script([...steps.map((calls) => call(...calls)), say('done', { times: 0 }), ...signInReplies(), ...fallbackReplies()]);
  const run = await runAgent(desktop, 'work on the files');
  assert.equal(run.ok?.text, 'done', JSON.stringify(run));
  const bodies = await stepBodies(backend);
  const results = run.progress.filter((p) => p.kind === 'tool-result').map((p) => p.message);
  // The step loop adds the run's status to a step's last response, its
  // screenshot notes to those of screen actions and hints to failures.
  const responses = steps.map((_, i) =>
    functionResponses(bodies[i + 1]).map(({ response: { run_status, batched, verification, hint, ...rest } }) => rest),
  );
  return { responses, results };
}

async function runCalls(desktop, backend, calls) {
  const { responses, results } = await runSteps(desktop, backend, [calls]);
  return { responses: responses[0], results };
}

describe('agent file tools', { timeout: 240000 }, () => {
  let desktop, backend, server, base;

  before(async () => {
    desktop = await startDesktop({ launch: false });
    const { home, data, config } = desktop.dirs;
    // A desktop application of our own stands in for the browser and the editor.
    const launched = join(home, 'launched.txt');
    const script = join(home, 'fakeview.sh');
    writeFileSync(script, `#!/bin/sh\nprintf 'started\\n' >> '${launched}'; for a in "$@"; do printf '%s\\n' "$a" >> '${launched}'; done\n`);
    chmodSync(script, 0o755);
    mkdirSync(join(data, 'applications'), { recursive: true });
    writeFileSync(
      join(data, 'applications', 'fakeview.desktop'),
      `[Desktop Entry]\nType=Application\nName=Fake View\nExec=${script} %U\n` +
        'MimeType=x-scheme-handler/http;x-scheme-handler/https;text/plain;\n',
    );
    writeFileSync(
      join(config, 'mimeapps.list'),
      '[Default Applications]\nx-scheme-handler/http=fakeview.desktop\nx-scheme-handler/https=fakeview.desktop\n' +
        'text/plain=fakeview.desktop\n',
    );

    server = createServer((req, res) => {
      if (req.url === '/report.pdf') {
        res.writeHead(200, { 'Content-Type': 'application/pdf', 'Content-Length': 3000 });
        res.end(Buffer.alloc(3000, 7));
      } else if (req.url === '/huge.iso') {
        res.writeHead(200, { 'Content-Length': 400 * 1024 * 1024 });
        res.write(Buffer.alloc(1024));
        setTimeout(() => res.destroy(), 2000);
      } else {
        res.writeHead(404);
        res.end('no');
      }
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    base = `http://127.0.0.1:${server.address().port}`;

    backend = await startBackend(desktop, [...signInReplies(), ...fallbackReplies()]);
    await desktop.launchApp();
    await signIn(desktop);
  });
  after(async () => {
    await desktop?.stop();
    await backend?.stop();
    server?.close();
  });

  it('writes, edits and reads back exact bytes', async () => {
    // A temporary folder: an edit of a file there is no question (one in an
    // ordinary folder of the home asks, as rm of it would).
    const dir = join(desktop.dirs.root, 'notes');
    const cases = [
      { name: 'utf8.txt', content: 'größe — 東京 ✓\nzweite Zeile', old: 'zweite', replacement: 'dritte' },
      { name: 'crlf.txt', content: 'one\r\ntwo\r\nthree\r\n', old: 'two\nthree', replacement: 'deux\ntrois' },
      { name: 'bare.txt', content: 'no trailing newline', old: 'trailing', replacement: 'final' },
    ];
    const calls = cases.flatMap((c) => {
      const path = join(dir, c.name);
      return [
        ['write_file', { path, content: c.content }],
        ['edit_file', { path, old_text: c.old, new_text: c.replacement }],
        ['read_file', { path }],
      ];
    });
    const { responses } = await runCalls(desktop, backend, calls);
    cases.forEach((c, i) => {
      const path = join(dir, c.name);
      const [wrote, edited, read] = responses.slice(i * 3, i * 3 + 3);
      assert.equal(wrote.created, true, JSON.stringify(wrote));
      assert.equal(wrote.bytes, Buffer.byteLength(c.content));
      assert.equal(edited.result, `Edited ${path} (1 replacement).`);
      const crlf = c.content.includes('\r\n');
      const expected = c.content.replace(crlf ? c.old.replaceAll('\n', '\r\n') : c.old, crlf ? c.replacement.replaceAll('\n', '\r\n') : c.replacement);
      assert.equal(readFileSync(path, 'utf8'), expected, c.name);
      assert.equal(read.content, expected, c.name);
      assert.equal(read.path, path);
    });
  });

  it('attaches the checkers\u2019 findings to edits that break a file', async () => {
    const home = desktop.dirs.home;
    const project = join(home, 'tsapp');
    mkdirSync(join(project, 'node_modules'), { recursive: true });
    writeFileSync(join(project, 'tsconfig.json'), JSON.stringify({ compilerOptions: { strict: true, noEmit: true }, include: ['src'] }));
    symlinkSync(DEBIAN_TYPESCRIPT, join(project, 'node_modules', 'typescript'));
    const broken = join(home, 'app', 'broken.js');
    const fine = join(home, 'app', 'fine.js');
    const ts = join(project, 'src', 'main.ts');
    const { responses, results } = await runCalls(desktop, backend, [
      ['write_file', { path: broken, content: 'function broken( {\n' }],
      ['write_file', { path: fine, content: 'export const x = 1;\n' }],
      ['write_file', { path: ts, content: 'export const count: number = "three";\n' }],
      ['write_file', { path: 'scratch.js', content: 'function (' }],
    ]);
    const [b, f, t, s] = responses;
    assert.equal(b.diagnostics.checker, 'node --check');
    assert.equal(b.diagnostics.ok, false);
    assert.ok(b.diagnostics.problems.some((p) => p.includes('SyntaxError')), JSON.stringify(b.diagnostics));
    assert.match(b.diagnostics.fix, /^Your edit left errors in this file/);
    assert.ok(results.some((r) => new RegExp(`^Created ${broken} .* - \\d+ problem\\(s\\) found by node --check$`).test(r)), results.join('\n'));
    assert.deepEqual(f.diagnostics, { checker: 'node --check', ok: true });
    assert.equal(t.diagnostics.checker, 'tsc');
    assert.equal(t.diagnostics.ok, false);
    assert.match(t.diagnostics.problems[0], /main\.ts\(1,14\): error TS2322/);
    assert.equal(s.diagnostics, undefined, 'the scratch folder is never checked');
  });

  it('downloads within the cap and leaves nothing behind past it', async () => {
    const dir = join(desktop.dirs.home, 'Downloads-test');
    const { responses } = await runCalls(desktop, backend, [
      ['download_file', { url: `${base}/report.pdf`, path: join(dir, 'report.pdf') }],
      ['download_file', { url: `${base}/huge.iso`, path: join(dir, 'huge.iso') }],
      ['download_file', { url: `${base}/gone`, path: join(dir, 'gone') }],
    ]);
    assert.deepEqual(responses, [
      { result: `Saved ${join(dir, 'report.pdf')} (2 KB).` },
      { error: 'file is larger than 300 MB - use run_command (e.g. curl) if you really need it' },
      { error: 'download failed: HTTP 404 Not Found' },
    ]);
    assert.equal(readFileSync(join(dir, 'report.pdf')).length, 3000);
    assert.deepEqual(readdirSync(dir), ['report.pdf']);
  });

  it('opens URLs, files and installed applications, and refuses the rest', async () => {
    const home = desktop.dirs.home;
    const launched = join(home, 'launched.txt');
    const doc = join(home, 'readme.txt');
    writeFileSync(doc, 'hello');
    // A failed screen action skips the rest of its turn, so each refusal has a step of its own.
    const { responses } = await runSteps(desktop, backend, [
      [
        ['open_url', { url: 'https://example.test/page' }],
        ['open_app', { target: `fakeview ${doc}` }],
        ['open_app', { target: doc }],
        ['open_app', { target: 'fakeview' }],
      ],
      [['open_url', { url: 'example.test' }]],
      [['open_app', { target: 'sh -c reboot' }]],
      [['open_app', { target: 'fakeview; rm -rf ~' }]],
    ]);
    assert.deepEqual(responses, [
      [
        { result: 'Opened https://example.test/page.' },
        { result: `Opened fakeview ${doc}.` },
        { result: `Opened ${doc}.` },
        { result: 'Opened fakeview.' },
      ],
      [{ error: 'only http(s), file and mailto URLs can be opened (got "example.test:"). Pass an exact https:// URL.' }],
      [{ error: 'open_app opens installed applications only: sh -c reboot' }],
      [{ error: '"fakeview; rm -rf ~" is neither an existing path nor a plain app name. Pass an app name (notepad, code, chrome), an absolute path, or an https:// URL - never a shell command.' }],
    ]);
    const launches = () => (existsSync(launched) ? readFileSync(launched, 'utf8').trim().split('\n') : []);
    const lines = await pollUntil(() => launches().filter((l) => l === 'started').length >= 4 && launches(), {
      timeout: 10000,
      what: 'the launches',
    });
    // Local files reach the program as plain paths; the bare name starts it with none.
    assert.deepEqual(lines.filter((l) => l !== 'started').sort(), ['https://example.test/page', doc, doc].sort());
    assert.equal(lines.filter((l) => l === 'started').length, 4);
  });
});
