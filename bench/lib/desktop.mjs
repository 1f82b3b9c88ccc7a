// The app on a desktop of its own (the end-to-end harness: Xvfb, openbox, a
// session bus), signed in as a returning user on the fake backend, which runs
// on the e2e build's fixed port: run these benches on a loopback of their own.
import { startDockDesktop } from '../../tests/e2e/harness/dock.mjs';
import { pollUntil } from '../../tests/e2e/harness/poll.mjs';
import { SETTINGS_SHOWN } from './apps.mjs';

// `view` is what the main window shows: "settings" (nothing moves) or "home"
// (its animated bots). `stop()` ends the app and the backend.
export async function signedInDesktop({ view = 'settings' } = {}) {
  const { desktop, backend, main } = await startDockDesktop();
  if (view === 'settings') await pollUntil(() => main.exec(new Function(SETTINGS_SHOWN)), { timeout: 60000, what: 'the settings view' });
  const stopDesktop = desktop.stop.bind(desktop);
  desktop.stop = async () => {
    await stopDesktop();
    await backend.stop();
  };
  return desktop;
}
