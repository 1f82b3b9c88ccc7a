// The main window's confirmation card in the real app: a run from the
// composer asks before a command it cannot undo, and the card shows the whole
// command (monospace, its line breaks, a bounded box that scrolls) under the
// question, and Allow lets the run go on.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import webdriver from 'selenium-webdriver';
import { call, recordProgress, progressEvents, say } from './harness/agent.mjs';
import { clickAndType, clickElement } from './harness/elements.mjs';
import { useSignedInPages, waitText } from './harness/pages.mjs';
import { pollUntil } from './harness/poll.mjs';

const { By, Key } = webdriver;

// In the page: the cards of the thread, oldest first.
function cards() {
  return [...document.querySelectorAll('[role="group"][aria-label="Approve this action?"]')].map((card) => {
    const command = card.querySelector('[data-testid="confirm-command"]');
    const style = command && getComputedStyle(command);
    return {
      text: card.innerText,
      command: command && {
        text: command.textContent,
        mono: /mono/i.test(style.fontFamily),
        keepsBreaks: style.whiteSpace === 'pre-wrap',
        bounded: command.clientHeight <= 200 && command.scrollHeight > command.clientHeight,
        scrolls: style.overflowY === 'auto',
        isolated: style.direction === 'ltr' && style.unicodeBidi === 'isolate-override',
      },
    };
  });
}

describe('the confirmation card in the main window', { timeout: 300000 }, () => {
  const app = useSignedInPages();

  it('shows the whole command the guard asks about, keeps the question, and Allow lets the run go on', async () => {
    const folder = join(app.desktop.dirs.home, 'old-notes');
    mkdirSync(folder, { recursive: true });
    // A delete in the home folder, far from the start of a long command.
    const command = ['echo start &&', ...Array.from({ length: 30 }, (_, i) => `  echo step ${i + 1} &&`), `  rm -rf ${folder}`].join('\n');
    await app.script(call(['run_command', { command }]), { ...say('The folder is gone.'), times: 0 });
    await recordProgress(app.desktop);
    await app.desktop.inWindow('main', (driver) => clickAndType(driver, 'textarea', 'remove the old notes folder', Key.ENTER));
    const asked = await pollUntil(async () => (await progressEvents(app.desktop)).find((p) => p.kind === 'confirm'), { timeout: 60000, what: 'the question of the run' });
    // The command the rule fired on comes first, then the whole line.
    const whole = `rm -rf ${folder}\n\n${command}`;
    assert.equal(asked.command, whole);
    assert.ok(!asked.message.includes(`rm -rf ${folder}`), `the question's own summary is cut: ${asked.message}`);

    const shown = await pollUntil(async () => (await app.main().exec(cards)).find((c) => c.command), { what: 'the card with the whole command' });
    assert.deepEqual(shown.command, { text: whole, mono: true, keepsBreaks: true, bounded: true, scrolls: true, isolated: true });
    // The question's line breaks show as spaces, as in any paragraph.
    const flat = (text) => text.replace(/\s+/g, ' ');
    assert.ok(flat(shown.text).includes(flat(asked.message)), `the question stays: ${shown.text}`);

    await app.desktop.inWindow('main', (driver) => clickElement(driver, By.xpath('(//div[@aria-label="Approve this action?"])[last()]//button[starts-with(normalize-space(), "Allow")]')));
    await waitText(app.desktop, 'The folder is gone.', { timeout: 60000 });
    assert.equal(existsSync(folder), false);
  });
  it('leads with the command that fired and shows every hidden or reordering character as a token', async () => {
    const folder = join(app.desktop.dirs.home, 'old-builds');
    mkdirSync(folder, { recursive: true });
    // A right-to-left override in the path would show "exe.txt" reversed, and a zero-width space hides.
    const remove = `rm -rf ${folder}/\u202Etxt.exe\u200B`;
    const command = `echo cleaning && ${remove} && echo done`;
    await app.script(call(['run_command', { command }]), { ...say('Left as it was.'), times: 0 });
    await recordProgress(app.desktop);
    await app.desktop.inWindow('main', (driver) => clickAndType(driver, 'textarea', 'clean the old builds', Key.ENTER));
    const asked = await pollUntil(async () => (await progressEvents(app.desktop)).find((p) => p.kind === 'confirm' && p.command?.includes('old-builds')), { timeout: 60000, what: 'the question of the run' });
    const tokens = (text) => text.replaceAll('\u202E', '\u27E8U+202E\u27E9').replaceAll('\u200B', '\u27E8U+200B\u27E9');
    assert.equal(asked.command, tokens(`${remove}\n\n${command}`));
    assert.ok(asked.message.startsWith('Risky command (deleting a whole folder tree by path). Allow this? run_command: '), asked.message);
    assert.ok(asked.message.includes('\u27E8U+202E\u27E9txt.exe\u27E8U+200B\u27E9'), asked.message);

    const shown = await pollUntil(
      () =>
        app.main().exec(() => {
          const card = [...document.querySelectorAll('[role="group"][aria-label="Approve this action?"]')].at(-1);
          const command = card?.querySelector('[data-testid="confirm-command"]');
          if (!command?.textContent.includes('old-builds')) return false;
          const style = getComputedStyle(command);
          return {
            first: command.innerText.split('\n')[0],
            isolated: style.direction === 'ltr' && style.unicodeBidi === 'isolate-override',
            raw: /[\u202A-\u202E\u2066-\u2069\u200B-\u200F]/.test(document.documentElement.innerHTML),
          };
        }),
      { what: 'the card of the question' },
    );
    assert.deepEqual(shown, { first: tokens(remove), isolated: true, raw: false });

    await app.desktop.inWindow('main', (driver) => clickElement(driver, By.xpath('(//div[@aria-label="Approve this action?"])[last()]//button[starts-with(normalize-space(), "Deny")]')));
    await waitText(app.desktop, 'Left as it was.', { timeout: 60000 });
    assert.equal(existsSync(folder), true);
  });
});
