// What the X server and the window manager say about our windows, and
// synthetic input (XTEST through xdotool), all on one test's display.
import { check, run } from './processes.mjs';

export class X11 {
  constructor(env) {
    this.env = env;
    // Characters bound to spare keycodes by `type`, for the display's life.
    this.bound = new Set();
  }

  xdotool(...args) {
    return check('xdotool', args.map(String), { env: this.env });
  }

  // Types `text` with XTEST. A character the keyboard lacks is bound to a
  // spare keycode first and stays bound: xdotool's own binding is undone
  // right after each key, and a page busy for a moment then reads the key
  // from the undone keymap and drops it.
  async type(text, delay = 20) {
    const lacking = [...new Set(text)].filter((c) => c.codePointAt(0) > 0x7e && !this.bound.has(c));
    if (lacking.length) {
      const keymap = await check('xmodmap', ['-pke'], { env: this.env });
      const spare = [...keymap.matchAll(/^keycode\s+(\d+) =\s*$/gm)].map((m) => m[1]).reverse();
      if (spare.length < lacking.length + 1) throw new Error('too few spare keycodes to bind');
      await check('xmodmap', lacking.flatMap((c, i) => ['-e', `keycode ${spare[i]} = ${keysymName(c)}`]), { env: this.env });
      for (const c of lacking) this.bound.add(c);
    }
    return this.xdotool('type', '--delay', delay, text);
  }

  wmctrl(...args) {
    return check('wmctrl', args.map(String), { env: this.env });
  }

  async xprop(...args) {
    return check('xprop', args.map(String), { env: this.env });
  }

  // X windows whose title is exactly `title`, mapped or not; with `instance`,
  // only those whose WM_CLASS instance is that (a program's windows).
  async windowsTitled(title, instance) {
    const exact = (text) => `^${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
    const r = await run('xdotool', ['search', '--name', exact(title)], { env: this.env });
    const ids = r.stdout.split(/\s+/).filter(Boolean).map(Number);
    if (!instance) return ids;
    const mine = [];
    for (const id of ids) if ((await this.property(id, 'WM_CLASS'))?.includes(`= "${instance}",`)) mine.push(id);
    return mine;
  }

  async windowTitled(title, instance) {
    const ids = await this.windowsTitled(title, instance);
    if (ids.length !== 1) throw new Error(`expected one window titled ${JSON.stringify(title)}, found ${ids.length}`);
    return ids[0];
  }

  // The raw xprop text of one property, or undefined when it is not set.
  async property(id, name) {
    const r = await run('xprop', ['-id', String(id), name], { env: this.env });
    if (r.code !== 0 || /not found|no such atom/.test(r.stdout)) return undefined;
    return r.stdout.trim();
  }

  // Atom lists such as _NET_WM_STATE and _NET_WM_ALLOWED_ACTIONS.
  async atoms(id, name) {
    const text = await this.property(id, name);
    if (!text) return [];
    const value = text.split('=')[1] || '';
    return value.split(',').map((s) => s.trim()).filter(Boolean);
  }

  // The window functions a Motif-hint-reading window manager offers for the
  // window (the _MOTIF_WM_HINTS functions field: with the "all" bit, the other
  // bits are the ones taken away).
  async motifFunctions(id) {
    const names = { 2: 'resize', 4: 'move', 8: 'minimize', 16: 'maximize', 32: 'close' };
    const text = await this.property(id, '_MOTIF_WM_HINTS');
    const [flags, functions] = (text?.split('=')[1] ?? '').split(',').map((v) => Number(v.trim()));
    const all = Object.values(names);
    if (!(flags & 1)) return all;
    const listed = Object.entries(names).filter(([bit]) => functions & Number(bit)).map(([, name]) => name);
    return functions & 1 ? all.filter((n) => !listed.includes(n)) : listed;
  }

  // xwininfo's view: absolute position, size, depth, map state.
  async info(id) {
    const out = await check('xwininfo', ['-id', String(id)], { env: this.env });
    const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(out)?.[1]);
    return {
      x: number('Absolute upper-left X'),
      y: number('Absolute upper-left Y'),
      width: number('Width'),
      height: number('Height'),
      depth: number('Depth'),
      mapped: /Map State:\s+IsViewable/.test(out),
    };
  }

  async activeWindow() {
    const text = await this.xprop('-root', '_NET_ACTIVE_WINDOW');
    const id = /window id # (0x[0-9a-f]+)/i.exec(text)?.[1];
    return id ? Number(id) : 0;
  }

  async pointer() {
    const out = await this.xdotool('getmouselocation', '--shell');
    return { x: Number(/X=(\d+)/.exec(out)[1]), y: Number(/Y=(\d+)/.exec(out)[1]) };
  }

  async rootSize() {
    const out = await check('xwininfo', ['-root'], { env: this.env });
    return { width: Number(/Width:\s+(\d+)/.exec(out)[1]), height: Number(/Height:\s+(\d+)/.exec(out)[1]) };
  }
}

// The keysym of one character as xmodmap names it (U+00E9 is "U00E9").
function keysymName(c) {
  return `U${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`;
}
