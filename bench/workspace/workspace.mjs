// The workspace services through the real app, each beside the command-line
// program that does the same work, measured in the same run: a PDF's text
// beside pdftotext (the extractor process's start included), a large Word
// document beside docx2txt, a 100,000-row workbook beside xlsx2csv, a name
// search beside fd and a folder listing beside ls. The app's time is taken in
// the page, around the call, so it includes the IPC both ways.
import { mkdirSync, writeFileSync, closeSync, openSync } from 'node:fs';
import { execFile, execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { document } from '../../tests/e2e/fixtures/flat_odf.mjs';
import { zip } from '../../tests/e2e/fixtures/zip.mjs';

const run = promisify(execFile);

const INVOKE_TIMED = `
const [cmd, args, times, done] = arguments;
(async () => {
  const ms = [];
  for (let i = 0; i < times; i++) {
    const start = performance.now();
    await window.__TROVIK__.core.invoke(cmd, args);
    ms.push(performance.now() - start);
  }
  return ms;
})().then(done, (e) => done({ error: String(e) }));`;

function timedRuns(program, args, times) {
  const ms = [];
  for (let i = 0; i < times; i++) {
    const start = process.hrtime.bigint();
    execFileSync(program, args, { stdio: ['ignore', 'ignore', 'ignore'], maxBuffer: 1 << 30 });
    ms.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return ms;
}

const sentence = (i) => `Sentence ${i} of the benchmark text carries ordinary words about quarterly figures and plans.`;

// Pages of text, each opened by a page break.
function pagesOfText(pages, linesPerPage) {
  const body = [];
  for (let p = 0; p < pages; p++)
    for (let l = 0; l < linesPerPage; l++)
      body.push(`<text:p${p && !l ? ' text:style-name="Break"' : ''}>${sentence(p * linesPerPage + l)}</text:p>`);
  return document('text',
    '<style:style style:name="Break" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>',
    `<office:text>${body.join('\n')}</office:text>`);
}

function workbook(rows) {
  const cells = [];
  for (let r = 1; r <= rows; r++)
    cells.push(`<row r="${r}"><c r="A${r}" t="inlineStr"><is><t>item ${r}</t></is></c><c r="B${r}"><v>${r}</v></c>`
      + `<c r="C${r}"><v>${(r * 1.25).toFixed(2)}</v></c><c r="D${r}"><v>${r % 7}</v></c></row>`);
  const rel = (id, type, target) =>
    `<Relationship Id="${id}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/${type}" Target="${target}"/>`;
  return zip({
    '[Content_Types].xml': '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
      + '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
      + '<Default Extension="xml" ContentType="application/xml"/>'
      + '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
      + '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
      + '</Types>',
    '_rels/.rels': `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${
      rel('rId1', 'officeDocument', 'xl/workbook.xml')}</Relationships>`,
    'xl/workbook.xml': '<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
      + 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>'
      + '<sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>',
    'xl/_rels/workbook.xml.rels': `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${
      rel('rId1', 'worksheet', 'worksheets/sheet1.xml')}</Relationships>`,
    'xl/worksheets/sheet1.xml': '<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
      + `<sheetData>${cells.join('')}</sheetData></worksheet>`,
  }, { deflate: true });
}

// 19 folders of 1,000 files (inside every bound of the search), and folders
// the search never enters.
function searchTree(root) {
  for (let d = 0; d < 19; d++) {
    const dir = join(root, `folder${d}`);
    mkdirSync(dir, { recursive: true });
    for (let f = 0; f < 999; f++) closeSync(openSync(join(dir, `file${f}.txt`), 'w'));
  }
  for (const skipped of ['node_modules/pkg', '.git/objects'])
    mkdirSync(join(root, skipped), { recursive: true });
}
const SKIPPED = ['node_modules', '.git', 'target', 'dist', 'dist-firefox', '__pycache__'];

export async function workspaceServices({ Driven, figure, note }) {
  console.log('workspace services: the app (timed in the page) beside the program that does the same work');
  const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  const d = await Driven.start('ours');
  try {
    const dir = join(d.profile.env.HOME, 'bench');
    mkdirSync(dir);
    const at = (name) => join(dir, name);
    writeFileSync(at('pages.fodt'), pagesOfText(200, 40));
    writeFileSync(at('long.fodt'), pagesOfText(1, 20000));
    const profile = (n) => `-env:UserInstallation=file://${join(dir, `lo-${n}`)}`;
    await Promise.all([
      run('soffice', [profile('pdf'), '--headless', '--convert-to', 'pdf', '--outdir', dir, at('pages.fodt')], { timeout: 600000 }),
      run('soffice', [profile('docx'), '--headless', '--convert-to', 'docx', '--outdir', dir, at('long.fodt')], { timeout: 600000 }),
    ]);
    writeFileSync(at('rows.xlsx'), workbook(100000));
    searchTree(at('tree'));
    mkdirSync(at('wide'));
    for (let i = 0; i < 20000; i++) closeSync(openSync(join(at('wide'), `entry${i}`), 'w'));

    const ours = async (cmd, args, times) => {
      const ms = await d.session.execAsync(INVOKE_TIMED, [cmd, args, times]);
      if (ms.error) throw new Error(`${cmd}: ${ms.error}`);
      return median(ms);
    };
    const cases = [
      ['fs_extract_text of a 200-page PDF', 'pdftotext', ['fs_extract_text', { path: at('pages.pdf') }],
        ['pdftotext', [at('pages.pdf'), '-']], 5, 'goal: at most 1.2'],
      ['fs_extract_text of a 20,000-paragraph docx', 'docx2txt', ['fs_extract_text', { path: at('long.docx') }],
        ['docx2txt', [at('long.docx'), '-']], 5],
      ['fs_extract_text of a 100,000-row xlsx', 'xlsx2csv', ['fs_extract_text', { path: at('rows.xlsx') }],
        ['xlsx2csv', [at('rows.xlsx')]], 3],
      ['fs_search_files for a name matching nothing, 19,000 entries', 'fd',
        ['fs_search_files', { root: at('tree'), query: 'zzqq-nothing' }],
        ['fdfind', ['-j1', '--no-ignore', '--hidden', '-i', ...SKIPPED.flatMap((s) => ['-E', s]), 'zzqq-nothing', at('tree')]],
        9, 'goal: at most 1.5'],
      ['fs_list_dir of 20,000 entries', 'ls', ['fs_list_dir', { path: at('wide') }], ['ls', ['-1p', at('wide')]], 9,
        'goal: at most 2'],
    ];
    for (const [name, baseName, [cmd, args], [program, programArgs], times, goal] of cases) {
      await ours(cmd, args, 1); // warms the file cache for both
      const base = median(timedRuns(program, programArgs, times));
      figure(name, await ours(cmd, args, times), base, 'ms', 1, baseName);
      if (goal) note(goal);
    }
  } finally {
    await d.stop();
  }
}
