// An agent run that gives up offline, as a user meets it: a stored sign-in,
// nothing listening where the backend should be, the task typed into the
// composer of a freshly started app. The run retries its model step four
// times and fails; the app must live on and show the failure. The crash this
// guards against came mostly on the first run after a start, about half the
// time, so the test starts the app afresh for each of several runs.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import webdriver from 'selenium-webdriver';
import { startDesktop } from './harness/desktop.mjs';
import { clickAndType } from './harness/elements.mjs';
import { pollUntil, sleep } from './harness/poll.mjs';
import { isAlive } from './harness/processes.mjs';

const { Key } = webdriver;
const USER = { id: 'u-off', email: 'ada@example.com', name: 'Ada', picture: null, plan: 'pro' };
const RUNS = 4;

const failureShown = () => [...document.querySelectorAll('*')].some((e) => e.childElementCount === 0 && e.textContent.startsWith('⚠️'));

describe('an agent run that gives up offline', { timeout: 560000 }, () => {
  let desktop;
  const main = () => desktop.page('main');

  before(async () => {
    desktop = await startDesktop({ launch: false });
    mkdirSync(join(desktop.dirs.config, 'trovik'), { recursive: true });
    writeFileSync(join(desktop.dirs.config, 'trovik', 'config.json'), JSON.stringify({ session_token: 'session-offline', user: USER }), { mode: 0o600 });
  });
  after(async () => {
    await desktop?.stop();
  });

  it(`fails with its message and leaves the app running, ${RUNS} times from a fresh start`, async () => {
    for (let run = 1; run <= RUNS; ++run) {
      if (run === 1) await desktop.launchApp();
      else await desktop.restartApp();
      const pid = desktop.appPid;
      await pollUntil(() => main().exec(() => !!document.querySelector('textarea')), { timeout: 30000, what: 'the composer' });
      await desktop.inWindow('main', (driver) => clickAndType(driver, 'textarea', `list the files in my home folder (${run})`, Key.ENTER));
      // Four retries wait 3 + 6 + 12 + 24 s before the run gives up.
      const seen = await pollUntil(async () => (isAlive(pid) ? (await main().exec(failureShown)) && 'failed' : 'died'), {
        timeout: 120000,
        interval: 500,
        what: `the failure of run ${run} in the thread`,
      });
      assert.equal(seen, 'failed', `the app died during run ${run}`);
      // The crash came just as the run ended: give the ending time to finish.
      await sleep(3000);
      assert.ok(isAlive(pid), `the app is still running after run ${run}`);
      assert.equal(await main().exec(() => document.querySelector('textarea') !== null), true);
    }
  });
});
