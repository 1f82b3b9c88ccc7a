// Another user of this machine, for tests of what that user's programs may do
// to the app. As root a command runs as "nobody" through setpriv; elsewhere no
// other uid can be had, and the test skips with the reason in its output.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const OTHER_UID = 65534;

// Why no other uid can be had here, or null when one can.
export function otherUserUnavailable() {
  if (process.getuid() === 0) return null;
  return `no other uid: the tests run as uid ${process.getuid()}, and only root can start a process as another user`;
}

// The command line that runs `command` with `args` as the other user.
export function asOtherUser(command, args = []) {
  return ['setpriv', ['--reuid', String(OTHER_UID), '--regid', String(OTHER_UID), '--clear-groups', command, ...args]];
}

// For node:test: `test('…', { skip: visibleSkip() }, …)`; the tag lets the
// test summary list every check that did not run and why.
export function visibleSkip() {
  const why = otherUserUnavailable();
  return why ? `[visible-skip] ${why}` : false;
}

// A program for WebKitWebDriver to start in place of the app, which starts
// the app with file permissions holding for it as for a user's program: as
// root without the capabilities that pass them (so a file of mode 0 cannot
// be read), elsewhere as it is. Written into `dir` and run from there.
export function launcherWithoutFileCapabilities(dir, binary) {
  const launcher = join(dir, 'launch-without-file-capabilities');
  const drop = process.getuid() === 0 ? 'setpriv --bounding-set -dac_override,-dac_read_search,-fowner ' : '';
  writeFileSync(launcher, `#!/bin/sh\nexec ${drop}${JSON.stringify(binary)} "$@"\n`, { mode: 0o700 });
  return launcher;
}
