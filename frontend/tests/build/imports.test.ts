// The interface's imports run one way: no file reaches itself again through
// what it imports, and the layers at the bottom (the framework's module API,
// then the bindings) import nothing above them.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = resolve(__dirname, '../../src');
const IMPORT = /(?:import|export)\s+(?:type\s+)?(?:[^'";]*?\sfrom\s+)?['"](\.[^'"]+)['"]/g;

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) ? [path] : [];
  });
}

function target(from: string, spec: string): string | null {
  const base = resolve(dirname(from), spec);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')])
    if (existsSync(candidate) && statSync(candidate).isFile()) return relative(SRC, candidate);
  return null;
}

// file -> the files it imports, all relative to src/.
function importGraph(): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const file of sources(SRC)) {
    const text = readFileSync(file, 'utf8');
    const found = [...text.matchAll(IMPORT)].map((m) => target(file, m[1])).filter((t): t is string => t !== null);
    graph.set(relative(SRC, file), found);
  }
  return graph;
}

function cycles(graph: Map<string, string[]>): string[] {
  const state = new Map<string, 'open' | 'done'>();
  const path: string[] = [];
  const found: string[] = [];
  const visit = (file: string) => {
    state.set(file, 'open');
    path.push(file);
    for (const next of graph.get(file) ?? []) {
      if (state.get(next) === 'open') found.push([...path.slice(path.indexOf(next)), next].join(' -> '));
      else if (!state.has(next)) visit(next);
    }
    path.pop();
    state.set(file, 'done');
  };
  for (const file of graph.keys()) if (!state.has(file)) visit(file);
  return found;
}

describe('the import graph', () => {
  const graph = importGraph();

  it('reads the tree', () => {
    expect(graph.get('shortcuts/types.ts')).toContain('shortcuts/records.ts');
  });

  it('has no circle', () => {
    expect(cycles(graph)).toEqual([]);
  });

  it.each([
    ['platform/', ['platform/']],
    ['shortcuts/', ['shortcuts/', 'platform/']],
  ])('%s imports only from %j', (layer, allowed) => {
    const upward = [...graph]
      .filter(([file]) => file.startsWith(layer))
      .flatMap(([file, imports]) => imports.filter((t) => !allowed.some((a) => t.startsWith(a))).map((t) => `${file} -> ${t}`));
    expect(upward).toEqual([]);
  });

  it('finds a circle where there is one', () => {
    const looped = new Map([
      ['a.ts', ['b.ts']],
      ['b.ts', ['c.ts']],
      ['c.ts', ['a.ts']],
    ]);
    expect(cycles(looped)).toEqual(['a.ts -> b.ts -> c.ts -> a.ts']);
  });
});
