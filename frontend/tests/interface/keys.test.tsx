import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import {
  CheckIcon,
  comboParts,
  createIcon,
  cx,
  defaultShortcut,
  detectPlatform,
  formatCombo,
  formatDefaultShortcut,
  isModKey,
  keyLabel,
} from '../../src/shortcuts';

describe('formatCombo', () => {
  it.each([
    ['Ctrl+Shift+Space', 'Ctrl+Shift+Space', '⌃⇧ Space'],
    ['Cmd+Shift+Space', 'Shift+Win+Space', '⇧⌘ Space'],
    ['Ctrl+Alt+Shift+Arrows', 'Ctrl+Alt+Shift+Arrow keys', '⌃⌥⇧ Arrow keys'],
    ['Ctrl+Alt+Enter', 'Ctrl+Alt+Enter', '⌃⌥↩'],
    ['Mod+K', 'Ctrl+K', '⌘K'],
    ['Mod+Shift+F', 'Ctrl+Shift+F', '⇧⌘F'],
    ['Shift+Alt+Ctrl+X', 'Ctrl+Alt+Shift+X', '⌃⌥⇧X'],
    ['Shift+Ctrl+G', 'Ctrl+Shift+G', '⌃⇧G'],
    ['Esc', 'Esc', 'esc'],
    ['Mod+Backspace', 'Ctrl+Backspace', '⌘⌫'],
    ['Ctrl+Shift+\\', 'Ctrl+Shift+\\', '⌃⇧\\'],
  ])('%s shows as %s elsewhere and %s on a Mac', (text, other, mac) => {
    expect(formatCombo(text, false)).toBe(other);
    expect(formatCombo(text, true)).toBe(mac);
  });

  it.each([
    ['Mod+Shift+F', false, ['Ctrl', 'Shift', 'F']],
    ['Mod+Shift+F', true, ['⇧', '⌘', 'F']],
    ['Ctrl+Alt+Arrows', false, ['Ctrl', 'Alt', 'Arrow keys']],
  ])('comboParts(%s, mac %s)', (text, mac, parts) => {
    expect(comboParts(text, mac)).toEqual(parts);
  });

  it.each([
    ['Enter', true, '↩'],
    ['Enter', false, 'Enter'],
    ['Backspace', true, '⌫'],
    ['Esc', true, 'esc'],
    ['Arrows', false, 'Arrow keys'],
    ['Q', true, 'Q'],
  ])('keyLabel(%s, mac %s) is %s', (key, mac, label) => {
    expect(keyLabel(key, mac)).toBe(label);
  });
});

describe('platform and defaults', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit', 'mac'],
    ['Mozilla/5.0 (iPad; CPU OS 17_0)', 'mac'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'linux'],
    [undefined, 'linux'],
  ])('%s is %s', (ua, platform) => {
    expect(detectPlatform(ua)).toBe(platform);
  });

  it.each([
    ['ask', 'linux', 'Ctrl+Shift+Space'],
    ['ask', 'mac', 'Cmd+Shift+Space'],
    ['ocella', 'mac', 'Ctrl+Alt+Q'],
    ['navari', 'windows', 'Ctrl+Shift+\\'],
    ['move', 'linux', 'Ctrl+Alt+Shift+Arrows'],
    ['move', 'windows', 'Ctrl+Alt+Arrows'],
    ['scrivo', 'mac', 'Ctrl+Alt+G'],
  ] as const)('default %s on %s is %s', (id, platform, combo) => {
    expect(defaultShortcut(id, platform)).toBe(combo);
  });

  it.each([
    ['ask', 'mac', '⇧⌘ Space'],
    ['move', 'linux', 'Ctrl+Alt+Shift+Arrow keys'],
    ['suggest', 'mac', '⌃⌥↩'],
  ] as const)('formatDefaultShortcut(%s) on %s', (id, platform, text) => {
    expect(formatDefaultShortcut(id, platform)).toBe(text);
  });

  it.each([
    [{ ctrlKey: true, metaKey: false }, false, true],
    [{ ctrlKey: true, metaKey: true }, false, false],
    [{ ctrlKey: false, metaKey: true }, false, false],
    [{ ctrlKey: false, metaKey: true }, true, true],
    [{ ctrlKey: true, metaKey: true }, true, false],
    [{ ctrlKey: true, metaKey: false }, true, false],
  ])('isModKey(%o, mac %s) is %s', (e, mac, expected) => {
    expect(isModKey(e, mac)).toBe(expected);
  });
});

describe('cx', () => {
  it.each<[unknown[], string]>([
    [['a', '', ['b'], { c: true, d: false }], 'a b c'],
    [[['x', ['y', ['z']]]], 'x y z'],
    [[null, undefined, false, 0, 'k', 3], 'k 3'],
    [[{}], ''],
  ])('cx(%j) is %j', (args, out) => {
    expect(cx(...(args as Parameters<typeof cx>))).toBe(out);
  });
});

describe('createIcon', () => {
  it('draws a 24×24 round-stroked icon hidden from assistive technology', () => {
    const { container } = render(<CheckIcon />);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(svg.getAttribute('stroke')).toBe('currentColor');
    expect(svg.getAttribute('stroke-width')).toBe('2');
    expect(svg.getAttribute('stroke-linecap')).toBe('round');
    expect(svg.getAttribute('fill')).toBe('none');
    expect(svg.getAttribute('aria-hidden')).toBe('true');
  });

  it.each<[string, Record<string, unknown>]>([
    ['a title', { title: 'Done' }],
    ['an aria label', { 'aria-label': 'Done' }],
    ['a role', { role: 'img' }],
    ['children', { children: <title>Done</title> }],
  ])('stays visible to assistive technology with %s', (_n, props) => {
    const { container } = render(<CheckIcon {...props} />);
    expect(container.querySelector('svg')!.hasAttribute('aria-hidden')).toBe(false);
  });

  it.each([
    [48, 1],
    [12, 4],
  ])('absoluteStrokeWidth keeps the line width at size %i (stroke %s)', (size, stroke) => {
    const Plus = createIcon('plus', [['path', { d: 'M5 12h14', key: 'a' }]]);
    const { container } = render(<Plus size={size} absoluteStrokeWidth className="x" />);
    const svg = container.querySelector('svg')!;
    expect(Number(svg.getAttribute('stroke-width'))).toBe(stroke);
    expect(svg.getAttribute('width')).toBe(String(size));
    expect(svg.getAttribute('class')).toContain('x');
  });
});
