// Terminals through the real app: login shells in pseudo-terminals, their
// output and end as events on the main page, writes that wait without
// holding anything up, and a fast printer that the app keeps bounded.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, statSync, realpathSync } from 'node:fs';
import { join, basename } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { pollUntil } from './harness/poll.mjs';

// Installs the page's recorder: output by id (only counted for `counted`
// ids, so a fast printer does not fill the page) and every "pty-exit".
function record(page) {
  return page.exec(() => {
    const pty = (window.__pty = { out: {}, bytes: {}, counted: new Set(), exits: [], events: {} });
    return Promise.all([
      window.__TROVIK__.event.listen('pty-output', ({ payload: { id, data } }) => {
        pty.events[id] = (pty.events[id] ?? 0) + 1;
        pty.bytes[id] = (pty.bytes[id] ?? 0) + data.length;
        if (!pty.counted.has(id)) (pty.out[id] ??= []).push(data);
      }),
      window.__TROVIK__.event.listen('pty-exit', ({ payload }) => pty.exits.push(payload)),
    ]).then(() => null);
  });
}

function rssKiB(pid) {
  return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
}

describe('terminals', { timeout: 300000 }, () => {
  let desktop, main, folder;
  const invoke = (cmd, args) => main.invoke(cmd, args);
  const output = (id) => main.exec((id) => (window.__pty.out[id] ?? []).join(''), id);
  const chunks = (id) => main.exec((id) => window.__pty.out[id] ?? [], id);
  const exits = (id) => main.exec((id) => window.__pty.exits.filter((e) => e.id === id), id);
  const spawn = async (id, extra = {}) => {
    const r = await invoke('pty_spawn', { id, cwd: folder, cols: 80, rows: 24, ...extra });
    assert.ok(r.ok, JSON.stringify(r));
    return r.ok;
  };
  const write = async (id, data) => assert.deepEqual(await invoke('pty_write', { id, data }), { ok: null });
  const waitFor = (id, text, what = text) =>
    pollUntil(async () => (await output(id)).includes(text), { what: `${what} in terminal ${id}` }).catch(async (e) => {
      throw new Error(`${e.message}; the terminal showed ${JSON.stringify((await output(id)).slice(-400))}`);
    });
  const busy = async (ids) => (await invoke('pty_busy', { ids })).ok;

  before(async () => {
    desktop = await startDesktop({ launch: false });
    delete desktop.env.SHELL;
    await desktop.launchApp();
    main = desktop.page('main');
    folder = realpathSync(mkdtempSync(join(desktop.dirs.tmp, 'term-')));
    await record(main);
  });
  after(() => desktop?.stop());

  it('pty_info: SHELL unset gives bash as the default, then the other shells on PATH', async () => {
    const { ok } = await invoke('pty_info');
    assert.equal(ok.os, 'linux');
    assert.equal(ok.windowsBuild, 0);
    assert.deepEqual(ok.shells[0], { id: 'default', label: 'bash (default)', kind: 'bash', program: '/bin/bash' });
    assert.deepEqual(ok.shells.slice(1).map((s) => s.id), ['zsh', 'fish']);
    for (const s of ok.shells.slice(1)) {
      assert.equal(basename(s.program), s.id);
      assert.ok(statSync(s.program).isFile());
    }
  });

  it('bash answers in its folder; a character split across two reads arrives whole', async () => {
    const shell = await spawn('t1', { shell: 'nonexistent' });
    assert.equal(shell.label, 'bash (default)', 'an unknown shell id starts the default shell');
    await write('t1', 'echo ok-$((6*7))\r');
    await waitFor('t1', 'ok-42');
    await write('t1', 'pwd\r');
    await waitFor('t1', `\r${folder}\r\n`, 'the folder');
    await write('t1', "printf 'A\\303'; sleep 0.5; printf '\\251B\\n'\r");
    await waitFor('t1', 'AéB');
    assert.ok(!(await output('t1')).includes('\uFFFD'));
    assert.ok((await chunks('t1')).some((c) => c.includes('é')), 'the character came in one event');
  });

  it('pty_resize 5×1 makes a terminal of 10 columns and 2 rows', async () => {
    assert.deepEqual(await invoke('pty_resize', { id: 't1', cols: 5, rows: 1 }), { ok: null });
    await write('t1', 'stty size\r');
    await waitFor('t1', '2 10');
    assert.deepEqual(await invoke('pty_resize', { id: 'never', cols: 5, rows: 1 }), { ok: null });
  });

  it('pty_busy: idle, then a foreground and a background child', async () => {
    assert.deepEqual(await busy(['t1', 'never', 't1']), { t1: false });
    await write('t1', 'sleep 100\r');
    await pollUntil(async () => (await busy(['t1'])).t1 === true, { what: 'busy during sleep 100' });
    await write('t1', '\x03');
    await pollUntil(async () => (await busy(['t1'])).t1 === false, { what: 'idle after ^C' });
    await write('t1', 'sleep 100 &\r');
    await pollUntil(async () => (await busy(['t1'])).t1 === true, { what: 'busy with a background child' });
  });

  it('exit 3 reports code 3; writes to an unknown id are refused', async () => {
    await write('t1', 'exit 3\r');
    await pollUntil(async () => (await exits('t1')).length === 1, { what: 'pty-exit of t1' });
    assert.deepEqual(await exits('t1'), [{ id: 't1', code: 3 }]);
    assert.deepEqual(await busy(['t1']), { t1: false }, 'an ended shell stays registered, not busy');
    assert.deepEqual(await invoke('pty_kill', { id: 't1' }), { ok: null });
    assert.deepEqual(await invoke('pty_write', { id: 't1', data: '' }), { err: "That terminal isn't running." });
    assert.deepEqual(await invoke('pty_write', { id: 'never', data: 'x' }), { err: "That terminal isn't running." });
    assert.match((await invoke('pty_write', { id: 'never' })).err, /^invalid args `data` for command `pty_write`/);
  });

  it('pty_kill answers at once and the shell ends with code 1', async () => {
    await spawn('t2');
    await write('t2', 'echo ready\r');
    await waitFor('t2', 'ready');
    const started = Date.now();
    assert.deepEqual(await invoke('pty_kill', { id: 't2' }), { ok: null });
    assert.ok(Date.now() - started < 2000);
    await pollUntil(async () => (await exits('t2')).length === 1, { what: 'pty-exit of t2' });
    assert.deepEqual(await exits('t2'), [{ id: 't2', code: 1 }]);
  });

  it('a re-spawn under the same id sends no stale pty-exit', async () => {
    await spawn('t3');
    await spawn('t3');
    await write('t3', 'echo second\r');
    await waitFor('t3', 'second');
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(await exits('t3'), []);
    await invoke('pty_kill', { id: 't3' });
    await pollUntil(async () => (await exits('t3')).length === 1, { what: 'pty-exit of t3' });
  });

  it('a shell that cannot start answers with its label and the system text', async () => {
    await desktop.quitApp();
    desktop.env.SHELL = join(folder, 'no-such-shell');
    await desktop.launchApp();
    main = desktop.page('main');
    await record(main);
    const r = await invoke('pty_spawn', { id: 'bad', cols: 80, rows: 24 });
    assert.deepEqual(r, { err: 'Could not start no-such-shell (default): No such file or directory (os error 2)' });
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await exits('bad'), [], 'nothing was registered');
    assert.deepEqual(await invoke('pty_write', { id: 'bad', data: 'x' }), { err: "That terminal isn't running." });
  });

  it('pty_info with SHELL=/usr/bin/zsh lists zsh as the default and bash and fish after it', async () => {
    await desktop.quitApp();
    desktop.env.SHELL = '/usr/bin/zsh';
    await desktop.launchApp();
    main = desktop.page('main');
    await record(main);
    const { ok } = await invoke('pty_info');
    assert.deepEqual(ok.shells[0], { id: 'default', label: 'zsh (default)', kind: 'zsh', program: '/usr/bin/zsh' });
    assert.deepEqual(ok.shells.slice(1).map((s) => s.id), ['bash', 'fish']);
  });

  it('a write the shell does not read holds up nothing, and settles when the terminal goes', async () => {
    await spawn('w1', { shell: 'bash' });
    // Without canonical input the terminal takes no more once its buffer is
    // full, so the write below waits for a reader that never comes.
    await write('w1', 'stty -icanon -echo; sleep 1000\r');
    await pollUntil(async () => (await busy(['w1'])).w1 === true, { what: 'sleep 1000 in the foreground' });
    const r = await main.exec(async (folder) => {
      const invoke = window.__TROVIK__.core.invoke;
      const settle = (p) => p.then((ok) => ({ ok: ok ?? null }), (err) => ({ err }));
      const big = settle(invoke('pty_write', { id: 'w1', data: 'a'.repeat(1 << 20) }));
      let bigDone = false;
      big.then(() => (bigDone = true));
      const timed = async (cmd, args) => {
        const t = performance.now();
        const reply = await settle(invoke(cmd, args));
        return { reply, ms: performance.now() - t };
      };
      const info = await timed('pty_info');
      const other = await timed('pty_spawn', { id: 'w2', cwd: folder, cols: 80, rows: 24 });
      const otherWrite = await timed('pty_write', { id: 'w2', data: 'echo other\r' });
      const sameWrite = settle(invoke('pty_write', { id: 'w1', data: 'x' }));
      const stillPending = !bigDone;
      const kill = await timed('pty_kill', { id: 'w1' });
      return { info, other, otherWrite, kill, stillPending, big: await big, same: await sameWrite };
    }, folder);
    for (const k of ['info', 'other', 'otherWrite', 'kill']) assert.ok(r[k].ms < 3000, `${k} took ${r[k].ms} ms`);
    assert.ok(r.other.reply.ok && r.otherWrite.reply.ok === null && r.kill.reply.ok === null, JSON.stringify(r));
    assert.ok(r.stillPending, 'the 1 MiB write was still waiting');
    assert.deepEqual(r.big, { err: "That terminal isn't running." });
    assert.deepEqual(r.same, { err: "That terminal isn't running." });
    await waitFor('w2', 'other');
    await invoke('pty_kill', { id: 'w2' });
  });

  it('yes for 20 s keeps the app bounded, survives a reload of the page, and pty_kill ends it', async () => {
    await spawn('y1');
    await main.exec(() => window.__pty.counted.add('y1'));
    const before = rssKiB(desktop.appPid);
    await write('y1', 'yes\r');
    const bytes = () => main.exec(() => window.__pty.bytes.y1 ?? 0);
    await pollUntil(async () => (await bytes()) > 1e6, { what: 'yes printing' });
    let peak = 0;
    const deadline = Date.now() + 20000;
    let reloaded = false;
    while (Date.now() < deadline) {
      peak = Math.max(peak, rssKiB(desktop.appPid));
      if (!reloaded && Date.now() > deadline - 10000) {
        await main.exec(() => {
          window.__old = true;
          setTimeout(() => location.reload(), 0);
        });
        await pollUntil(() => main.exec(() => !window.__old && Boolean(window.__TROVIK__?.event)).catch(() => false), {
          what: 'the reloaded main page',
        });
        await record(main);
        await main.exec(() => window.__pty.counted.add('y1'));
        reloaded = true;
      }
      await new Promise((r) => setTimeout(r, 500));
    }
    await pollUntil(async () => (await bytes()) > 1e6, { what: 'output reaching the reloaded page' });
    assert.ok(peak - before < 200 * 1024, `the app grew by ${peak - before} KiB`);
    assert.deepEqual(await invoke('pty_kill', { id: 'y1' }), { ok: null });
    await pollUntil(async () => (await exits('y1')).length === 1, { what: 'pty-exit of y1' });
  });
});
