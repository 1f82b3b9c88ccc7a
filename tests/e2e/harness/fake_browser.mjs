// The desktop's default web browser, played by the fake OAuth sender: it
// answers the authorization URL the way Google's page would redirect.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const build = process.env.TROVIK_BUILD_DIR ? resolve(process.env.TROVIK_BUILD_DIR) : join(repo, 'build');

// `args`: the sender's options, e.g. ['--error', 'access_denied'] or ['--state', 'wrong'].
export function installFakeBrowser(desktop, args = []) {
  const sender = join(build, 'fakes/fake-oauth-sender');
  const apps = join(desktop.dirs.data, 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    join(apps, 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${[sender, ...args].join(' ')} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  writeFileSync(
    join(desktop.dirs.config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\nx-scheme-handler/https=fake-browser.desktop\n',
  );
}
