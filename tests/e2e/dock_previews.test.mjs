// The dock's previews in the real app on documents LibreOffice makes during
// the test: Word, slides, a two-sheet workbook, a CSV, an image and PDFs under
// and over the data-URL limit. Screenshots go to <build>/e2e-artifacts/dock_previews/.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync, appendFileSync } from 'node:fs';
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { pollUntil } from './harness/poll.mjs';
import { artifactsFor, openDock, pngOf, startDockDesktop, statusBar } from './harness/dock.mjs';
import * as odf from './fixtures/flat_odf.mjs';

const run = promisify(execFile);
const artifacts = artifactsFor('dock_previews');
// A 3×2 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAFUlEQVR42mP8z8DAwMDAxMDAwMAAABMEAQGw3Wk2AAAAAElFTkSuQmCC', 'base64');

async function convert(dir, format, source) {
  await run('soffice', [`-env:UserInstallation=file://${join(dir, `lo-${format}`)}`, '--headless', '--convert-to', format, '--outdir', dir, join(dir, source)], { timeout: 180000 });
}

describe('the dock: previews', { timeout: 400000 }, () => {
  let session, desktop, main, dir;
  const at = (name) => join(dir, name);
  const waitFor = (fn, what, ...args) => pollUntil(() => main.exec(fn, ...args), { timeout: 40000, what });
  const editorOf = (path) => `[data-testid="file-editor"][data-path="${path}"]`;
  const statusOf = (name, test, what) =>
    pollUntil(async () => {
      const s = (await main.exec(statusBar, at(name))) ?? [];
      return test(s) && s;
    }, { timeout: 40000, what }).catch(async (e) => {
      throw new Error(`${e.message}; the status bar read ${JSON.stringify(await main.exec(statusBar, at(name)))}`);
    });
  const open = async (name) => {
    await main.exec((p) => (window.__trovikOpen?.(p), true), at(name));
    await waitFor((sel) => !!document.querySelector(sel), `the tab of ${name}`, editorOf(at(name)));
  };

  before(async () => {
    const { mkdtempSync } = await import('node:fs');
    dir = join(mkdtempSync('/tmp/trovik-dock-prev-'), 'docs');
    mkdirSync(dir);
    writeFileSync(at('report.fodt'), odf.report);
    writeFileSync(at('pages.fodt'), odf.pages);
    writeFileSync(at('deck.fodp'), odf.deck);
    writeFileSync(at('book.fods'), odf.book);
    await Promise.all([convert(dir, 'docx', 'report.fodt'), convert(dir, 'pptx', 'deck.fodp'), convert(dir, 'xlsx', 'book.fods'), convert(dir, 'pdf', 'pages.fodt')]);
    writeFileSync(at('big.pdf'), readFileSync(at('pages.pdf')));
    appendFileSync(at('big.pdf'), Buffer.alloc(26 * 1024 * 1024, 0x20));
    writeFileSync(at('table.csv'), 'name;score\nada;3\nbob;4\n');
    writeFileSync(at('dot.png'), PNG);
    session = await startDockDesktop({ projects: [{ path: dir, name: 'docs' }], active: dir });
    ({ desktop, main } = session);
    await waitFor(openDock, 'the dock');
    await waitFor(() => !!document.querySelector('[data-testid="file-tree"]'), 'the tree');
    // Files open as the chat's file links open them, through the dock channel.
    await main.exec(() => {
      window.__trovikOpen = (p) => {
        const row = [...document.querySelectorAll('[data-testid="file-tree"] [data-path]')].find((r) => r.dataset.path === p);
        row.click();
      };
      return true;
    });
  });
  after(() => session?.stop());

  it('a Word document: headings, lists, a table, a picture and the word count', async () => {
    await open('report.docx');
    await waitFor(() => !!document.querySelector('[data-testid="word-preview"] h1'), 'the document');
    const shown = await main.exec(() => {
      const doc = document.querySelector('[data-testid="word-preview"]');
      return { h1: doc.querySelector('h1').textContent, items: doc.querySelectorAll('li').length, cells: doc.querySelectorAll('td').length, img: doc.querySelector('img')?.complete && doc.querySelector('img').naturalWidth > 0 };
    });
    assert.deepEqual(shown, { h1: 'Quarterly report', items: 5, cells: 4, img: true });
    const status = await statusOf('report.docx', (s) => s.some((t) => / words$/.test(t)), 'the word count');
    assert.ok(status.includes('Read-only') && status.includes('Word document'), status.join('|'));
    await pngOf(desktop, artifacts, 'word');
  });

  it('a presentation: slide cards and notes', async () => {
    await open('deck.pptx');
    await waitFor(() => document.querySelectorAll('[data-testid="slide-card"]').length === 3, 'three slide cards');
    assert.deepEqual(await main.exec(() => [...document.querySelectorAll('[data-testid="slide-notes"]')].map((n) => n.textContent)), ['Say hi', 'Questions']);
    await statusOf('deck.pptx', (s) => s.includes('3 slides'), 'the slide count');
    await pngOf(desktop, artifacts, 'slides');
  });

  it('a workbook of two sheets: the grid, sheet tabs and rows × cols', async () => {
    await open('book.xlsx');
    await waitFor((sel) => document.querySelectorAll(`${sel} [data-testid="sheet-grid"] tbody tr[data-row]`).length === 3, 'the grid', editorOf(at('book.xlsx')));
    await statusOf('book.xlsx', (s) => s.includes('3 rows × 3 cols'), 'the sheet size');
    assert.deepEqual(await main.exec(() => [...document.querySelectorAll('[data-testid="sheet-tabs"] [role="tab"]')].map((t) => t.textContent)), ['Data', 'Summary']);
    await pngOf(desktop, artifacts, 'sheet');
    await main.exec(() => [...document.querySelectorAll('[data-testid="sheet-tabs"] [role="tab"]')][1].click());
    await statusOf('book.xlsx', (s) => s.includes('2 rows × 1 cols'), 'the second sheet');
    assert.equal(await main.exec(() => document.querySelector('[data-testid="sheet-grid"] thead th:nth-child(2)').textContent), 'B');
  });

  it('a CSV as a table with its status', async () => {
    await open('table.csv');
    await waitFor((sel) => document.querySelectorAll(`${sel} [data-testid="sheet-grid"] tbody tr[data-row]`).length === 2, 'the CSV rows', editorOf(at('table.csv')));
    await statusOf('table.csv', (s) => s.includes('2 rows') && s.includes('Semicolon-separated'), 'the CSV status');
  });

  it('an image and a small PDF through data URLs, a large PDF through the local-file URL', async () => {
    await open('dot.png');
    await waitFor(() => document.querySelector('[data-testid="image-viewer"] img')?.naturalWidth === 3, 'the image');
    assert.match(await main.exec(() => document.querySelector('[data-testid="image-viewer"] img').src.slice(0, 22)), /^data:image\/png;base64/);
    await statusOf('dot.png', (s) => s.includes('3 × 2'), 'the image size');
    await open('pages.pdf');
    await waitFor((sel) => document.querySelector(`${sel} [data-testid="pdf-frame"]`)?.src.startsWith('data:application/pdf'), 'the small PDF', editorOf(at('pages.pdf')));
    await open('big.pdf');
    const src = await waitFor((sel) => document.querySelector(`${sel} [data-testid="pdf-frame"]`)?.src, 'the large PDF', editorOf(at('big.pdf')));
    assert.match(src, /^http:\/\/127\.0\.0\.1:\d+\/[^/]+\/.*big\.pdf$/);
    const served = await (await fetch(src, { headers: { Range: 'bytes=0-4' } })).text();
    assert.equal(served, '%PDF-');
    await pngOf(desktop, artifacts, 'pdf-large');
  });
});
