// Where a window's page may go: documents a page makes of its own text
// (data: and blob: addresses) load in frames, never as a window's page.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop } from './harness/desktop.mjs';
import { sleep } from './harness/poll.mjs';
import { WINDOW_TABLE } from './harness/window_table.mjs';

// Loads each made address in a frame and reports whether it loaded.
function framesLoad() {
  const blob = URL.createObjectURL(new Blob(['<p>made</p>'], { type: 'text/html' }));
  const load = (src) =>
    new Promise((resolve) => {
      const frame = document.createElement('iframe');
      frame.style.display = 'none';
      frame.onload = () => {
        frame.remove();
        resolve('load');
      };
      setTimeout(() => resolve('no load'), 5000);
      frame.src = src;
      document.body.appendChild(frame);
    });
  return Promise.all([load('data:text/html,<p>made</p>'), load(blob)]);
}

function navigateTo(kind) {
  const address =
    kind === 'data'
      ? 'data:text/html,<title>made</title><p>made</p>'
      : URL.createObjectURL(new Blob(['<title>made</title><p>made</p>'], { type: 'text/html' }));
  setTimeout(() => {
    window.location.href = address;
  }, 0);
  return true;
}

describe('top-level navigation', { timeout: 300000 }, () => {
  let desktop;
  before(async () => {
    desktop = await startDesktop();
  });
  after(() => desktop?.stop());

  it('frames load data: and blob: documents', async () => {
    for (const { label } of WINDOW_TABLE) {
      assert.deepEqual(await desktop.page(label).exec(framesLoad), ['load', 'load'], label);
    }
  });

  it('no window navigates its page to a data: or blob: address', async () => {
    for (const { label, page } of WINDOW_TABLE) {
      for (const kind of ['data', 'blob']) {
        await desktop.page(label).exec(navigateTo, kind);
        await sleep(800);
        const still = await desktop.page(label).exec(() => ({
          href: window.location.href,
          framework: typeof window.__TROVIK__?.core?.invoke,
        }));
        assert.deepEqual(still, { href: page, framework: 'function' }, `${label}, ${kind}:`);
      }
    }
  });
});
