// Test clients on a test's display: ones that report what they see as JSON
// lines, and another client holding the clipboard.
import { spawn } from 'node:child_process';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { adopt, check, stopPids, isAlive } from './processes.mjs';
import { pollUntil } from './poll.mjs';

const here = dirname(fileURLToPath(import.meta.url));
// A GTK window with one text field that prints its whole text after each change.
export const textField = join(here, '../../fakes/desktop/text_field.py');

// A test client whose JSON lines are collected as they come.
export function startClient(desktop, command, args) {
  const child = spawn(command, args, { env: desktop.env, stdio: ['ignore', 'pipe', 'inherit'] });
  adopt(child.pid);
  const client = { child, lines: [] };
  let text = '';
  child.stdout.on('data', (chunk) => {
    text += chunk;
    let nl;
    while ((nl = text.indexOf('\n')) >= 0) {
      client.lines.push(JSON.parse(text.slice(0, nl)));
      text = text.slice(nl + 1);
    }
  });
  client.of = (type) => client.lines.filter((l) => l.type === type);
  client.focused = () => pollUntil(() => client.of('focus').length > 0, { what: `${command} to get the focus` });
  client.stop = () => stopPids([child.pid].filter(isAlive));
  return client;
}

// Holds the clipboard from another client until stopped; `type` offers the
// bytes as that target instead of as text.
export function xclipHolding(desktop, text, type) {
  const target = type ? ['-t', type] : [];
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', ...target, '-i'], { env: desktop.env, stdio: ['pipe', 'ignore', 'ignore'] });
  adopt(owner.pid);
  owner.stdin.end(text);
  return owner;
}
export const clipboard = (desktop) => check('xclip', ['-selection', 'clipboard', '-o'], { env: desktop.env });
