// Runs framework.js in a fresh jsdom page with a fake IPC transport.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSDOM, VirtualConsole } from 'jsdom';
import type { TrovikApi } from '../../src/platform/types';

const REPO = join(dirname(fileURLToPath(import.meta.url)), '../../..');
export const SOURCE = readFileSync(join(REPO, 'src/platform/js/framework.js'), 'utf8');
export const KEY = 'k3y-0f-th1s-s3ss10n';
export const FILE_BASE = 'http://127.0.0.1:4711/5ec12e7/';

// A message as the native side receives it, plus the raw text.
export interface Sent {
  cmd: string;
  args?: Record<string, unknown>;
  rawBytes?: string;
  options?: unknown;
  key: string;
  text: string;
}

// Returns the reply text, which reaches the page as the rejection's message, as
// WebKit hands over a message-text reply; throws or returns a rejected promise
// to fail the transport.
export type Replier = (message: Sent) => string | Promise<string>;

export interface Internals {
  deliverEvents(batch: unknown[]): void;
  deliverHeldEvents(held: { ticket: number; batch: unknown[] }): boolean;
  channelMessage(id: number, data: unknown): void;
}

// Native listener ids start far from the page's own handler ids, so a mix-up shows.
export const FIRST_LISTENER_ID = 500;

export function defaultReplier(): Replier {
  let nextListenerId = FIRST_LISTENER_ID;
  return (m) => JSON.stringify({ ok: m.cmd === 'plugin:event|listen' ? nextListenerId++ : null });
}

export function injected(label: string): string {
  return SOURCE.replace('__TROVIK_IPC_KEY__', () => JSON.stringify(KEY))
    .replace('__TROVIK_WINDOW_LABEL__', () => JSON.stringify(label))
    .replace('__TROVIK_FILE_BASE__', () => JSON.stringify(FILE_BASE));
}

export function loadFramework({ label = 'main', body = '', reply = defaultReplier(), transport = true } = {}) {
  const dom = new JSDOM(`<!doctype html><html><body>${body}</body></html>`, {
    url: 'http://app.localhost/index.html',
    runScripts: 'outside-only',
    virtualConsole: new VirtualConsole(),
  });
  const win = dom.window;
  const sent: Sent[] = [];
  const errors: unknown[] = [];
  const control = { reply };
  if (transport) {
    const postMessage = (text: string) => {
      const message = { ...JSON.parse(text), text } as Sent;
      sent.push(message);
      return Promise.resolve(control.reply(message)).then((answer) => Promise.reject(new win.Error(answer)));
    };
    Object.assign(win, { webkit: { messageHandlers: { trovikIpc: { postMessage } } } });
  }
  win.addEventListener('error', (e) => {
    errors.push(e.error);
    e.preventDefault();
  });
  win.eval(injected(label));
  const globals = win as unknown as { __TROVIK__: TrovikApi; __TROVIK_INTERNALS__: Internals };
  return {
    // Replaceable mid-test: answers the calls made from then on.
    set reply(r: Replier) {
      control.reply = r;
    },
    sent,
    errors,
    window: win,
    document: win.document,
    trovik: globals.__TROVIK__,
    internals: globals.__TROVIK_INTERNALS__,
    // Lets every pending promise and zero-delay timer of the page run.
    settle: () => new Promise<void>((resolve) => win.setTimeout(resolve, 0)),
    commands: () => sent.map((m) => m.cmd),
  };
}

export type Page = ReturnType<typeof loadFramework>;
