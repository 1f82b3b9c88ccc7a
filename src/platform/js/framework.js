// Injected into every page before its own scripts. Defines window.__TROVIK__
// (the page's API) and window.__TROVIK_INTERNALS__ (what the native side calls).
// Plain ES2020 script: no modules, no eval (the pages' CSP forbids it).
(function () {
  'use strict';
  if (window.__TROVIK__) return;

  // Filled in by the native side; kept in this closure so page script can't read the key.
  const IPC_KEY = __TROVIK_IPC_KEY__;
  const WINDOW_LABEL = __TROVIK_WINDOW_LABEL__;
  // "http://127.0.0.1:<port>/<secret>/": this process's local-file server.
  const FILE_BASE = __TROVIK_FILE_BASE__;

  // Taken before any page script runs, so a page that replaces them can't see the key.
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const indexOf = String.prototype.indexOf;
  const KEY_FIELD = ',"key":' + stringify(IPC_KEY) + '}';
  const messageHandlers = window.webkit && window.webkit.messageHandlers;
  const transport = messageHandlers && messageHandlers.trovikIpc;
  const postMessage = transport && transport.postMessage;

  // ---- strings the transport accepts -------------------------------------

  const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

  function wellFormed(s) {
    if (typeof String.prototype.toWellFormed === 'function') return s.toWellFormed();
    return s.replace(LONE_SURROGATE, '\uFFFD');
  }

  // JSON.stringify would escape a lone surrogate as \udXXX, which the native
  // JSON parser rejects, so values and keys are repaired first.
  function wellFormedReplacer(_key, value) {
    if (typeof value === 'string') return wellFormed(value);
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return value;
    const keys = Object.keys(value);
    if (keys.every((k) => wellFormed(k) === k)) return value;
    const copy = {};
    for (const k of keys) copy[wellFormed(k)] = value[k];
    return copy;
  }

  // ---- calls -------------------------------------------------------------

  function isBytes(value) {
    return ArrayBuffer.isView(value) || Object.prototype.toString.call(value) === '[object ArrayBuffer]';
  }

  function toBase64(value) {
    const bytes = ArrayBuffer.isView(value)
      ? new Uint8Array(value.buffer, value.byteOffset, value.byteLength)
      : new Uint8Array(value);
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  function has(obj, key) {
    return obj !== null && typeof obj === 'object' && Object.prototype.hasOwnProperty.call(obj, key);
  }

  function errorText(e) {
    return e && typeof e.message === 'string' ? e.message : String(e);
  }

  // A lone surrogate leaves JSON.stringify as a lower-case "\udXXX" escape.
  // A message without one (nearly every message) is made once, key and all,
  // on the engine's fast path: it has no prototype, so no page-replaceable
  // toJSON sees it. One with such an escape (or a literal "\ud" in its text)
  // is made again with its strings repaired, and the key is spliced in after,
  // so it never passes through page-replaceable code.
  function messageText(message) {
    message.key = IPC_KEY;
    const text = stringify(message);
    if (apply(indexOf, text, ['\\ud']) === -1) return text;
    delete message.key;
    const body = stringify(message, wellFormedReplacer);
    return body.substring(0, body.length - 1) + KEY_FIELD;
  }

  function invoke(cmd, args = {}, options) {
    const message = { __proto__: null, cmd };
    if (isBytes(args)) message.rawBytes = toBase64(args);
    else message.args = args;
    if (options !== undefined) message.options = options;
    return new Promise((resolve, reject) => {
      let sent;
      try {
        if (typeof postMessage !== 'function') throw new Error('the IPC transport is unavailable');
        sent = Promise.resolve(apply(postMessage, transport, [messageText(message)]));
      } catch (e) {
        reject(errorText(e));
        return;
      }
      // The native side answers through the rejection's message (see webview.cpp);
      // any other rejection is the transport's own failure.
      sent.then(
        (value) => reject('malformed reply: ' + String(value).slice(0, 100)),
        (e) => {
          const text = errorText(e);
          let reply;
          try {
            reply = JSON.parse(text);
          } catch (_) {
            reject(text);
            return;
          }
          if (has(reply, 'err')) reject(reply.err);
          else if (has(reply, 'ok')) resolve(reply.ok);
          else reject('malformed reply: ' + text.slice(0, 100));
        },
      );
    });
  }

  // A page handler's exception is reported on its own task so the delivery loop goes on.
  function rethrowLater(e) {
    setTimeout(() => {
      throw e;
    }, 0);
  }

  // Local files come from a loopback server, not a custom scheme: WebKit's
  // media player streams only http(s) sources.
  function convertFileSrc(path, protocol = 'asset') {
    if (protocol !== 'asset') return protocol + '://localhost/' + encodeURIComponent(path);
    return FILE_BASE + encodeURIComponent(path);
  }

  // ---- channels ----------------------------------------------------------

  const channels = new Map();
  let nextChannelId = 1;

  class Channel {
    constructor(onmessage) {
      const id = nextChannelId++;
      let handler = typeof onmessage === 'function' ? onmessage : () => {};
      const held = new Map();
      let next = 0;
      let endIndex = null;

      Object.defineProperty(this, 'id', { value: id, enumerable: true });
      Object.defineProperty(this, 'onmessage', {
        enumerable: true,
        get: () => handler,
        set: (h) => {
          handler = typeof h === 'function' ? h : () => {};
        },
      });

      // Messages may arrive out of order; each is handed on only when all before it have been.
      channels.set(id, (data) => {
        if (!data || typeof data.index !== 'number' || data.index < next) return;
        if (data.end) endIndex = data.index;
        else held.set(data.index, data.message);
        while (held.has(next)) {
          const message = held.get(next);
          held.delete(next);
          next++;
          try {
            handler(message);
          } catch (e) {
            rethrowLater(e);
          }
        }
        if (endIndex !== null && next >= endIndex) channels.delete(id);
      });
    }

    toJSON() {
      return '__CHANNEL__:' + this.id;
    }
  }

  Object.freeze(Channel.prototype);
  Object.freeze(Channel);

  function channelMessage(id, data) {
    const receive = channels.get(id);
    if (receive) receive(data);
  }

  // ---- events ------------------------------------------------------------

  // Keyed by the id the native side gave the listener.
  const listeners = new Map();
  let nextHandlerId = 1;
  // An event can reach the page before the answer that names a new
  // listener's id: while a listen call is under way, what arrives for ids
  // not known yet is kept for the listener the answer names.
  let registering = 0;
  let early = [];

  function eventTarget(target) {
    if (target === undefined || target === null) return { kind: 'Any' };
    if (typeof target === 'string') return { kind: 'AnyLabel', label: target };
    return target;
  }

  async function register(event, handler, target, once) {
    const entry = { handler, once, unlisten: null };
    const handlerId = nextHandlerId++;
    registering++;
    let id;
    try {
      id = await invoke('plugin:event|listen', { event, target: eventTarget(target), handler: handlerId });
    } catch (e) {
      if (--registering === 0) early = [];
      throw e;
    }
    registering--;
    let removed = false;
    entry.unlisten = () => {
      if (removed) return Promise.resolve();
      removed = true;
      if (listeners.get(id) === entry) listeners.delete(id);
      return invoke('plugin:event|unlisten', { event, eventId: id });
    };
    listeners.set(id, entry);
    const waiting = early.filter((e) => e.id === id);
    early = registering ? early.filter((e) => e.id !== id) : [];
    for (const e of waiting) dispatch(e.id, e.message);
    return entry.unlisten;
  }

  function listen(event, handler, { target } = {}) {
    return register(event, handler, target, false);
  }

  function once(event, handler, { target } = {}) {
    return register(event, handler, target, true);
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event, payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target: eventTarget(target), event, payload });
  }

  function dispatch(id, message) {
    const entry = listeners.get(id);
    if (!entry) {
      if (registering) early.push({ id, message });
      return;
    }
    if (entry.once) entry.unlisten().catch(() => {});
    try {
      return entry.handler({ event: message.event, id, payload: message.payload });
    } catch (e) {
      rethrowLater(e);
    }
  }

  // Each message names every listener of this page the event is for; a
  // listener dropped by an earlier one's handler is skipped. Gives what the
  // handlers returned.
  function dispatchBatch(batch) {
    const results = [];
    if (!Array.isArray(batch)) return results;
    for (const message of batch) {
      if (!message || !Array.isArray(message.ids)) continue;
      for (const id of message.ids) results.push(dispatch(id, message));
    }
    return results;
  }

  function deliverEvents(batch) {
    dispatchBatch(batch);
  }

  // Events whose sender waits for this page: a handler that returns a promise
  // is still at work on its event, so the page answers true and says when
  // every such promise has settled.
  function deliverHeldEvents(held) {
    const working = dispatchBatch(held && held.batch).filter((r) => r && typeof r.then === 'function');
    if (!working.length) return false;
    const done = () => invoke('plugin:event|delivered', { ticket: held.ticket }).catch(() => {});
    Promise.allSettled(working).then(done);
    return true;
  }

  // ---- windows -----------------------------------------------------------

  function logical(value, a, b) {
    return { type: 'Logical', data: { [a]: value[a], [b]: value[b] } };
  }

  class Window {
    constructor(label) {
      Object.defineProperty(this, 'label', { value: label, enumerable: true });
    }

    listen(event, handler) {
      return listen(event, handler, { target: { kind: 'Window', label: this.label } });
    }

    once(event, handler) {
      return once(event, handler, { target: { kind: 'Window', label: this.label } });
    }
  }

  // Window methods that send only the label: [method, command].
  const LABEL_COMMANDS = [
    ['show', 'show'],
    ['hide', 'hide'],
    ['setFocus', 'set_focus'],
    ['minimize', 'minimize'],
    ['unminimize', 'unminimize'],
    ['maximize', 'maximize'],
    ['unmaximize', 'unmaximize'],
    ['toggleMaximize', 'toggle_maximize'],
    ['close', 'close'],
    ['center', 'center'],
    ['startDragging', 'start_dragging'],
    ['innerSize', 'inner_size'],
    ['outerSize', 'outer_size'],
    ['innerPosition', 'inner_position'],
    ['outerPosition', 'outer_position'],
    ['isVisible', 'is_visible'],
    ['isMaximized', 'is_maximized'],
    ['isMinimized', 'is_minimized'],
    ['isFocused', 'is_focused'],
    ['title', 'title'],
    ['scaleFactor', 'scale_factor'],
  ];
  // Window methods that send {label, value}: [method, command, value from the argument].
  const VALUE_COMMANDS = [
    ['startResizeDragging', 'start_resize_dragging', (direction) => direction],
    ['setSize', 'set_size', (size) => logical(size, 'width', 'height')],
    ['setPosition', 'set_position', (pos) => logical(pos, 'x', 'y')],
    ['setAlwaysOnTop', 'set_always_on_top', (on) => on],
    ['setTitle', 'set_title', (title) => title],
  ];

  for (const [method, command] of LABEL_COMMANDS) {
    Window.prototype[method] = function () {
      return invoke('plugin:window|' + command, { label: this.label });
    };
  }
  for (const [method, command, toValue] of VALUE_COMMANDS) {
    Window.prototype[method] = function (arg) {
      return invoke('plugin:window|' + command, { label: this.label, value: toValue(arg) });
    };
  }

  const currentWindow = Object.freeze(new Window(WINDOW_LABEL));

  function getCurrentWindow() {
    return currentWindow;
  }
  // The page knows only its own label; others are addressed by name.
  Window.getByLabel = (label) => (label === WINDOW_LABEL ? currentWindow : Object.freeze(new Window(label)));
  Window.getAll = () => [currentWindow];
  Object.freeze(Window.prototype);
  Object.freeze(Window);

  // ---- the webview -------------------------------------------------------

  const DRAG_DROP_EVENTS = [
    ['trovik://drag-enter', 'enter'],
    ['trovik://drag-over', 'over'],
    ['trovik://drag-drop', 'drop'],
    ['trovik://drag-leave', 'leave'],
  ];

  async function onDragDropEvent(label, handler) {
    const target = { kind: 'Webview', label };
    const results = await Promise.allSettled(
      DRAG_DROP_EVENTS.map(([event, type]) =>
        listen(event, (msg) => handler({ event: msg.event, id: msg.id, payload: Object.assign({}, msg.payload, { type }) }), {
          target,
        }),
      ),
    );
    const unlistens = results.filter((r) => r.status === 'fulfilled').map((r) => r.value);
    const unlistenAll = () => Promise.all(unlistens.map((u) => u())).then(() => {});
    const failed = results.find((r) => r.status === 'rejected');
    if (failed) {
      await unlistenAll().catch(() => {});
      throw failed.reason;
    }
    return unlistenAll;
  }

  const currentWebview = Object.freeze({
    label: WINDOW_LABEL,
    setZoom: (scale) => invoke('plugin:webview|set_webview_zoom', { label: WINDOW_LABEL, value: scale }),
    onDragDropEvent: (handler) => onDragDropEvent(WINDOW_LABEL, handler),
  });

  // ---- page behaviour ----------------------------------------------------

  const INTERACTIVE = 'button, a, input, select, textarea, [contenteditable]';
  const DRAG_ATTRIBUTE = 'data-trovik-drag-region';

  // The drag-region element the press landed in, unless an interactive element comes first.
  function dragRegion(start) {
    let el = start instanceof Element ? start : start && start.parentElement;
    for (let depth = 0; el && depth <= 10; depth++, el = el.parentElement) {
      if (el.matches(INTERACTIVE)) return null;
      if (el.hasAttribute(DRAG_ATTRIBUTE)) return el;
    }
    return null;
  }

  document.addEventListener(
    'mousedown',
    (e) => {
      if (e.button !== 0 || !dragRegion(e.target)) return;
      e.preventDefault();
      const command = e.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
      invoke('plugin:window|' + command, { label: WINDOW_LABEL }).catch(() => {});
    },
    true,
  );

  const EXTERNAL_PROTOCOLS = ['http:', 'https:', 'mailto:', 'tel:'];

  // Links leaving the app open in the user's browser or mail/phone program.
  document.addEventListener(
    'click',
    (e) => {
      if (e.defaultPrevented || !(e.target instanceof Element)) return;
      const link = e.target.closest('a[href]');
      if (!link) return;
      let url;
      try {
        url = new URL(link.href, location.href);
      } catch (_) {
        return;
      }
      if (!EXTERNAL_PROTOCOLS.includes(url.protocol)) return;
      if (link.target !== '_blank' && url.origin === location.origin) return;
      e.preventDefault();
      invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
    },
    true,
  );

  // ---- globals -----------------------------------------------------------

  function define(name, value) {
    Object.defineProperty(window, name, { value: Object.freeze(value), writable: false, configurable: false });
  }

  define('__TROVIK_INTERNALS__', { deliverEvents, deliverHeldEvents, channelMessage });
  define('__TROVIK__', {
    core: Object.freeze({ invoke, convertFileSrc, Channel }),
    event: Object.freeze({ listen, once, emit, emitTo }),
    window: Object.freeze({ getCurrentWindow, Window }),
    webview: Object.freeze({ getCurrentWebview: () => currentWebview }),
    app: Object.freeze({
      getVersion: () => invoke('plugin:app|version'),
      getName: () => invoke('plugin:app|name'),
    }),
  });
})();
