// Local storage shared by the five windows through one persistent website
// data store under XDG_DATA_HOME: storage events cross windows, and the values
// are still there after the app is quit and started again.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { pollUntil } from './harness/poll.mjs';
import { LABELS, windowSpec } from './harness/window_table.mjs';

function filesUnder(dir) {
  let files = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    files = statSync(path).isDirectory() ? files.concat(filesUnder(path)) : files.concat(path);
  }
  return files;
}

describe('local storage', { timeout: 240000 }, () => {
  let desktop;
  const key = 'e2e-note';
  const value = `kept ${Date.now()} — ünïcode ✓`;
  const others = LABELS.filter((l) => l !== 'main');

  before(async () => {
    desktop = await startDesktop();
  });
  after(() => desktop?.stop());

  it('a value set in main arrives as a storage event in every other window', async () => {
    for (const label of others)
      await desktop.page(label).exec(() => {
        window.__e2eStorage = [];
        window.addEventListener('storage', (e) => window.__e2eStorage.push({ key: e.key, newValue: e.newValue, url: e.url }));
        return null;
      });
    await desktop.page('main').exec((k, v) => {
      localStorage.setItem(k, v);
      return null;
    }, key, value);
    for (const label of others) {
      const events = await pollUntil(
        async () => {
          const got = await desktop.page(label).exec(() => window.__e2eStorage);
          return got.length > 0 && got;
        },
        { what: `a storage event in ${label}` },
      );
      assert.deepEqual(events, [{ key, newValue: value, url: windowSpec('main').page }], label);
      assert.equal(await desktop.page(label).exec((k) => localStorage.getItem(k), key), value);
    }
  });

  it('the value is written to the data store in the data folder and read back after a restart', async () => {
    const store = join(desktop.dirs.data, 'trovik', 'webview');
    // Local storage keeps text as UTF-16.
    const needle = Buffer.from(value, 'utf16le');
    await pollUntil(() => filesUnder(store).some((f) => readFileSync(f).includes(needle)), {
      what: `the value in a file under ${store}`,
    });
    const firstPid = desktop.appPid;
    await desktop.restartApp();
    assert.notEqual(desktop.appPid, firstPid, 'a new process');
    for (const label of ['main', 'scrivo'])
      assert.equal(await desktop.page(label).exec((k) => localStorage.getItem(k), key), value, label);
  });
});
