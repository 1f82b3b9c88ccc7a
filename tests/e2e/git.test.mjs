// The dock's git changes through the real app, on repositories the test
// builds with the real git: each kind of change, diffs and the two versions
// of a file, repositories without commits or outside any repository, and a
// repository whose configuration names programs that must never run.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, rmSync, existsSync, chmodSync, copyFileSync, utimesSync, realpathSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';

const MiB = 1024 * 1024;

describe('git changes', { timeout: 240000 }, () => {
  let desktop, main, home;
  const invoke = (cmd, args) => main.invoke(cmd, args);
  const env = { ...process.env, GIT_CONFIG_GLOBAL: '/dev/null', GIT_CONFIG_NOSYSTEM: '1' };
  const git = (repo, ...args) => execFileSync('git', args, { cwd: repo, env, stdio: ['ignore', 'pipe', 'pipe'] });
  const repository = (name) => {
    const repo = join(home, name);
    mkdirSync(repo);
    git(repo, 'init', '-q', '-b', 'main');
    git(repo, 'config', 'user.email', 't@example.com');
    git(repo, 'config', 'user.name', 'T');
    return repo;
  };

  before(async () => {
    desktop = await startDesktop();
    main = desktop.page('main');
    home = desktop.dirs.home;
  });
  after(() => desktop?.stop());

  it('each kind of change, its diff and its two versions', async () => {
    const repo = repository('changes');
    const put = (name, bytes) => writeFileSync(join(repo, name), bytes);
    put('kept.txt', 'one\ntwo\n');
    put('gone.txt', 'bye\n');
    put('old name.txt', 'same\n');
    put('staged.txt', 'a\n');
    put('pic.bin', Buffer.from([0, 1, 2]));
    put('crlf.txt', 'x\r\ny\r\n');
    git(repo, 'add', '-A');
    git(repo, 'commit', '-q', '-m', 'first');
    put('kept.txt', 'one\nTWO\nthree\n');
    rmSync(join(repo, 'gone.txt'));
    git(repo, 'mv', 'old name.txt', 'renamed.txt');
    put('staged.txt', 'a\nb\n');
    git(repo, 'add', 'staged.txt');
    put('staged.txt', 'a\nb\nc\n');
    put('pic.bin', Buffer.from([0, 1, 3]));
    put('new file.txt', 'fresh\n');
    put('café.txt', 'accent\n');

    const { ok } = await invoke('git_status', { repoPath: repo });
    const byPath = (a, b) => (a.path < b.path ? -1 : 1);
    assert.deepEqual([...ok].sort(byPath), [
      { path: 'café.txt', status: '??', additions: 0, deletions: 0 },
      { path: 'gone.txt', status: 'D', additions: 0, deletions: 1 },
      { path: 'kept.txt', status: 'M', additions: 2, deletions: 1 },
      { path: 'new file.txt', status: '??', additions: 0, deletions: 0 },
      { path: 'old name.txt -> renamed.txt', status: 'R', additions: 0, deletions: 0 },
      { path: 'pic.bin', status: 'M', additions: 0, deletions: 0 },
      { path: 'staged.txt', status: 'MM', additions: 2, deletions: 0 },
    ]);

    const diff = async (filePath) => (await invoke('git_diff_file', { repoPath: repo, filePath })).ok;
    assert.match(await diff('kept.txt'), /^diff --git a\/kept\.txt b\/kept\.txt\n[^]*\n-two\n\+TWO\n\+three\n$/);
    assert.match(await diff('new file.txt'), /--- \/dev\/null\n\+\+\+ b\/new file\.txt\t?\n@@ -0,0 \+1 @@\n\+fresh\n$/,
      'an untracked file shows as wholly added');
    assert.match(await diff('pic.bin'), /Binary files a\/pic\.bin and b\/pic\.bin differ\n$/);

    const versions = async (filePath) => (await invoke('git_file_versions', { repoPath: repo, filePath })).ok;
    const top = realpathSync(repo);
    const cases = [
      ['old name.txt -> renamed.txt', { head: 'same\n', working: 'same\n', path: join(top, 'renamed.txt'), binary: false }],
      ['gone.txt', { head: 'bye\n', working: null, path: join(top, 'gone.txt'), binary: false }],
      ['pic.bin', { head: null, working: null, path: join(top, 'pic.bin'), binary: true }],
      ['crlf.txt', { head: 'x\ny\n', working: 'x\ny\n', path: join(top, 'crlf.txt'), binary: false }],
      ['new file.txt', { head: null, working: 'fresh\n', path: join(top, 'new file.txt'), binary: false }],
    ];
    for (const [filePath, expected] of cases) assert.deepEqual(await versions(filePath), expected, filePath);

    put('big.txt', Buffer.alloc(5 * MiB, 'x'));
    assert.equal((await versions('big.txt')).working.length, 5 * MiB);
    put('big.txt', Buffer.alloc(5 * MiB + 1, 'x'));
    assert.deepEqual(await invoke('git_file_versions', { repoPath: repo, filePath: 'big.txt' }),
      { err: 'This file is too large to compare here (over 5 MB).' });
  });

  it('a repository without commits, and a folder outside any repository', async () => {
    const repo = repository('fresh');
    writeFileSync(join(repo, 'a.txt'), 'a\n');
    assert.deepEqual(await invoke('git_status', { repoPath: repo }), {
      ok: [{ path: 'a.txt', status: '??', additions: 0, deletions: 0 }],
    });
    assert.match((await invoke('git_diff_file', { repoPath: repo, filePath: 'a.txt' })).ok, /\+a\n$/);
    assert.equal((await invoke('git_file_versions', { repoPath: repo, filePath: 'a.txt' })).ok.head, null);

    const plain = join(home, 'plain');
    mkdirSync(plain);
    for (const [cmd, args] of [['git_status', {}], ['git_file_versions', { filePath: 'a.txt' }]]) {
      const { err } = await invoke(cmd, { repoPath: plain, ...args });
      assert.match(err, /^fatal: not a git repository/, cmd);
    }
    assert.deepEqual(await invoke('git_status', {}), {
      err: 'invalid args `repoPath` for command `git_status`: command git_status missing required key repoPath',
    });
  });

  it('nothing a repository or its submodule names is run', async () => {
    const marker = join(home, 'ran');
    const script = join(home, 'tool.sh');
    writeFileSync(script, `#!/bin/sh\necho "$0 $*" >> '${marker}'\ncat\n`);
    chmodSync(script, 0o755);
    const arm = (repo) => {
      writeFileSync(join(repo, '.gitattributes'), '*.txt filter=evil diff=evil\n');
      for (const [key, value] of [['core.fsmonitor', script], ['filter.evil.clean', script], ['filter.evil.smudge', script],
        ['filter.evil.process', script], ['filter.evil.required', 'true'], ['diff.evil.command', script],
        ['diff.evil.textconv', script], ['diff.external', script]])
        git(repo, 'config', key, value);
      const hooks = join(git(repo, 'rev-parse', '--absolute-git-dir').toString().trim(), 'hooks');
      mkdirSync(hooks, { recursive: true });
      for (const hook of ['post-index-change', 'pre-commit']) {
        copyFileSync(script, join(hooks, hook));
        chmodSync(join(hooks, hook), 0o755);
      }
    };
    const inner = repository('inner');
    writeFileSync(join(inner, 'b.txt'), 'inner\n');
    git(inner, 'add', '-A');
    git(inner, 'commit', '-q', '-m', 'inner');
    const repo = repository('hostile');
    writeFileSync(join(repo, 'a.txt'), 'one\n');
    git(repo, '-c', 'protocol.file.allow=always', 'submodule', 'add', '-q', inner, 'sub');
    git(repo, 'add', '-A');
    git(repo, 'commit', '-q', '-m', 'first');
    arm(repo);
    arm(join(repo, 'sub'));
    rmSync(marker, { force: true });
    writeFileSync(join(repo, 'a.txt'), 'one\ntwo\n');
    writeFileSync(join(repo, 'sub/b.txt'), 'inner\nchanged\n');
    // Touched files make status want to refresh the index.
    const later = new Date(Date.now() + 5000);
    for (const f of ['.gitattributes', 'sub/.gitattributes']) utimesSync(join(repo, f), later, later);

    const { ok } = await invoke('git_status', { repoPath: repo });
    assert.deepEqual(ok.map((f) => f.path).sort(), ['.gitattributes', 'a.txt'].sort(),
      'edits inside a submodule do not show');
    assert.ok((await invoke('git_diff_file', { repoPath: repo, filePath: 'a.txt' })).ok.includes('+two'));
    assert.equal((await invoke('git_file_versions', { repoPath: repo, filePath: 'a.txt' })).ok.working, 'one\ntwo\n');
    assert.ok((await invoke('git_status', { repoPath: join(repo, 'sub') })).ok.length > 0);
    assert.ok((await invoke('git_diff_file', { repoPath: join(repo, 'sub'), filePath: 'b.txt' })).ok.includes('+changed'));
    assert.equal(existsSync(marker), false, 'a program the repository names ran');
  });
});
