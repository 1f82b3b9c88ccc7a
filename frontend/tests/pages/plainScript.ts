// Loads one of the plain page scripts of static/ the way a test runner can:
// with a CommonJS-style module object, so it exports instead of starting.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const STATIC = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'static');

export function loadPlainScript<T>(file: string): T {
  const module = { exports: {} as T };
  new Function('module', readFileSync(join(STATIC, file), 'utf8'))(module);
  return module.exports;
}
