import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { MainApp } from '../src/main/MainApp';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');

afterEach(cleanup);

describe('page entries', () => {
  it.each([
    ['index.html', 'Nolari Zuvavez', ['/orb-engine.js', '/orb.js', '/src/main/main.tsx']],
    ['copilot.html', 'Nolari Navari', ['/src/copilot/main.tsx']],
    ['scrivo.html', 'Nolari Scrivo', ['/src/scrivo/main.tsx']],
    ['overlay.html', 'Nolari Ocella', ['/src/overlay/main.tsx', '/orb-engine.js', '/orb.js', '/overlay.js']],
    ['shield.html', 'Nolari Zuvavez Working', ['/shield.js']],
  ])('%s is titled %s and loads %j', (file, title, scripts) => {
    const doc = new DOMParser().parseFromString(readFileSync(join(ROOT, file), 'utf8'), 'text/html');
    expect(doc.title).toBe(title);
    expect([...doc.scripts].map((s) => s.getAttribute('src'))).toEqual(scripts);
  });
});

describe('main window', () => {
  it('has a drag region across the top holding the title; its controls are buttons, which never start a drag', () => {
    render(<MainApp />);
    const bar = document.getElementById('titlebar')!;
    expect(bar.hasAttribute('data-trovik-drag-region')).toBe(true);
    expect(bar.contains(screen.getAllByText('Nolari Zuvavez')[0])).toBe(true);
    for (const name of ['Minimize', 'Maximize / Restore', /^Close/]) {
      expect(bar.contains(screen.getByRole('button', { name }))).toBe(true);
    }
    expect(bar.querySelector('[data-trovik-drag-region] [data-trovik-drag-region]')).toBeNull();
  });
});
