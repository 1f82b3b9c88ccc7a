import { describe, expect, it } from 'vitest';
import { loadFramework } from './harness';

const REGION = `
  <header id="bar" data-trovik-drag-region>
    <span id="name">Nolari <b id="bold">Zuvavez</b></span>
    <button id="close"><svg id="icon"></svg></button>
    <a id="link" href="/help">help</a>
    <input id="search" />
    <div id="editable" contenteditable><i id="inside-editable">x</i></div>
  </header>
  <main id="content"></main>
  ${nested(10, 'ten-up')}
  ${nested(11, 'eleven-up')}
`;

// A press target whose drag-region ancestor is `levels` parents up.
function nested(levels: number, id: string): string {
  const wrappers = levels - 1;
  return `<div data-trovik-drag-region>${'<div>'.repeat(wrappers)}<p id="${id}">x</p>${'</div>'.repeat(wrappers)}</div>`;
}

describe('drag region', () => {
  it.each([
    ['the region itself', 'bar', {}, 'start_dragging'],
    ['text inside it', 'bold', {}, 'start_dragging'],
    ['an ancestor ten levels up', 'ten-up', {}, 'start_dragging'],
    ['a double click', 'name', { detail: 2 }, 'internal_toggle_maximize'],
    ['a button inside it', 'close', {}, null],
    ['an icon inside that button', 'icon', {}, null],
    ['a link inside it', 'link', {}, null],
    ['an input inside it', 'search', {}, null],
    ['content-editable text inside it', 'inside-editable', {}, null],
    ['the secondary button', 'bar', { button: 2 }, null],
    ['the middle button', 'bar', { button: 1 }, null],
    ['outside any region', 'content', {}, null],
    ['an ancestor eleven levels up', 'eleven-up', {}, null],
  ])('a press on %s', (_name, id, init, command) => {
    const page = loadFramework({ label: 'main', body: REGION });
    const press = new page.window.MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, detail: 1, ...init });
    page.document.getElementById(id)!.dispatchEvent(press);
    expect(page.sent.map(({ cmd, args }) => ({ cmd, args }))).toEqual(
      command ? [{ cmd: `plugin:window|${command}`, args: { label: 'main' } }] : [],
    );
    expect(press.defaultPrevented).toBe(command !== null);
  });
});

describe('links', () => {
  it.each([
    ['https in a new tab', '<a id="a" href="https://example.com/x?q=1" target="_blank">x</a>', 'https://example.com/x?q=1'],
    ['http to another origin', '<a id="a" href="http://example.com/">x</a>', 'http://example.com/'],
    ['mailto', '<a id="a" href="mailto:help@example.com">x</a>', 'mailto:help@example.com'],
    ['tel', '<a id="a" href="tel:+15550100">x</a>', 'tel:+15550100'],
    ['our origin in a new tab', '<a id="a" href="/about" target="_blank">x</a>', 'http://app.localhost/about'],
    ['text inside an external link', '<a href="https://example.com/"><span id="a">x</span></a>', 'https://example.com/'],
    ['our origin', '<a id="a" href="/settings">x</a>', null],
    ['a fragment', '<a id="a" href="#top">x</a>', null],
    ['javascript in a new tab', '<a id="a" href="javascript:void(0)" target="_blank">x</a>', null],
    ['ftp in a new tab', '<a id="a" href="ftp://example.com/f" target="_blank">x</a>', null],
    ['an anchor without href', '<a id="a" target="_blank">x</a>', null],
  ])('a click on %s', (_name, body, url) => {
    const page = loadFramework({ body });
    const click = new page.window.MouseEvent('click', { bubbles: true, cancelable: true });
    page.document.getElementById('a')!.dispatchEvent(click);
    expect(page.sent.map(({ cmd, args }) => ({ cmd, args }))).toEqual(
      url ? [{ cmd: 'plugin:opener|open_url', args: { url } }] : [],
    );
    expect(click.defaultPrevented).toBe(url !== null);
  });
});
