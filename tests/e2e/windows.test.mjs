// The window table as the X server and openbox see it: sizes, limits, flags,
// stacking, taskbar listing, visuals, and the webview's zoom keys.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop } from './harness/desktop.mjs';
import { pollUntil } from './harness/poll.mjs';
import { WINDOW_TABLE } from './harness/window_table.mjs';

const SCREEN = { width: 1600, height: 1000 };

// What openbox leaves of a size the user asks for a resizable window.
function expectedSize(spec, [width, height]) {
  const [minW, minH] = spec.min ?? [1, 1];
  const [maxW, maxH] = spec.max ?? [Infinity, Infinity];
  return [Math.min(Math.max(width, minW), maxW), Math.min(Math.max(height, minH), maxH)];
}

describe('the five windows', { timeout: 300000 }, () => {
  let desktop;
  before(async () => {
    desktop = await startDesktop();
  });
  after(() => desktop?.stop());

  it('WebDriver lists the five windows by their titles, each on its own page', async () => {
    const listed = await desktop.windows();
    for (const spec of WINDOW_TABLE) {
      const page = await desktop.pageTitled(spec.title);
      assert.equal(page.label, spec.label);
      const { url } = listed.find((w) => w.title === spec.title);
      assert.equal(url, spec.page);
    }
  });

  it('at start only main is shown: 960×700, centred on the screen, focused', async () => {
    assert.deepEqual(await desktop.x.rootSize(), SCREEN);
    for (const spec of WINDOW_TABLE) {
      const info = await desktop.x.info(await desktop.xWindow(spec.label));
      assert.equal(info.mapped, spec.visibleAtStart, `${spec.label} shown at start`);
    }
    const main = await desktop.waitMapped('main');
    assert.deepEqual(
      { x: main.x, y: main.y, width: main.width, height: main.height },
      { x: (SCREEN.width - 960) / 2, y: (SCREEN.height - 700) / 2, width: 960, height: 700 },
    );
    const mainId = await desktop.xWindow('main');
    await pollUntil(async () => (await desktop.x.activeWindow()) === mainId, { what: 'main to be the active window' });
  });

  for (const spec of WINDOW_TABLE) {
    it(`${spec.label}: size, limits, flags and visual as the table says`, async () => {
      const info = await desktop.showWindow(spec.label);
      const id = await desktop.xWindow(spec.label);
      if (spec.heightFromPage) assert.equal(info.width, spec.size[0], 'width when shown');
      else assert.deepEqual([info.width, info.height], spec.size, 'size when shown');
      assert.equal(info.depth, spec.transparent ? 32 : 24, 'visual depth (32 has an alpha channel)');

      const state = await desktop.x.atoms(id, '_NET_WM_STATE');
      assert.ok(state.includes('_NET_WM_STATE_ABOVE'), `always on top: ${state}`);
      assert.equal(state.includes('_NET_WM_STATE_SKIP_TASKBAR'), !spec.taskbar, `taskbar listing: ${state}`);
      // No decorations: openbox draws no frame around the page.
      assert.match(await desktop.x.property(id, '_NET_FRAME_EXTENTS'), /= 0, 0, 0, 0$/);

      // The functions the app asks the window manager for. Openbox reads only
      // resize and move from these hints (it keeps minimize and maximize buttons
      // by design) and takes resizability from the size hints.
      const functions = await desktop.x.motifFunctions(id);
      assert.equal(functions.includes('resize'), spec.resizable, `resizable: ${functions}`);
      assert.equal(functions.includes('maximize'), spec.maximizable, `maximizable: ${functions}`);
      assert.equal(functions.includes('minimize'), spec.minimizable, `minimizable: ${functions}`);
      assert.ok(functions.includes('close') && functions.includes('move'), `closable and movable: ${functions}`);
      const actions = await desktop.x.atoms(id, '_NET_WM_ALLOWED_ACTIONS');
      assert.equal(actions.includes('_NET_WM_ACTION_RESIZE'), spec.resizable, `openbox lets the user resize: ${actions}`);
      assert.ok(actions.includes('_NET_WM_ACTION_CLOSE'), `openbox lets the user close: ${actions}`);

      // The user (here xdotool, as a resize by the window manager) asks for sizes below, above and inside the limits.
      for (const asked of [[50, 20], [1500, 980], [560, 420]]) {
        await desktop.x.xdotool('windowsize', id, ...asked);
        const want = spec.resizable ? expectedSize(spec, asked) : [info.width, info.height];
        await pollUntil(async () => {
          const now = await desktop.x.info(id);
          return now.width === want[0] && now.height === want[1];
        }, { what: `${spec.label} asked ${asked.join('×')} to end at ${want.join('×')}` });
      }
      const hints = await desktop.x.property(id, 'WM_NORMAL_HINTS');
      if (spec.min) assert.match(hints, new RegExp(`minimum size: ${spec.min[0]} by ${spec.min[1]}`));
      if (spec.max) assert.match(hints, new RegExp(`maximum size: ${spec.max[0]} by ${spec.max[1]}`));
      if (!spec.max && spec.resizable) assert.doesNotMatch(hints, /maximum size/);
    });
  }

  // The probe is the CSS viewport and devicePixelRatio: both change with page zoom.
  const ZOOM_KEYS = ['ctrl+plus', 'ctrl+equal', 'ctrl+shift+plus', 'ctrl+KP_Add', 'ctrl+minus', 'ctrl+KP_Subtract', 'ctrl+0', 'ctrl+KP_0'];
  const viewport = () => [window.innerWidth, window.innerHeight, window.devicePixelRatio];

  it('page zoom is visible to the probe (the zoom command works)', async () => {
    const page = desktop.page('scrivo');
    const before = await page.exec(viewport);
    assert.deepEqual(await page.invoke('plugin:webview|set_webview_zoom', { value: 2 }), { ok: null });
    await pollUntil(async () => (await page.exec(viewport)).join() !== before.join(), { what: 'zoom 2 to show in the page' });
    assert.deepEqual(await page.invoke('plugin:webview|set_webview_zoom', { value: 1 }), { ok: null });
    await pollUntil(async () => (await page.exec(viewport)).join() === before.join(), { what: 'zoom 1 again' });
  });

  for (const spec of WINDOW_TABLE) {
    it(`${spec.label}: the webview's zoom keys do nothing`, async () => {
      await desktop.showWindow(spec.label);
      const id = await desktop.xWindow(spec.label);
      const page = desktop.page(spec.label);
      await page.exec(() => {
        window.__e2eKeys = [];
        window.addEventListener('keydown', (e) => window.__e2eKeys.push(e.key), true);
        return null;
      });
      const before = await page.exec(viewport);
      await desktop.x.xdotool('windowactivate', '--sync', id);
      await pollUntil(async () => (await desktop.x.activeWindow()) === id, { what: `${spec.label} focused` });
      for (const key of ZOOM_KEYS) await desktop.x.xdotool('key', '--clearmodifiers', key);
      // Keys are handled in order: once the page has the last plain key, the zoom keys are done.
      await desktop.x.xdotool('key', 'F13');
      await pollUntil(() => page.exec(() => window.__e2eKeys.includes('F13')), { what: `${spec.label} to get the keys` });
      assert.deepEqual(await page.exec(viewport), before);
    });
  }
});
