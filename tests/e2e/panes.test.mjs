// The main window's panes as the user moves their dividers in the real app:
// a click leaves no focus on a divider, a key press on one never collapses a
// pane, and the title-bar toggles follow what dragging leaves on screen.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import webdriver from 'selenium-webdriver';
import { realClick, useSignedInPages } from './harness/pages.mjs';
import { pollUntil } from './harness/poll.mjs';

const { Key } = webdriver;
// The divider between the chat and the (closed) dock, at the window's right edge.
const RIGHT_DIVIDER = '#dock-divider';

// What is on screen and what the title bar's toggles say; `drawn` first waits
// until the page has drawn what the last input did.
async function panes(drawn = false) {
  if (drawn) await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const width = (id) => Math.round(document.getElementById(id)?.getBoundingClientRect().width ?? -1);
  const titles = [...document.querySelectorAll('button[title]')].map((b) => b.title.split(' (')[0]);
  const toggle = (name) => titles.find((t) => t === `Hide ${name}` || t === `Show ${name}`) ?? null;
  return {
    chat: width('main-content'),
    dock: width('right-dock'),
    chatToggle: toggle('chat'),
    dockToggle: toggle('editor & terminal'),
    dividerFocused: !!document.activeElement?.hasAttribute('data-separator'),
  };
}

describe('main window panes', { timeout: 300000 }, () => {
  const app = useSignedInPages();
  const seen = () => app.main().exec(panes);
  // Drags the divider with the X pointer by dx, kept inside the window, and
  // answers what the page shows once it has handled the release.
  async function dragRightDivider(dx) {
    const { desktop } = app;
    const ups = await app.main().exec(() => {
      if (window.__e2eUps === undefined) {
        window.__e2eUps = 0;
        window.addEventListener('pointerup', () => window.__e2eUps++, true);
      }
      return window.__e2eUps;
    });
    const win = await desktop.x.info(await desktop.xWindow('main'));
    const r = await app.main().exec((css) => {
      const b = document.querySelector(css).getBoundingClientRect();
      return { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2) };
    }, RIGHT_DIVIDER);
    const from = { x: win.x + Math.min(r.x, win.width - 1), y: win.y + r.y };
    const to = Math.max(win.x + 1, Math.min(win.x + win.width - 1, from.x + dx));
    await desktop.x.xdotool('mousemove', from.x, from.y);
    await desktop.x.xdotool('mousedown', 1);
    for (const f of [0.25, 0.5, 0.75, 1]) await desktop.x.xdotool('mousemove', Math.round(from.x + (to - from.x) * f), from.y);
    await desktop.x.xdotool('mouseup', 1);
    await pollUntil(() => app.main().exec((n) => window.__e2eUps > n, ups), { what: 'the page to see the release' });
    return app.main().exec(panes, true);
  }

  it('a clicked divider keeps no focus, and Enter on a focused one leaves the chat open', async () => {
    const start = await seen();
    assert.ok(start.chat >= 340, JSON.stringify(start));
    assert.deepEqual([start.chatToggle, start.dockToggle, start.dock], ['Hide chat', 'Show editor & terminal', 0]);

    await realClick(app.desktop, RIGHT_DIVIDER);
    await pollUntil(async () => !(await seen()).dividerFocused, { what: 'the divider to give the focus up' });

    // A keyboard user reaches it with Tab; Enter there would have hidden the chat.
    await app.main().exec((css) => (document.querySelector(css).focus(), null), RIGHT_DIVIDER);
    await app.desktop.inWindow('main', async (driver) => driver.switchTo().activeElement().sendKeys(Key.ENTER));
    // Read once the page has drawn what the key did.
    const after = await app.main().exec(panes, true);
    assert.equal(after.chat, start.chat, 'the chat keeps its width');
    assert.equal(after.chatToggle, 'Hide chat');
    await app.main().exec(() => (document.activeElement.blur(), null));
  });

  it('dragging the dock open and shut again changes its toggle with it', async () => {
    const opened = await dragRightDivider(-500);
    assert.ok(opened.dock > 300 && opened.chat >= 340, JSON.stringify(opened));
    assert.deepEqual([opened.dockToggle, opened.chatToggle, opened.dividerFocused], ['Hide editor & terminal', 'Hide chat', false]);

    const shut = await dragRightDivider(2000);
    assert.equal(shut.dock, 0, JSON.stringify(shut));
    assert.deepEqual([shut.dockToggle, shut.chatToggle], ['Show editor & terminal', 'Hide chat']);
  });
});
