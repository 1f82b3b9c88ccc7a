import { describe, expect, it } from 'vitest';
import type { DragDropPayload, Event, TrovikApi, WindowHandle } from '../../src/platform/types';
import { FIRST_LISTENER_ID, loadFramework } from './harness';

type Call = (w: WindowHandle) => Promise<unknown>;

describe('window handle', () => {
  it.each<[string, Call, string, Record<string, unknown>]>([
    ['show', (w) => w.show(), 'show', {}],
    ['hide', (w) => w.hide(), 'hide', {}],
    ['setFocus', (w) => w.setFocus(), 'set_focus', {}],
    ['minimize', (w) => w.minimize(), 'minimize', {}],
    ['unminimize', (w) => w.unminimize(), 'unminimize', {}],
    ['maximize', (w) => w.maximize(), 'maximize', {}],
    ['unmaximize', (w) => w.unmaximize(), 'unmaximize', {}],
    ['toggleMaximize', (w) => w.toggleMaximize(), 'toggle_maximize', {}],
    ['close', (w) => w.close(), 'close', {}],
    ['center', (w) => w.center(), 'center', {}],
    ['startDragging', (w) => w.startDragging(), 'start_dragging', {}],
    ['startResizeDragging', (w) => w.startResizeDragging('SouthEast'), 'start_resize_dragging', { value: 'SouthEast' }],
    ['setSize', (w) => w.setSize({ width: 800, height: 600 }), 'set_size', { value: { type: 'Logical', data: { width: 800, height: 600 } } }],
    [
      'setSize with a size object',
      (w) => w.setSize(Object.assign(Object.create({ type: 'Logical' }), { width: 10, height: 20, extra: 1 })),
      'set_size',
      { value: { type: 'Logical', data: { width: 10, height: 20 } } },
    ],
    ['setPosition', (w) => w.setPosition({ x: -5, y: 40 }), 'set_position', { value: { type: 'Logical', data: { x: -5, y: 40 } } }],
    ['setAlwaysOnTop', (w) => w.setAlwaysOnTop(true), 'set_always_on_top', { value: true }],
    ['setTitle', (w) => w.setTitle('Hi'), 'set_title', { value: 'Hi' }],
    ['innerSize', (w) => w.innerSize(), 'inner_size', {}],
    ['outerSize', (w) => w.outerSize(), 'outer_size', {}],
    ['innerPosition', (w) => w.innerPosition(), 'inner_position', {}],
    ['outerPosition', (w) => w.outerPosition(), 'outer_position', {}],
    ['isVisible', (w) => w.isVisible(), 'is_visible', {}],
    ['isMaximized', (w) => w.isMaximized(), 'is_maximized', {}],
    ['isMinimized', (w) => w.isMinimized(), 'is_minimized', {}],
    ['isFocused', (w) => w.isFocused(), 'is_focused', {}],
    ['title', (w) => w.title(), 'title', {}],
    ['scaleFactor', (w) => w.scaleFactor(), 'scale_factor', {}],
  ])('%s', async (_name, call, command, extra) => {
    const page = loadFramework({ label: 'copilot' });
    await call(page.trovik.window.getCurrentWindow());
    expect(page.sent[0].cmd).toBe(`plugin:window|${command}`);
    expect(page.sent[0].args).toEqual({ label: 'copilot', ...extra });
  });

  it('resolves with what the native side answers', async () => {
    const page = loadFramework({ reply: () => '{"ok":{"width":3,"height":4}}' });
    await expect(page.trovik.window.getCurrentWindow().innerSize()).resolves.toEqual({ width: 3, height: 4 });
  });

  it.each([
    ['the current window', (t: TrovikApi) => t.window.getCurrentWindow(), 'main'],
    ['a window by label', (t: TrovikApi) => t.window.Window.getByLabel('overlay'), 'overlay'],
  ])('addresses %s', async (_name, get, label) => {
    const page = loadFramework({ label: 'main' });
    const handle = get(page.trovik);
    expect(handle.label).toBe(label);
    await handle.hide();
    await handle.listen('moved', () => {});
    expect(page.sent.map((m) => m.args)).toEqual([
      { label },
      { event: 'moved', target: { kind: 'Window', label }, handler: expect.any(Number) },
    ]);
  });
});

describe('webview handle', () => {
  it('sets the zoom of this page', async () => {
    const page = loadFramework({ label: 'scrivo' });
    const webview = page.trovik.webview.getCurrentWebview();
    await webview.setZoom(1.25);
    expect(webview.label).toBe('scrivo');
    expect(page.sent[0]).toMatchObject({ cmd: 'plugin:webview|set_webview_zoom', args: { label: 'scrivo', value: 1.25 } });
  });

  it('turns the native drag events into typed drag-drop events', async () => {
    const page = loadFramework({ label: 'main' });
    const got: Event<DragDropPayload>[] = [];
    const unlisten = await page.trovik.webview.getCurrentWebview().onDragDropEvent((e) => got.push(e));

    const idOf = new Map(page.sent.map((m, i) => [m.args!.event as string, FIRST_LISTENER_ID + i]));
    expect(page.sent.map((m) => m.args!.target)).toEqual(Array(4).fill({ kind: 'Webview', label: 'main' }));
    const at = { paths: ['/tmp/a.txt'], position: { x: 3, y: 4 } };
    page.internals.deliverEvents([
      { event: 'trovik://drag-enter', ids: [idOf.get('trovik://drag-enter')], payload: at },
      { event: 'trovik://drag-over', ids: [idOf.get('trovik://drag-over')], payload: at },
      { event: 'trovik://drag-drop', ids: [idOf.get('trovik://drag-drop')], payload: at },
      { event: 'trovik://drag-leave', ids: [idOf.get('trovik://drag-leave')], payload: null },
    ]);
    expect(got.map((e) => e.payload)).toEqual([
      { type: 'enter', ...at },
      { type: 'over', ...at },
      { type: 'drop', ...at },
      { type: 'leave' },
    ]);
    expect(got[0]).toMatchObject({ event: 'trovik://drag-enter', id: idOf.get('trovik://drag-enter') });

    await unlisten();
    const unlistened = page.sent.filter((m) => m.cmd === 'plugin:event|unlisten').map((m) => m.args!.eventId);
    expect(unlistened.sort()).toEqual([...idOf.values()].sort());
  });

  it('undoes the listeners it made when one is refused', async () => {
    let calls = 0;
    const page = loadFramework({
      reply: (m) => {
        if (m.cmd !== 'plugin:event|listen') return '{"ok":null}';
        return ++calls === 3 ? '{"err":"refused"}' : JSON.stringify({ ok: 700 + calls });
      },
    });
    await expect(page.trovik.webview.getCurrentWebview().onDragDropEvent(() => {})).rejects.toBe('refused');
    const unlistened = page.sent.filter((m) => m.cmd === 'plugin:event|unlisten').map((m) => m.args!.eventId);
    expect(unlistened.sort()).toEqual([701, 702, 704]);
  });
});

describe('app', () => {
  it.each([
    ['getVersion', (t: TrovikApi) => t.app.getVersion(), 'plugin:app|version'],
    ['getName', (t: TrovikApi) => t.app.getName(), 'plugin:app|name'],
  ])('%s', async (_name, call, cmd) => {
    const page = loadFramework({ reply: () => '{"ok":"0.2.26"}' });
    await expect(call(page.trovik)).resolves.toBe('0.2.26');
    expect(page.commands()).toEqual([cmd]);
  });
});
