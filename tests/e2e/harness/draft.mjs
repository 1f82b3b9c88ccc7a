// A desktop for the writing checker: the app against the fake backend and a
// GTK text field titled "Draft" holding the focus.
import { startDesktop } from './desktop.mjs';
import { startBackend } from './fake_backend.mjs';
import { textField, startClient } from './clients.mjs';

// `ready(desktop)` runs once the app is up, before the field starts.
export async function startDraftDesktop(replies, ready = async () => {}) {
  const parts = {};
  parts.stop = async () => {
    await parts.field?.stop();
    await parts.desktop?.stop();
    await parts.backend?.stop();
  };
  parts.desktop = await startDesktop({ launch: false });
  parts.backend = await startBackend(parts.desktop, replies);
  await parts.desktop.launchApp();
  await ready(parts.desktop);
  parts.field = startClient(parts.desktop, textField, ['Draft']);
  await parts.field.focused();
  return parts;
}
