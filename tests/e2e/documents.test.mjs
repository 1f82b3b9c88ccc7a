// Document previews and text extraction through the real app, on files that
// LibreOffice converts during the test from small flat ODF sources, PDFs
// compared with pdftotext, and a PDF extractor killed while it works.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync, copyFileSync } from 'node:fs';
import { execFile, execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startDesktop } from './harness/desktop.mjs';
import { descendantsOf } from './harness/processes.mjs';
import { pollUntil } from './harness/poll.mjs';
import * as odf from './fixtures/flat_odf.mjs';
import * as xlsb from './fixtures/xlsb.mjs';

const run = promisify(execFile);
const words = (text) => text.split(/\s+/u).filter(Boolean);

// One LibreOffice per call, each with its own profile so they can run at once.
async function convert(dir, format, sources) {
  const profile = `file://${join(dir, `lo-profile-${format}`)}`;
  await run('soffice', [`-env:UserInstallation=${profile}`, '--headless', '--convert-to', format, '--outdir', dir,
    ...sources.map((s) => join(dir, s))], { timeout: 180000 });
}

describe('documents', { timeout: 400000 }, () => {
  let desktop, main, dir;
  const invoke = (cmd, args) => main.invoke(cmd, args);
  const at = (name) => join(dir, name);

  before(async () => {
    desktop = await startDesktop();
    main = desktop.page('main');
    dir = join(desktop.dirs.home, 'docs');
    mkdirSync(dir);
    writeFileSync(at('report.fodt'), odf.report);
    writeFileSync(at('pages.fodt'), odf.pages);
    writeFileSync(at('picture.fodt'), odf.pictureOnly);
    writeFileSync(at('deck.fodp'), odf.deck);
    writeFileSync(at('book.fods'), odf.book);
    await Promise.all([
      convert(dir, 'docx', ['report.fodt']),
      convert(dir, 'pdf', ['pages.fodt', 'picture.fodt']),
      convert(dir, 'pptx', ['deck.fodp']),
      convert(dir, 'xlsx', ['book.fods']),
      convert(dir, 'xls', ['book.fods']),
      convert(dir, 'ods', ['book.fods']),
    ]);
  });
  after(() => desktop?.stop());

  it('a Word document: headings, nested and numbered lists, a merged cell, a nested table and a picture', async () => {
    const { ok } = await invoke('doc_read_docx', { path: at('report.docx') });
    // WebDriver's answer does not keep member order, so the page reads it.
    const keys = await main.exec((path) => window.__TROVIK__.core.invoke('doc_read_docx', { path }).then(Object.keys),
      at('report.docx'));
    assert.deepEqual(keys, ['html', 'words', 'truncated']);
    const html = ok.html.replace(/<img src="data:image\/png;base64,[A-Za-z0-9+/=]+"[^>]*>/, '<img>');
    const expected = [
      '<h1>Quarterly report</h1>',
      '<p>Sales grew in every region.</p>',
      '<h2>Highlights</h2>',
      '<ul><li>North</li><ul><li>Oslo</li></ul><li>South</li></ul>',
      '<ol><li>First step</li><li>Second step</li></ol>',
      '<div class="docx-table"><table><tbody>',
      '<tr><td colspan="2"><p>Merged</p></td></tr>',
      '<tr><td><p>Left</p></td><td><div class="docx-table"><table><tbody><tr><td><p>Inner</p></td></tr></tbody></table></div></td></tr>',
      '</tbody></table></div>',
    ].join('');
    assert.ok(html.startsWith(expected), html);
    assert.match(html.slice(expected.length), /^<p>(<[^>]+>)*<img>(<\/[^>]+>)*<\/p>$/, 'the picture embedded as a data URL');
    assert.equal(ok.truncated, false);

    const text = (await invoke('fs_extract_text', { path: at('report.docx') })).ok;
    assert.equal(text, [
      '# Quarterly report', 'Sales grew in every region.', '## Highlights',
      '- North', '  - Oslo', '- South', '1. First step', '1. Second step',
      '| Merged |', '| Left | | Inner | |', '',
    ].join('\n'));
    assert.equal(ok.words, words(text).length);
  });

  it('a three-slide deck: titles, levels and notes', async () => {
    const { ok } = await invoke('doc_read_pptx', { path: at('deck.pptx') });
    const slides = ok.map(({ number, title, lines, notes }) => ({ number, title, lines, notes }));
    assert.deepEqual(slides, [
      { number: 1, title: 'Intro', lines: [{ text: 'Hello', level: 0 }, { text: 'World', level: 1 }], notes: 'Say hi' },
      { number: 2, title: 'Plan', lines: [{ text: 'Build', level: 0 }, { text: 'Ship', level: 0 }, { text: 'Deep', level: 2 }],
        notes: null },
      { number: 3, title: 'Thanks', lines: [], notes: 'Questions' },
    ]);
    assert.deepEqual((await invoke('fs_extract_text', { path: at('deck.pptx') })).ok, [
      '## Slide 1: Intro', '- Hello', '  - World', 'Notes: Say hi', '',
      '## Slide 2: Plan', '- Build', '- Ship', '    - Deep', '',
      '## Slide 3: Thanks', 'Notes: Questions', '', ''].join('\n'));
  });

  it('one workbook saved as xlsx, xls and ods, and written as xlsb, gives the same rows', async () => {
    writeFileSync(at('book.xlsb'), xlsb.book());
    const data = [
      ['name', '42', '-2.5'],
      ['true', 'false', '#DIV/0!'],
      ['2024-03-05', '2024-03-05 14:30', '0.1'],
    ];
    // freexl gives a boolean as a number and an error cell as an empty one.
    const xls = [data[0], ['1', '0'], data[2]];
    const cases = [['book.xlsx', data], ['book.ods', data], ['book.xls', xls], ['book.xlsb', data]];
    for (const [name, rows] of cases) {
      const first = await invoke('doc_read_sheet', { path: at(name) });
      assert.deepEqual(first.ok, {
        sheets: ['Data', 'Summary'], sheet: 'Data', rows, first_row: 1, first_col: 1, total_rows: 3, total_cols: 3,
        truncated: false,
      }, name);
      const second = await invoke('doc_read_sheet', { path: at(name), sheet: 'Summary' });
      assert.deepEqual(second.ok, {
        sheets: ['Data', 'Summary'], sheet: 'Summary', rows: [['total'], ['3']], first_row: 1, first_col: 2,
        total_rows: 2, total_cols: 1, truncated: false,
      }, name);
    }
    assert.equal((await invoke('fs_extract_text', { path: at('book.xlsx') })).ok, [
      '## Sheet: Data (3 rows x 3 columns)', ...data.map((r) => r.join('\t')), '',
      '## Sheet: Summary (2 rows x 1 columns)', 'total', '3', '', ''].join('\n'));
    // An upper-case extension tries each format in turn.
    copyFileSync(at('book.xlsx'), at('report.XLSX'));
    assert.deepEqual((await invoke('doc_read_sheet', { path: at('report.XLSX') })).ok.rows, data);
  });

  it('PDF text in page order, as pdftotext reads it; a picture-only and a locked PDF', async () => {
    const ours = (await invoke('fs_extract_text', { path: at('pages.pdf') })).ok;
    const theirs = execFileSync('pdftotext', [at('pages.pdf'), '-'], { encoding: 'utf8' });
    assert.ok(words(ours).length > 30);
    assert.deepEqual(words(ours), words(theirs));

    assert.deepEqual(await invoke('fs_extract_text', { path: at('picture.pdf') }), {
      err: 'This PDF has no text layer (it is probably scanned images). Open it and use capture_screen, or ask Nolari to '
        + 'look at it on screen.',
    });
    execFileSync('qpdf', ['--encrypt', 'secret', 'owner', '256', '--', at('pages.pdf'), at('locked.pdf')]);
    const locked = await invoke('fs_extract_text', { path: at('locked.pdf') });
    assert.match(locked.err, /^Could not read this PDF: \S/);
    writeFileSync(at('cut.pdf'), readFileSync(at('pages.pdf')).subarray(0, 400));
    assert.match((await invoke('fs_extract_text', { path: at('cut.pdf') })).err,
      /^(Could not read this PDF: \S|This PDF could not be read \(it may be damaged\)\.$)/);
  });

  it('killing the PDF extractor while it works gives the damaged sentence, and the next call is answered', async () => {
    // Thousands of copies of the pages keep the extractor busy long enough to be found.
    const copies = Array(4000).fill(at('pages.pdf'));
    execFileSync('qpdf', ['--empty', '--pages', ...copies, '--', at('big.pdf')]);
    const pending = invoke('fs_extract_text', { path: at('big.pdf') });
    const isExtractor = (pid) => {
      try {
        return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0].endsWith('/trovik-pdf-text');
      } catch {
        return false;
      }
    };
    const extractor = await pollUntil(() => descendantsOf(desktop.appPid).find(isExtractor), { timeout: 30000, interval: 10 });
    process.kill(extractor, 'SIGKILL');
    assert.deepEqual(await pending, { err: 'This PDF could not be read (it may be damaged).' });
    const again = await invoke('fs_extract_text', { path: at('pages.pdf') });
    assert.ok(again.ok.includes('alpha'), 'the next call is answered');
  });
});
