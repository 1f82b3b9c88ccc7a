import { describe, expect, it } from 'vitest';
import { KEY, SOURCE, injected, loadFramework } from './harness';

describe('invoke', () => {
  it.each([
    ['a value', '{"ok":{"n":1}}', { n: 1 }],
    ['null', '{"ok":null}', null],
    ['false', '{"ok":false}', false],
  ])('resolves with the ok %s', async (_name, replyText, expected) => {
    const page = loadFramework({ reply: () => replyText });
    await expect(page.trovik.core.invoke('c')).resolves.toEqual(expected);
  });

  it.each([
    ['a plain string', '{"err":"no such window"}', 'no such window'],
    ['an object as-is', '{"err":{"code":7}}', { code: 7 }],
    ['null', '{"err":null}', null],
  ])('rejects with err %s', async (_name, replyText, expected) => {
    const page = loadFramework({ reply: () => replyText });
    const error = await page.trovik.core.invoke('c').catch((e: unknown) => e);
    expect(error).toEqual(expected);
    expect(error).not.toBeInstanceOf(page.window.Error);
  });

  it.each([
    ['postMessage throws', () => { throw new Error('handler gone'); }, 'handler gone'],
    ['postMessage rejects', () => Promise.reject(new Error('page closing')), 'page closing'],
    ['the rejection carries no reply', () => 'not json', 'not json'],
    ['the reply has neither ok nor err', () => '{"value":1}', expect.stringContaining('malformed reply')],
  ])('rejects with text when %s', async (_name, reply, expected) => {
    const page = loadFramework({ reply });
    const error = await page.trovik.core.invoke('c').catch((e: unknown) => e);
    expect(typeof error).toBe('string');
    expect(error).toEqual(expected);
  });

  it('rejects with text when the page has no transport', async () => {
    const page = loadFramework({ transport: false });
    const error = await page.trovik.core.invoke('c').catch((e: unknown) => e);
    expect(error).toEqual(expect.stringContaining('unavailable'));
  });

  it.each([
    ['with options', ['c', { a: 1 }, { headers: { h: 'v' } }], { cmd: 'c', args: { a: 1 }, options: { headers: { h: 'v' } } }],
    ['without options', ['c', { a: 1 }], { cmd: 'c', args: { a: 1 } }],
    ['with default args', ['c'], { cmd: 'c', args: {} }],
  ])('sends cmd, args and the key %s', async (_name, call, expected) => {
    const page = loadFramework();
    await page.trovik.core.invoke(...(call as [string]));
    const { text: _text, ...message } = page.sent[0];
    expect(message).toEqual({ ...expected, key: KEY });
  });

  it.each([
    ['Uint8Array', () => new Uint8Array([0, 1, 254, 255])],
    ['ArrayBuffer', () => new Uint8Array([0, 1, 254, 255]).buffer],
    ['a view into a larger buffer', () => new Uint8Array([9, 0, 1, 254, 255, 9]).subarray(1, 5)],
    ['DataView', () => new DataView(new Uint8Array([9, 0, 1, 254, 255]).buffer, 1)],
  ])('sends %s as base64 rawBytes instead of args', async (_name, bytes) => {
    const page = loadFramework();
    await page.trovik.core.invoke('upload', bytes() as ArrayBuffer);
    expect(page.sent[0]).not.toHaveProperty('args');
    expect(page.sent[0].rawBytes).toBe('AAH+/w==');
  });
});

describe('strings sent over the transport', () => {
  it.each([
    ['a lone high surrogate', { s: 'a\uD800b' }, { s: 'a\uFFFDb' }],
    ['a lone low surrogate', { s: 'a\uDC00' }, { s: 'a\uFFFD' }],
    ['a reversed pair', { s: '\uDC00\uD800' }, { s: '\uFFFD\uFFFD' }],
    ['a valid pair, kept', { s: 'x😀y' }, { s: 'x😀y' }],
    ['nested values', { list: ['\uD83D', { deep: '\uDE00!' }] }, { list: ['\uFFFD', { deep: '\uFFFD!' }] }],
    ['an object key', { ['k\uD800']: 1 }, { ['k\uFFFD']: 1 }],
  ])('replaces %s with U+FFFD', async (_name, args, expected) => {
    for (const fallback of [false, true]) {
      const page = loadFramework();
      if (fallback) page.window.eval('delete String.prototype.toWellFormed');
      await page.trovik.core.invoke('c', args);
      const { text, args: received } = page.sent[0];
      // encodeURIComponent throws on a lone surrogate.
      expect(() => encodeURIComponent(text), `fallback=${fallback}`).not.toThrow();
      expect(text).not.toMatch(/\\u[dD][89a-fA-F]/);
      expect(received, `fallback=${fallback}`).toEqual(expected);
    }
  });
});

describe('the injected script', () => {
  it.each(['__TROVIK_IPC_KEY__', '__TROVIK_WINDOW_LABEL__', '__TROVIK_FILE_BASE__'])('holds the %s placeholder exactly once', (token) => {
    expect(SOURCE.split(token)).toHaveLength(2);
  });

  it('uses nothing a CSP without unsafe-eval blocks', () => {
    expect(SOURCE).not.toMatch(/\beval\(|\bnew Function\b|\bFunction\(|createElement\(\s*['"]script/);
  });

  it('does nothing when loaded a second time', () => {
    const page = loadFramework({ label: 'main' });
    expect(() => page.window.eval(injected('other'))).not.toThrow();
    const again = page.window as unknown as { __TROVIK__: typeof page.trovik };
    expect(again.__TROVIK__).toBe(page.trovik);
    expect(again.__TROVIK__.window.getCurrentWindow().label).toBe('main');
  });

  it('cannot have its globals replaced', () => {
    const page = loadFramework();
    page.window.eval('try { window.__TROVIK__ = {}; } catch (_) {} try { window.__TROVIK__.core.invoke = null; } catch (_) {}');
    const globals = page.window as unknown as { __TROVIK__: typeof page.trovik };
    expect(globals.__TROVIK__).toBe(page.trovik);
    expect(typeof page.trovik.core.invoke).toBe('function');
  });

  it.each([
    ['plain text', { s: 'text' }],
    ['a lone surrogate (the repairing path)', { s: 'a\uD800' }],
  ])('keeps the key from page code that replaces built-ins, sending %s', async (_name, args) => {
    const page = loadFramework();
    page.window.eval(`
      window.seen = [];
      const note = (v) => { window.seen.push(String(v)); };
      const stringify = JSON.stringify;
      JSON.stringify = function (...a) { note(stringify(a[0])); return stringify(...a); };
      const wf = String.prototype.toWellFormed;
      String.prototype.toWellFormed = function () { note(this); return wf.call(this); };
      const sub = String.prototype.substring;
      String.prototype.substring = function (...a) { note(this); return sub.apply(this, a); };
      const apply = Reflect.apply;
      Reflect.apply = function (f, t, a) { note(stringify(a)); return apply(f, t, a); };
      const indexOf = String.prototype.indexOf;
      String.prototype.indexOf = function (...a) { note(this); return indexOf.apply(this, a); };
      Object.defineProperty(Object.prototype, 'toJSON', { configurable: true, value() { note(stringify(this)); return this; } });
      const keys = Object.keys;
      Object.keys = function (o) { note(stringify(o)); return keys(o); };
    `);
    await page.trovik.core.invoke('c', args);
    expect(page.sent[0].key).toBe(KEY);
    const seen = (page.window as unknown as { seen: string[] }).seen;
    expect(seen.some((s) => s.includes(KEY))).toBe(false);
  });
});

describe('convertFileSrc', () => {
  it.each([
    ['/home/u/a b.png', undefined, 'http://127.0.0.1:4711/5ec12e7/%2Fhome%2Fu%2Fa%20b.png'],
    ['/tmp/x#?.txt', 'asset', 'http://127.0.0.1:4711/5ec12e7/%2Ftmp%2Fx%23%3F.txt'],
  ])('%s', (path, protocol, expected) => {
    expect(loadFramework().trovik.core.convertFileSrc(path, protocol)).toBe(expected);
  });
});
