// What a test's folders hold, to compare before and after the app acted.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

// Every file and folder of `names` below `base` (the folders walked), each
// with its mode and contents: { "a/b.txt": "33188 <base64>", "a": "16877 dir" }.
export function fileTree(base, names) {
  const entries = {};
  const walk = (path, name) => {
    const st = statSync(path);
    entries[name] = `${st.mode} ${st.isDirectory() ? 'dir' : readFileSync(path, 'base64')}`;
    if (st.isDirectory()) for (const child of readdirSync(path)) walk(join(path, child), `${name}/${child}`);
  };
  for (const name of names) walk(join(base, name), name);
  return entries;
}
