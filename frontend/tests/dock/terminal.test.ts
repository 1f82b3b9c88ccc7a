import { describe, expect, it } from 'vitest';
import { cdCommand, findFileLinks, linkTarget, recentLines, runText, storedFont, clampFont } from '../../src/RightDock/terminal/terminalText';
import { terminalKey } from '../../src/RightDock/terminal/keys';
import { packageScripts } from '../../src/RightDock/terminal/scripts';

describe('terminal texts', () => {
  it.each([
    ['bash', '/home/ann/proj', "cd '/home/ann/proj'\r"],
    ['zsh', "/tmp/it's here", "cd '/tmp/it'\\''s here'\r"],
    ['powershell', "C:\\it's", "Set-Location -LiteralPath 'C:\\it''s'\r"],
    ['cmd', 'C:\\a b', 'cd /d "C:\\a b"\r'],
    ['wsl', 'D:\\work\\x', "cd '/mnt/d/work/x'\r"],
  ])('a %s shell moves to %j with %j', (kind, path, want) => expect(cdCommand(kind, path)).toBe(want));

  it.each([
    ['ls', 'ls\r'],
    ['a\nb', 'a\rb\r'],
    ['a\r\nb\n', 'a\rb\r\r'],
  ])('a command %j from the chat is typed as %j', (text, want) => expect(runText(text)).toBe(want));

  it.each([
    ['error in src/main.ts:12:5 here', ['src/main.ts:12:5']],
    ['at ./lib/a.js(3,4)', ['./lib/a.js(3,4)']],
    ['see /etc/app/conf.toml and ../x/y.rs:9', ['/etc/app/conf.toml', '../x/y.rs:9']],
    ['C:\\w\\app\\main.py:3', ['C:\\w\\app\\main.py:3']],
    ['get https://example.com/docs/page.html now', []],
    ['plain words and main.ts alone', []],
  ])('links in %j', (line, want) => expect(findFileLinks(line).map((m) => m.text)).toEqual(want));

  it.each([
    ['src/main.ts:12:5', '/p', '/p/src/main.ts'],
    ['./lib/a.js(3,4)', '/p/', '/p/lib/a.js'],
    ['/etc/x/y.conf:2', '/p', '/etc/x/y.conf'],
    ['src\\a.cs:1', 'C:\\w', 'C:\\w\\src\\a.cs'],
    ['src/a.ts', null, 'src/a.ts'],
  ])('link %j under %j opens %j', (text, cwd, want) => expect(linkTarget(text, cwd)).toBe(want));

  it('recent text trims the line ends and shortens blank runs', () => {
    expect(recentLines(['', '$ make   ', '', '', '', 'error: x  ', ''])).toBe('$ make\n\nerror: x');
  });

  it.each([
    [null, 13],
    ['50', 13],
    ['9', 9],
    ['24', 24],
    ['abc', 13],
  ])('stored text size %j gives %d', (stored, want) => expect(storedFont(stored)).toBe(want));

  it('text size stops at 9 and 24', () => expect([clampFont(8), clampFont(25), clampFont(14)]).toEqual([9, 24, 14]));

  it('the first 14 package scripts are offered; a bad package file offers none', () => {
    const scripts = Object.fromEntries(Array.from({ length: 20 }, (_, i) => [`s${i}`, 'x']));
    const got = packageScripts(JSON.stringify({ scripts }));
    expect(got).toHaveLength(14);
    expect(got[0]).toEqual({ name: 's0', command: 'npm run s0' });
    expect(packageScripts('{nope')).toEqual([]);
  });
});

describe('terminal keys on Linux', () => {
  const key = (k: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean } = {}, selection = false) =>
    terminalKey({ key: k, ctrlKey: !!mods.ctrl, metaKey: false, shiftKey: !!mods.shift, altKey: !!mods.alt }, selection, false, 'linux');
  it.each([
    [['c', { ctrl: true }, true], null],
    [['C', { ctrl: true, shift: true }, true], { act: 'copy' }],
    [['C', { ctrl: true, shift: true }, false], null],
    [['V', { ctrl: true, shift: true }], { act: 'paste' }],
    [['F', { ctrl: true, shift: true }], { act: 'find' }],
    [['T', { ctrl: true, shift: true }], { shortcut: 'new' }],
    [['PageDown', { ctrl: true }], { shortcut: 'next' }],
    [['=', { ctrl: true }], { shortcut: 'zoomIn' }],
    [['0', { ctrl: true }], { shortcut: 'zoomReset' }],
    [['v', { ctrl: true }], null],
  ] as const)('%j takes %j', (args, want) => expect(key(...(args as unknown as Parameters<typeof key>))).toEqual(want));
});
