// Compressed size of the embedded interface: the whole asset table, and what
// each page loads at start (its HTML, entry script, module preloads and style
// sheets). Brotli at the embedding tool's quality, so the numbers match the table.
//
//   node bench/interface_size.mjs [--dist frontend/dist] [--budget 1900000]
import { readdirSync, readFileSync, statSync, existsSync } from 'node:fs';
import { join, relative, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : fallback;
};
const dist = resolve(opt('--dist', join(here, '../frontend/dist')));
const budget = Number(opt('--budget', 1_900_000));
if (!existsSync(join(dist, 'index.html'))) throw new Error(`no ${dist}/index.html: build the interface first`);

const brotli = (buf) =>
  brotliCompressSync(buf, { params: { [constants.BROTLI_PARAM_QUALITY]: 9, [constants.BROTLI_PARAM_SIZE_HINT]: buf.length } }).length;

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    return statSync(p).isDirectory() ? files(p) : [p];
  });
}

const table = new Map(files(dist).map((p) => [`/${relative(dist, p)}`, readFileSync(p)]));
const compressed = new Map([...table].map(([k, v]) => [k, brotli(v)]));
const sum = (keys) => keys.reduce((n, k) => n + (compressed.get(k) ?? 0), 0);
const kb = (n) => `${(n / 1024).toFixed(1)} KiB`;

// Local references of a page that load before its first paint.
function startLoad(page) {
  const html = table.get(page).toString('utf8');
  const refs = [...html.matchAll(/<(?:script|link)\b[^>]*?(?:src|href)="(\/[^"]+)"[^>]*>/g)]
    .filter(([tag]) => !/rel="(?:icon|preconnect)"/.test(tag))
    .map(([, ref]) => ref);
  return [page, ...new Set(refs)];
}

const raw = [...table.values()].reduce((n, b) => n + b.length, 0);
const total = sum([...table.keys()]);
console.log(`interface: ${table.size} files, ${kb(raw)} raw, ${kb(total)} compressed (budget ${kb(budget)}: ${total <= budget ? 'within' : 'OVER'})`);
for (const page of ['/index.html', '/overlay.html', '/copilot.html', '/scrivo.html', '/shield.html']) {
  if (!table.has(page)) continue;
  const keys = startLoad(page);
  const missing = keys.filter((k) => !table.has(k));
  console.log(`  ${page.padEnd(14)} start-up load ${kb(sum(keys)).padStart(10)} in ${keys.length} files${missing.length ? `; MISSING ${missing.join(' ')}` : ''}`);
}
if (argv.includes('--files')) {
  for (const [k, n] of [...compressed].sort((a, b) => b[1] - a[1])) console.log(`    ${kb(n).padStart(10)}  ${k}`);
}
