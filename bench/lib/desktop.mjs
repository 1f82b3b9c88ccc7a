// The app on a desktop of its own (the end-to-end harness: Xvfb, openbox, a
// session bus), signed in as a returning user on the fake backend, which runs
// on the e2e build's fixed port: run these benches on a loopback of their own.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from '../../tests/e2e/harness/desktop.mjs';
import { startBackend } from '../../tests/e2e/harness/fake_backend.mjs';
import { pollUntil } from '../../tests/e2e/harness/poll.mjs';
import { BENCH_USER, SETTINGS_SHOWN } from './apps.mjs';

// `view` is what the main window shows: "settings" (nothing moves) or "home"
// (its animated bots). `stop()` ends the app and the backend.
export async function signedInDesktop({ view = 'settings' } = {}) {
  const desktop = await startDesktop({ launch: false });
  mkdirSync(join(desktop.dirs.config, 'trovik'), { recursive: true });
  writeFileSync(join(desktop.dirs.config, 'trovik', 'config.json'), JSON.stringify({ session_token: 'session-bench', user: BENCH_USER }));
  const backend = await startBackend(desktop, [
    { method: 'GET', path: '/api/auth/me', status: 200, body: { success: true, user: BENCH_USER }, times: 0 },
    { method: 'GET', path: '/api/history/conversations*', status: 200, body: { conversations: [] }, times: 0 },
    { path: '/api/*', status: 200, body: {}, times: 0 },
  ]);
  await desktop.launchApp();
  const main = desktop.page('main');
  if (view === 'settings') await pollUntil(() => main.exec(new Function(SETTINGS_SHOWN)), { timeout: 60000, what: 'the settings view' });
  else await pollUntil(() => main.exec(() => !!document.querySelector('textarea')), { timeout: 60000, what: 'the signed-in home view' });
  const stop = desktop.stop.bind(desktop);
  desktop.stop = async () => {
    await stop();
    await backend.stop();
  };
  return desktop;
}
