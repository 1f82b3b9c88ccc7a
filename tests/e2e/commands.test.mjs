// Commands a page calls through the framework's global object, answered by
// the real program: the app's own commands, the framework's permission check,
// and the IPC key that only the injected script holds.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop } from './harness/desktop.mjs';
import { pollUntil } from './harness/poll.mjs';
import { LABELS, windowSpec } from './harness/window_table.mjs';

describe('commands from the pages', { timeout: 240000 }, () => {
  let desktop;
  before(async () => {
    desktop = await startDesktop();
  });
  after(() => desktop?.stop());

  it("every page has its own style sheets applied (served with their content type)", async () => {
    for (const label of LABELS) {
      const sheets = await desktop.page(label).exec(() =>
        [...document.styleSheets]
          .filter((s) => s.href && new URL(s.href).origin === location.origin)
          .map((s) => ({ href: s.href, rules: s.cssRules.length })),
      );
      assert.ok(sheets.length > 0, `${label} links a style sheet of its own`);
      for (const sheet of sheets) assert.ok(sheet.rules > 0, `${label}: ${sheet.href} was dropped`);
    }
  });

  it('get_cursor_position answers where the X pointer is', async () => {
    for (const [label, x, y] of [
      ['main', 123, 456],
      ['scrivo', 1590, 7],
      ['shield', 0, 999],
    ]) {
      await desktop.x.xdotool('mousemove', x, y);
      await pollUntil(async () => {
        const p = await desktop.x.pointer();
        return p.x === x && p.y === y;
      }, { what: `the pointer at ${x},${y}` });
      assert.deepEqual(await desktop.page(label).invoke('get_cursor_position'), { ok: [x, y] }, `from ${label}`);
    }
  });

  // Every window gets the same answers: the permissions name all five.
  const ANSWERS = [
    { what: 'an unknown command', cmd: 'no_such_command', args: {}, answer: { err: 'Command no_such_command not found' } },
    {
      what: 'an unknown command that looks like a framework one but has no plugin prefix',
      cmd: 'window|set_size',
      args: {},
      answer: { err: 'Command window|set_size not found' },
    },
    {
      what: 'setting the window title (not granted)',
      cmd: 'plugin:window|set_title',
      args: { value: 'renamed by a page' },
      answer: { err: 'Command plugin:window|set_title not allowed by ACL' },
    },
    {
      what: 'leaving the taskbar (not granted)',
      cmd: 'plugin:window|set_skip_taskbar',
      args: { value: true },
      answer: { err: 'Command plugin:window|set_skip_taskbar not allowed by ACL' },
    },
    {
      what: 'ending the process (not granted)',
      cmd: 'plugin:process|exit',
      args: { code: 3 },
      answer: { err: 'Command plugin:process|exit not allowed by ACL' },
    },
    { what: 'the app version', cmd: 'plugin:app|version', args: {}, answer: { ok: '0.2.26' } },
  ];

  for (const { what, cmd, args, answer } of ANSWERS) {
    it(`${what}: ${JSON.stringify(answer)} in every window`, async () => {
      for (const label of LABELS) assert.deepEqual(await desktop.page(label).invoke(cmd, args), answer, `from ${label}`);
    });
  }

  it('a refused command changes nothing: titles stay and the app keeps running', async () => {
    for (const label of LABELS) {
      const { title } = windowSpec(label);
      const id = await desktop.xWindow(label);
      assert.match(await desktop.x.property(id, 'WM_NAME'), new RegExp(`"${title}"`), `${label} kept its title`);
    }
    assert.deepEqual(await desktop.page('main').invoke('plugin:app|version'), { ok: '0.2.26' });
  });

  // Sizes inside every window's limits; the fixed-size windows change only through code like this.
  const RESIZES = [
    ['main', 800, 600],
    ['overlay', 420, 120],
    ['copilot', 600, 50],
    ['scrivo', 500, 400],
    ['shield', 400, 40],
  ];
  for (const [label, width, height] of RESIZES) {
    it(`plugin:window|set_size from ${label} resizes its window to ${width}×${height}`, async () => {
      await desktop.showWindow(label);
      const page = desktop.page(label);
      const value = { type: 'Logical', data: { width, height } };
      assert.deepEqual(await page.invoke('plugin:window|set_size', { value }), { ok: null });
      const id = await desktop.xWindow(label);
      await pollUntil(async () => {
        const info = await desktop.x.info(id);
        return info.width === width && info.height === height;
      }, { what: `${label} to be ${width}×${height}` });
      await pollUntil(
        async () => (await page.exec(() => [window.innerWidth, window.innerHeight])).join() === `${width},${height}`,
        { what: `${label}'s page to lay out at ${width}×${height}` },
      );
    });
  }

  // A page script that posts to the message handler itself has no key.
  const FORGED = [
    { what: 'no key', message: { cmd: 'get_cursor_position', args: {} } },
    { what: 'a made-up key', message: { cmd: 'get_cursor_position', args: {}, key: 'f'.repeat(64) } },
    { what: 'a framework command without a key', message: { cmd: 'plugin:app|version', args: {} } },
  ];
  for (const { what, message } of FORGED) {
    it(`a call posted to the message handler directly with ${what} is refused`, async () => {
      for (const label of ['main', 'overlay']) {
        const reply = await desktop
          .page(label)
          .exec((text) => window.webkit.messageHandlers.trovikIpc.postMessage(text).then((r) => ({ resolved: r }), (e) => JSON.parse(e.message)), JSON.stringify(message));
        assert.deepEqual(reply, { err: `Command ${message.cmd} not allowed by ACL` }, `from ${label}`);
      }
    });
  }
});
