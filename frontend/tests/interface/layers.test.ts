// The interface's imports run one way: a folder under src/ imports its own
// files and the folders of the layers below it, never a folder of its own
// layer or above (a page never reaches into another page or into a view's
// host).
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, normalize, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const SRC = join(dirname(fileURLToPath(import.meta.url)), '../../src');

// Top layer first.
const LAYERS: string[][] = [
  ['main', 'copilot', 'overlay', 'scrivo'], // a page per window
  ['MeetingView', 'RightDock'], // views the main window shows
  ['useMeeting'], // the meeting's state, for its view and the copilot bar
  ['ui', 'ocellaBot', 'orb', 'sync'], // shared widgets, the bots, the writing check
  ['shell'], // mounting a page, its error boundary
  ['shortcuts'], // the native commands and events
  ['platform'],
];

const layerOf = (folder: string) => LAYERS.findIndex((layer) => layer.includes(folder));

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

const IMPORT = /(?:\bfrom|\bimport)\s*\(?\s*['"](\.{1,2}\/[^'"]*)['"]/g;

// Every relative import that stays inside src/, as folder-to-folder steps.
function imports() {
  return sourceFiles(SRC).flatMap((file) => {
    const from = relative(SRC, file);
    return [...readFileSync(file, 'utf8').matchAll(IMPORT)].flatMap(([, spec]) => {
      const to = relative(SRC, normalize(join(dirname(file), spec)));
      if (to.startsWith('..')) return [];
      return [{ from, to, fromFolder: from.split(sep)[0], toFolder: to.split(sep)[0] }];
    });
  });
}

describe('the interface source tree', () => {
  const all = imports();

  it('has a layer for every folder', () => {
    const folders = readdirSync(SRC).filter((name) => statSync(join(SRC, name)).isDirectory());
    expect(folders.filter((folder) => layerOf(folder) === -1)).toEqual([]);
    expect(readdirSync(SRC).filter((name) => !folders.includes(name))).toEqual([]);
  });

  it('finds the imports it judges', () => {
    expect(all.some(({ fromFolder, toFolder }) => fromFolder === 'main' && toFolder === 'ui')).toBe(true);
  });

  it('imports only from the layers below a folder', () => {
    const upward = all
      .filter(({ fromFolder, toFolder }) => fromFolder !== toFolder && layerOf(toFolder) <= layerOf(fromFolder))
      .map(({ from, to }) => `${from} imports ${to}`);
    expect(upward).toEqual([]);
  });
});
