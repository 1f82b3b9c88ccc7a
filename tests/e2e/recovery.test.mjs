// The shared web process dies: every window loads its page again and the
// framework works there as before.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop } from './harness/desktop.mjs';
import { pollUntil } from './harness/poll.mjs';
import { isAlive } from './harness/processes.mjs';
import { LABELS, WINDOW_TABLE } from './harness/window_table.mjs';

describe('web process crash', { timeout: 240000 }, () => {
  let desktop;
  before(async () => {
    desktop = await startDesktop();
  });
  after(() => desktop?.stop());

  it('every window reloads its page after its web process is killed', async () => {
    for (const label of LABELS)
      await desktop.page(label).exec((m) => {
        window.__e2eMarker = m;
        return null;
      }, `before-${label}`);
    const killed = desktop.webProcesses();
    assert.ok(killed.length >= 1, 'the app has a WebKitWebProcess child');
    for (const pid of killed) process.kill(pid, 'SIGKILL');
    await pollUntil(() => killed.every((pid) => !isAlive(pid)), { what: 'the web processes to die' });

    // The driver's session ends with the crash; a new one attaches to the app.
    await desktop.reattachDriver();
    await pollUntil(
      async () => {
        for (const label of LABELS) if ((await desktop.page(label).exec(() => window.__e2eMarker ?? 'fresh')) !== 'fresh') return false;
        return true;
      },
      { timeout: 20000, what: 'all five pages loaded again' },
    );
    const now = desktop.webProcesses();
    assert.ok(now.length >= 1 && now.every((pid) => !killed.includes(pid)), `new web processes ${now} after ${killed}`);
    for (const { label, page: url } of WINDOW_TABLE) {
      const page = desktop.page(label);
      assert.equal(await page.exec(() => location.href), url);
      assert.deepEqual(await page.invoke('plugin:app|version'), { ok: '0.2.26' }, label);
    }
    await desktop.waitMapped('main', true);
  });

  it('events reach the reloaded pages', async () => {
    for (const label of ['main', 'scrivo'])
      await desktop.page(label).exec(() => {
        window.__e2eGot = [];
        return window.__TROVIK__.event.listen('e2e-after-crash', (m) => window.__e2eGot.push(m.payload)).then(() => null);
      });
    await desktop.page('scrivo').exec(() => window.__TROVIK__.event.emit('e2e-after-crash', 'hello'));
    for (const label of ['main', 'scrivo'])
      await pollUntil(async () => (await desktop.page(label).exec(() => window.__e2eGot)).length === 1, { what: `the event in ${label}` });
    for (const label of ['main', 'scrivo']) assert.deepEqual(await desktop.page(label).exec(() => window.__e2eGot), ['hello']);
  });
});
