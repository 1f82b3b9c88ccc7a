// The main window signed in with the workspace dock open, and what the dock
// tests do in its pages.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDesktop } from './desktop.mjs';
import { startBackend } from './fake_backend.mjs';
import { pollUntil, sleep } from './poll.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const build = process.env.TROVIK_BUILD_DIR ? resolve(process.env.TROVIK_BUILD_DIR) : join(repo, 'build');
const USER = { id: 'u-dock', email: 'ada@example.com', name: 'Ada Lovelace', picture: null, plan: 'pro' };

export async function startDockDesktop({ projects = [], active = null, chatMode = false } = {}) {
  const desktop = await startDesktop({ launch: false });
  mkdirSync(join(desktop.dirs.config, 'trovik'), { recursive: true });
  writeFileSync(join(desktop.dirs.config, 'trovik', 'config.json'), JSON.stringify({ session_token: 'session-dock', user: USER }));
  const backend = await startBackend(desktop, [
    { method: 'GET', path: '/api/auth/me', status: 200, body: { success: true, user: USER }, times: 0 },
    { method: 'GET', path: '/api/history/conversations*', status: 200, body: { conversations: [] }, times: 0 },
    { path: '/api/*', status: 200, body: {}, times: 0 },
  ]);
  await desktop.launchApp();
  const main = desktop.page('main');
  await pollUntil(() => main.exec(() => !!document.querySelector('textarea')), { timeout: 30000, what: 'the signed-in main window' });
  if (projects.length || active || chatMode) {
    await main.exec(
      (list, a, chat) => {
        localStorage.setItem('trovik-projects', JSON.stringify(list));
        if (a) localStorage.setItem('trovik-active-project', a);
        if (chat) localStorage.setItem('trovik-agent-mode', 'off');
        // Marked, so that the old page's composer is not taken for the new one's.
        window.__beforeReload = true;
        setTimeout(() => location.reload(), 50);
        return true;
      },
      projects,
      active,
      chatMode,
    );
    await pollUntil(() => main.exec(() => !window.__beforeReload && !!document.querySelector('textarea')), { timeout: 30000, what: 'the main window again' });
  }
  return { desktop, backend, main, stop: async () => (await desktop.stop(), await backend.stop()) };
}

// Types as the user does (X key events) into the element found by `selector`
// in the main window; a step "key:ctrl+s" presses keys, any other step is
// typed text.
export async function typeKeys(desktop, main, selector, ...steps) {
  // The element may come a render after the click that asks for it.
  await pollUntil(
    () =>
      main.exec((sel) => {
        const el = document.querySelector(sel);
        el?.focus();
        return !!el;
      }, selector),
    { what: `${selector} to type into` },
  );
  const win = await desktop.xWindow('main');
  await desktop.x.xdotool('windowactivate', '--sync', win);
  for (const step of steps) {
    if (step.startsWith('key:')) await desktop.x.xdotool('key', step.slice(4));
    else {
      await desktop.x.type(step);
      // xdotool types faster than a page may take keys: the rest of a
      // step must land before a script moves the focus elsewhere.
      await pollUntil(
        () =>
          main.exec(
            (sel, text) => {
              const el = document.querySelector(sel);
              return !!el && (el.value ?? el.innerText).includes(text);
            },
            selector,
            step,
          ),
        { timeout: 30000, what: `"${step}" typed` },
      ).catch(async (e) => {
        // Where the keys went instead: the page's focus and the element's text.
        const where = await main.exec((sel) => {
          const el = document.querySelector(sel);
          const a = document.activeElement;
          return { windowFocused: document.hasFocus(), active: a && `${a.tagName}.${a.className}`, inElement: !!el && el.contains(a), text: el && (el.value ?? el.innerText) };
        }, selector);
        throw new Error(`${e.message}; ${JSON.stringify(where)}`);
      });
    }
    await sleep(100);
  }
}

// Clicks the tree row of `path` and waits for its tab.
export async function openTreeFile(main, path) {
  await main.exec((p) => {
    const row = [...document.querySelectorAll('[data-testid="file-tree"] [data-path]')].find((r) => r.dataset.path === p);
    row.click();
    return true;
  }, path);
  await pollUntil(() => main.exec((p) => !!document.querySelector(`[data-testid="file-editor"][data-path="${p}"]`), path), { timeout: 30000, what: `the tab of ${path}` });
}

// The editable side of the dock's diff: the right editor side by side, the one
// editor inline (a narrow diff is shown inline whatever the stored layout).
export const DIFF_RIGHT = '[data-testid="diff-view"] .cm-merge-b .cm-content, [data-testid="diff-view"][data-layout="unified"] .cm-content';

// ---- in the page -----------------------------------------------------------

export function clickNamed(name, scope) {
  const root = scope ? document.querySelector(scope) : document;
  const named = (b) => [b.getAttribute('aria-label'), b.title, b.textContent.trim()].includes(name);
  const button = [...root.querySelectorAll('button, [role="tab"], [role="menuitem"], [role="radio"]')].find((b) => named(b) && !b.disabled);
  if (!button) throw new Error(`no enabled button named ${name}`);
  button.click();
  return true;
}

export function openDock() {
  if (document.querySelector('[data-testid="workspace-dock"]')) return true;
  const toggle = [...document.querySelectorAll('button')].find((b) => b.title.startsWith('Show editor & terminal'));
  toggle.click();
  return false;
}

export function dockTab(label) {
  const tab = [...document.querySelectorAll('[data-testid="workspace-dock"] header [role="tab"]')].find((t) => t.textContent === label);
  tab.click();
  return true;
}

export function treeRows() {
  return [...document.querySelectorAll('[data-testid="file-tree"] [data-path]')].map((r) => r.textContent.trim());
}

export function editorText(path) {
  const ed = [...document.querySelectorAll('[data-testid="file-editor"]')].find((e) => e.dataset.path === path);
  return ed ? (ed.querySelector('.cm-content')?.innerText ?? '').replace(/\n$/, '') : null;
}

export function statusBar(path) {
  const ed = [...document.querySelectorAll('[data-testid="file-editor"]')].find((e) => e.dataset.path === path);
  return ed ? [...ed.querySelectorAll('[data-testid="status-bar"] span')].map((s) => s.textContent) : null;
}

export function tabNames() {
  return [...document.querySelectorAll('[data-testid="tab-strip"] [role="tab"]')].map((t) => ({ name: t.textContent.trim(), active: t.getAttribute('aria-selected') === 'true', dirty: t.dataset.dirty === 'true' }));
}

export function contextMenuOn(path) {
  const row = [...document.querySelectorAll('[data-testid="file-tree"] [data-path]')].find((r) => r.dataset.path === path);
  const r = row.getBoundingClientRect();
  row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: r.left + 10, clientY: r.top + 5 }));
  return true;
}

export async function pngOf(desktop, dir, name) {
  mkdirSync(dir, { recursive: true });
  await sleep(400);
  writeFileSync(join(dir, `${name}.png`), await desktop.screenshot('main'));
}

export const artifactsFor = (name) => join(process.env.TROVIK_E2E_ARTIFACTS ? resolve(process.env.TROVIK_E2E_ARTIFACTS) : join(build, 'e2e-artifacts'), name);

// Restarts the app once local storage holding `needle` has reached the disk
// (WebKit writes it a little after the page's change); returns the main page.
export async function restartWithStorage(desktop, needle) {
  const store = join(desktop.dirs.data, 'trovik', 'webview');
  // Keys are kept as UTF-8, values as UTF-16.
  const forms = [Buffer.from(needle, 'utf16le'), Buffer.from(needle, 'utf8')];
  const files = (dir) => readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? files(join(dir, e.name)) : [join(dir, e.name)]));
  const holds = (f) => {
    const bytes = readFileSync(f);
    return forms.some((form) => bytes.includes(form));
  };
  await pollUntil(() => files(store).some(holds), { what: `${needle} in the data store` });
  await sleep(1500);
  await desktop.restartApp();
  const main = desktop.page('main');
  await pollUntil(() => main.exec(() => !!document.querySelector('textarea')), { timeout: 30000, what: 'the main window after the restart' });
  return main;
}
