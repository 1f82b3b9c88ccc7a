// Start-up as the user meets it: a second launch hands over to the running
// instance, and a launch without a usable display fails with our message.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop } from './harness/desktop.mjs';
import { pollUntil, sleep } from './harness/poll.mjs';
import { freePort, start, stopPids, isAlive, descendantsOf } from './harness/processes.mjs';

describe('launching the program', { timeout: 240000 }, () => {
  let desktop;
  before(async () => {
    desktop = await startDesktop();
  });
  after(() => desktop?.stop());

  it('a second launch exits with status 0 and shows and focuses the running main window', async () => {
    const main = await desktop.xWindow('main');
    assert.deepEqual(await desktop.page('main').invoke('plugin:window|hide'), { ok: null });
    await desktop.waitMapped('main', false);

    const second = await desktop.runApp(['--automation'], { timeout: 30000 });
    assert.equal(second.code, 0, `second launch: ${second.signal ?? ''} ${second.stderr}`);

    await desktop.waitMapped('main', true);
    await pollUntil(async () => (await desktop.x.activeWindow()) === main, { what: 'main to have the focus' });
    // Still the one instance with its one set of windows and the same page.
    assert.deepEqual(await desktop.x.windowsTitled('Nolari Zuvavez', desktop.instanceName), [main]);
    assert.deepEqual(await desktop.page('main').invoke('plugin:window|is_visible'), { ok: true });
  });

  it('without --automation too: the second launch hands over to the first', async () => {
    // The user's way: the program started directly, its main window closed
    // (hidden) through the window manager, then launched again.
    await desktop.quitApp();
    const first = start(desktop.binary, [], { env: desktop.env, logDir: desktop.dirs.logs, name: 'first-instance' });
    try {
      const main = await desktop.xWindow('main');
      await desktop.waitMapped('main', true);
      // Asked again until it is hidden: a close sent before the window manager
      // has taken the window on is lost.
      await pollUntil(async () => {
        await desktop.x.wmctrl('-i', '-c', main);
        await sleep(500);
        return !(await desktop.x.info(main)).mapped;
      }, { what: 'main to be hidden by the window manager close' });

      const second = await desktop.runApp([], { timeout: 30000 });
      assert.equal(second.code, 0, `second launch: ${second.signal ?? ''} ${second.stderr}`);
      await desktop.waitMapped('main', true);
      await pollUntil(async () => (await desktop.x.activeWindow()) === main, { what: 'main to have the focus' });
      assert.deepEqual(await desktop.x.windowsTitled('Nolari Zuvavez', desktop.instanceName), [main]);
      assert.ok(isAlive(first.pid), 'the first instance runs on');
    } finally {
      await stopPids([first.pid, ...descendantsOf(first.pid)].filter(isAlive));
    }
  });

  // The program resolves the display itself; GTK's own message must not be what the user gets.
  const NO_DISPLAY = [
    ['DISPLAY unset', async () => ({})],
    // A TCP display on a loopback port nobody listens on.
    ['DISPLAY naming a display nobody serves', async () => ({ DISPLAY: `127.0.0.1:${(await freePort()) - 6000}` })],
  ];
  for (const [what, displayEnv] of NO_DISPLAY) {
    it(`with ${what} the program exits non-zero with "error while building Nolari Zuvavez"`, async () => {
      const { DISPLAY, ...env } = desktop.env;
      Object.assign(env, await displayEnv());
      const r = await desktop.runApp(['--automation'], { env, timeout: 30000 });
      assert.notEqual(r.code, 0, `status ${r.code} ${r.signal ?? ''}`);
      assert.equal(r.signal, null, 'an exit, not a crash');
      assert.match(r.stderr, /^error while building Nolari Zuvavez/m);
    });
  }
});
