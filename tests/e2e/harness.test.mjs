// The harness's own checks of the app's automation lines: a stall or a
// blocking call on the GUI or task threads fails the test that saw it, and a
// file whose app never began its stall watch fails as a whole.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { run } from './harness/processes.mjs';

async function stopWithLog(text) {
  const desktop = await startDesktop({ launch: false });
  writeFileSync(join(desktop.dirs.logs, 'webdriver.log'), text);
  return desktop.stop();
}

describe('the harness', { timeout: 120000 }, () => {
  it('fails a desktop whose app logged a blocking call or a stall, and names each line', async () => {
    await assert.rejects(
      stopWithLog(
        '[gui-stall] watching\n[blocking-call] spawn_process xdotool on the io thread\n[gui-stall] 212 ms in a command\n' +
          '[io-stall] 180 ms with no task thread free\n',
      ),
      (e) => e.message.includes('[blocking-call] spawn_process xdotool on the io thread') &&
        e.message.includes('[gui-stall] 212 ms in a command') && e.message.includes('[io-stall] 180 ms') &&
        !e.message.includes('watching'),
    );
  });

  it('passes a desktop whose app only began watching', async () => {
    await stopWithLog('[gui-stall] watching\n[tray] no tray host; the icon is not shown\n');
  });

  it('fails a file that launched an app which never began watching', async () => {
    const file = join(import.meta.dirname, 'fixtures/harness/unwatched_launch.mjs');
    // A file of its own, not a subtest of this one.
    const { NODE_TEST_CONTEXT, ...env } = process.env;
    const child = await run('node', [file], { env, timeout: 60000 });
    assert.notEqual(child.code, 0, child.stdout + child.stderr);
    assert.match(child.stdout + child.stderr, /never printed "\[gui-stall\] watching"/);
  });
});
