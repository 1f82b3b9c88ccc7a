// The main window's panes as the user moves their dividers in the real app:
// a click leaves no focus on a divider, a key press on one never collapses a
// pane, and the title-bar toggles follow what dragging leaves on screen.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import webdriver from 'selenium-webdriver';
import { realClick, useSignedInPages } from './harness/pages.mjs';
import { pollUntil } from './harness/poll.mjs';

const { By, Key, Origin } = webdriver;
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
  const dragRightDivider = (dx) =>
    app.desktop.inWindow('main', async (driver) => {
      const divider = await driver.findElement(By.css(RIGHT_DIVIDER));
      await driver.actions().move({ origin: divider }).press().move({ x: dx, y: 0, origin: Origin.POINTER, duration: 300 }).release().perform();
    });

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
    await dragRightDivider(-500);
    const opened = await pollUntil(async () => {
      const s = await seen();
      return s.dock > 300 && s;
    }, { what: 'the dock dragged open' });
    assert.equal(opened.dockToggle, 'Hide editor & terminal', JSON.stringify(opened));
    assert.ok(opened.chat >= 340, JSON.stringify(opened));
    assert.equal(opened.dividerFocused, false);

    await dragRightDivider(2000);
    const shut = await pollUntil(async () => {
      const s = await seen();
      return s.dock === 0 && s;
    }, { what: 'the dock dragged shut' });
    assert.deepEqual([shut.dockToggle, shut.chatToggle], ['Show editor & terminal', 'Hide chat']);
  });
});
