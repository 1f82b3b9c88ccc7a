// A stand-in for the injected framework object: commands answered by a table
// of handlers, events sent by the test, every call recorded.
import type { TrovikApi } from '../src/platform/types';

export type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export function installFakeNative(handlers: Record<string, Handler> = {}) {
  const calls: Call[] = [];
  const listeners = new Map<number, { event: string; handler: (m: unknown) => void }>();
  let nextId = 1;
  const table = { ...handlers };
  const zoom: number[] = [];

  // A handler that throws rejects with its text, as the native side does.
  const invoke = (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    const h = table[cmd];
    if (!h) return Promise.reject(`Command ${cmd} not found`);
    try {
      return Promise.resolve(h(args));
    } catch (e) {
      return Promise.reject(e instanceof Error ? e.message : e);
    }
  };

  const listen = (event: string, handler: (m: unknown) => void) => {
    const id = nextId++;
    listeners.set(id, { event, handler });
    return Promise.resolve(async () => {
      listeners.delete(id);
    });
  };

  class FakeChannel {
    id = nextId++;
    onmessage: (m: unknown) => void;
    constructor(onmessage?: (m: unknown) => void) {
      this.onmessage = onmessage ?? (() => {});
    }
    toJSON() {
      return `__CHANNEL__:${this.id}`;
    }
  }

  const windowHandle = {
    label: 'main',
    show: () => invoke('plugin:window|show'),
    hide: () => invoke('plugin:window|hide'),
    close: () => invoke('plugin:window|close'),
    setFocus: () => invoke('plugin:window|set_focus'),
    minimize: () => invoke('plugin:window|minimize'),
    toggleMaximize: () => invoke('plugin:window|toggle_maximize'),
  };

  const api = {
    core: { invoke, convertFileSrc: (p: string) => `trovik-file://localhost/${encodeURIComponent(p)}`, Channel: FakeChannel },
    event: { listen, once: listen, emit: () => Promise.resolve(), emitTo: () => Promise.resolve() },
    window: { getCurrentWindow: () => windowHandle, Window: { getByLabel: () => windowHandle, getAll: () => [windowHandle] } },
    webview: {
      getCurrentWebview: () => ({
        label: 'main',
        setZoom: (z: number) => {
          zoom.push(z);
          return Promise.resolve();
        },
        onDragDropEvent: () => Promise.resolve(async () => {}),
      }),
    },
    app: { getVersion: () => invoke('plugin:app|version'), getName: () => Promise.resolve('Nolari Zuvavez') },
  };
  window.__TROVIK__ = api as unknown as TrovikApi;

  return {
    calls,
    zoom,
    handlers: table,
    commands: (cmd?: string) => calls.filter((c) => !cmd || c.cmd === cmd),
    argsOf: (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    // Delivers an event as the framework does: {event, id, payload}.
    emit(event: string, payload?: unknown) {
      for (const [id, l] of [...listeners]) if (l.event === event) l.handler({ event, id, payload });
    },
    listening: (event: string) => [...listeners.values()].filter((l) => l.event === event).length,
    uninstall() {
      delete window.__TROVIK__;
    },
  };
}

export type FakeNative = ReturnType<typeof installFakeNative>;

// Lets pending promises run.
export const flush = () => new Promise<void>((r) => setTimeout(r, 0));
