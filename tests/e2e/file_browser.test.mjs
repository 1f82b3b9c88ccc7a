// The file browser's reading commands through the real app: listings and
// searches of a generated tree, kinds and texts, the data-URL boundary, and
// large previews served through the local-file address once asked about.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, symlinkSync, truncateSync, openSync, closeSync, statSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { startDesktop } from './harness/desktop.mjs';

function get(url, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = request(url, { headers }, (res) => {
      let length = 0;
      res.on('data', (c) => (length += c.length));
      res.on('end', () => resolve({ status: res.statusCode, length }));
    });
    req.on('error', reject);
    req.end();
  });
}

const MiB = 1024 * 1024;

describe('file browser reading', { timeout: 240000 }, () => {
  let desktop, main, root;
  const invoke = (cmd, args) => main.invoke(cmd, args);
  const rel = (entries) => entries.map((e) => `${e.path.slice(root.length + 1)}${e.is_dir ? '/' : ''}`);

  before(async () => {
    desktop = await startDesktop();
    main = desktop.page('main');
    root = join(desktop.dirs.home, 'tree');
    for (const d of ['.git/objects', 'Dist', 'zeta/inner', 'node_modules/pkg', 'deep/1/2/3/4/5/6/7/8/9'])
      mkdirSync(join(root, d), { recursive: true });
    for (const f of ['b.txt', 'A.txt', 'a.txt', '.gitignore', 'dist', 'zeta/inner/Zeta-notes.md', 'node_modules/pkg/zeta.js',
      'deep/1/2/3/4/5/6/7/zeta7', 'deep/1/2/3/4/5/6/7/8/zeta8'])
      writeFileSync(join(root, f), 'x');
    symlinkSync(join(root, 'zeta'), join(root, 'zlink'));
    symlinkSync(join(root, 'gone'), join(root, 'broken'));
    mkdirSync(join(desktop.dirs.home, 'wide'));
    for (let i = 0; i < 20005; i++) closeSync(openSync(join(desktop.dirs.home, 'wide', `n${i}`), 'w'));
  });
  after(() => desktop?.stop());

  it('fs_home_dir and fs_parent_dir', async () => {
    assert.deepEqual(await invoke('fs_home_dir'), { ok: desktop.dirs.home });
    const parents = [['/home/ann/docs/', '/home/ann'], ['/home', '/'], ['/', null], ['', null], ['notes.txt', null]];
    for (const [path, parent] of parents) assert.deepEqual(await invoke('fs_parent_dir', { path }), { ok: parent }, path);
  });

  it('fs_list_dir: folders first, case-folded order, hidden folders, links and broken links', async () => {
    const { ok } = await invoke('fs_list_dir', { path: root });
    const names = rel(ok);
    assert.deepEqual(names.slice(0, 4), ['deep/', 'Dist/', 'zeta/', 'zlink/']);
    assert.equal(names[4], '.gitignore');
    assert.deepEqual(names.slice(5, 7).sort(), ['A.txt', 'a.txt'], 'equal folded names in the system order');
    assert.deepEqual(names.slice(7), ['b.txt', 'dist']);
    assert.deepEqual(Object.keys(ok[0]), ['name', 'path', 'is_dir']);
    const missing = await invoke('fs_list_dir', { path: join(root, 'none') });
    assert.equal(missing.err, `Could not open ${join(root, 'none')}: No such file or directory (os error 2)`);
  });

  it('fs_search_files: walk order, limits and bounds', async () => {
    // zeta8 lies 9 levels down, node_modules/pkg/zeta.js in a hidden folder.
    const cases = [
      ['zeta', undefined, ['zeta/', 'zeta/inner/Zeta-notes.md', 'deep/1/2/3/4/5/6/7/zeta7', 'zlink/inner/Zeta-notes.md']],
      ['  ', undefined, []],
    ];
    for (const [query, limit, expected] of cases) {
      const { ok } = await invoke('fs_search_files', { root, query, limit });
      assert.deepEqual(rel(ok).sort(), [...expected].sort(), query);
      const i = rel(ok).indexOf('zeta/');
      if (i >= 0) assert.ok(rel(ok).indexOf('zeta/inner/Zeta-notes.md') > i, 'a folder before what it holds');
    }
    assert.equal((await invoke('fs_search_files', { root, query: 'e', limit: 0 })).ok.length, 1);
    assert.equal((await invoke('fs_search_files', { root: join(desktop.dirs.home, 'wide'), query: 'n', limit: 500 })).ok.length, 100);
    assert.deepEqual(await invoke('fs_search_files', { root: join(desktop.dirs.home, 'wide'), query: 'nothing' }), { ok: [] });
    assert.deepEqual(await invoke('fs_search_files', { root: join(root, 'none'), query: 'a' }), { ok: [] });
  });

  it('kinds and texts of encoded files', async () => {
    const files = [
      ['utf8.txt', Buffer.from('héllo\r\n'), 'text', true, 'héllo\r\n', 0],
      ['marked.txt', Buffer.from('\ufeffhi', 'utf8'), 'text', false, 'hi', 0],
      ['le.txt', Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('hi\r\n', 'utf16le')]), 'text', true, 'hi\r\n', 0],
      ['be.txt', Buffer.concat([Buffer.from([0xfe, 0xff]), Buffer.from('hi', 'utf16le').swap16()]), 'text', false, 'hi', 0],
      ['one-latin1.txt', Buffer.from('café\n', 'latin1'), 'text', false, 'caf\ufffd\n', 1],
      ['latin1.txt', Buffer.from('café naïve à', 'latin1'), 'binary', false, 'caf\ufffd na\ufffdve \ufffd', 0],
      ['blob.bin', Buffer.from([0, 1, 2, 0x0d, 0x0a]), 'binary', true, '\u0000\u0001\u0002\r\n', 0],
      ['Photo.PNG', Buffer.from('not an image'), 'image', false, 'not an image', 0],
    ];
    // Milliseconds since the epoch, as a save compares them.
    const modifiedMs = (path) => Number(statSync(path, { bigint: true }).mtimeNs / 1000000n);
    for (const [name, bytes, kind, crlf, text, invalid] of files) {
      const path = join(root, name);
      writeFileSync(path, bytes);
      assert.deepEqual(await invoke('fs_file_info', { path }), { ok: { size: bytes.length, kind, crlf, modified_ms: modifiedMs(path), invalid_utf8_bytes: invalid } }, name);
      assert.deepEqual(await invoke('fs_read_text_file', { path }), { ok: text }, name);
    }
    assert.deepEqual(await invoke('fs_file_info', { path: join(root, 'zeta') }), { err: `${join(root, 'zeta')} is a folder` });
    execFileSync('mkfifo', [join(root, 'fifo')]);
    assert.deepEqual(await invoke('fs_file_info', { path: join(root, 'fifo') }), {
      ok: { size: 0, kind: 'binary', crlf: false, modified_ms: modifiedMs(join(root, 'fifo')), invalid_utf8_bytes: 0 },
    });
    assert.deepEqual(await invoke('fs_read_text_file', { path: join(root, 'fifo') }), {
      err: `Could not read ${join(root, 'fifo')}: not a regular file`,
    });
  });

  it('fs_read_data_url up to exactly 25 MB', async () => {
    const path = join(root, 'big.png');
    writeFileSync(path, '');
    const prefix = 'data:image/png;base64,';
    const cases = [
      [25 * MiB, `${prefix} ${prefix.length + Math.ceil((25 * MiB) / 3) * 4}`],
      [25 * MiB + 1, 'Too large to preview (over 25 MB).'],
    ];
    for (const [size, expected] of cases) {
      truncateSync(path, size);
      // Only the head and the length come back across the driver.
      const got = await main.exec(
        (path, n) => window.__TROVIK__.core.invoke('fs_read_data_url', { path }).then((url) => `${url.slice(0, n)} ${url.length}`, (e) => e),
        path,
        prefix.length,
      );
      assert.equal(got, expected);
    }
  });

  it('a large picture is served through the local-file address after fs_file_info, and only then', async () => {
    const asked = join(desktop.dirs.home, 'large.png');
    const never = join(desktop.dirs.home, 'never.png');
    for (const p of [asked, never]) {
      writeFileSync(p, '');
      truncateSync(p, 30 * 1000 * 1000);
    }
    const urlOf = (p) => main.exec((p) => window.__TROVIK__.core.convertFileSrc(p), p);
    assert.equal((await get(await urlOf(asked))).status, 403, 'not before it is asked about');
    assert.equal((await invoke('fs_file_info', { path: asked })).ok.kind, 'image');
    assert.deepEqual(await get(await urlOf(asked)), { status: 200, length: 30 * 1000 * 1000 });
    assert.equal((await get(await urlOf(never))).status, 403);
    writeFileSync(join(desktop.dirs.home, 'notes.txt'), 'hi');
    await invoke('fs_file_info', { path: join(desktop.dirs.home, 'notes.txt') });
    assert.equal((await get(await urlOf(join(desktop.dirs.home, 'notes.txt')))).status, 403, 'a text file is not added');
  });
});
