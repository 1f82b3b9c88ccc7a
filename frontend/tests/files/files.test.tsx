import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { inlineRuns, markdownToPlainText, splitMarkdownBlocks } from '../../src/ui/files/blocks';
import { parseDelimited, sniffDelimiter } from '../../src/ui/files/delimited';
import { markdownToDocx } from '../../src/ui/files/docx';
import { fileIconOf } from '../../src/ui/files/FileIcon';
import {
  base64ToBytes,
  convertFile,
  decodeText,
  encodeText,
  fileKind,
  formatSize,
  openWithDefaultApp,
  parseFileBlock,
  saveFileAs,
  stemOf,
  type FileRecord,
} from '../../src/ui/files/fileRecord';
import { buildZip, crc32 } from '../../src/ui/files/zip';
import { MessageMarkdown } from '../../src/ui/markdown/MessageMarkdown';
import { flush, installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative | undefined;
afterEach(() => {
  cleanup();
  native?.uninstall();
  native = undefined;
});

// Reads the stored entries of a ZIP back out, checking each CRC on the way.
function unzip(bytes: Uint8Array): Record<string, string> {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const out: Record<string, string> = {};
  let at = 0;
  while (view.getUint32(at, true) === 0x04034b50) {
    const crc = view.getUint32(at + 14, true);
    const size = view.getUint32(at + 18, true);
    const nameLen = view.getUint16(at + 26, true);
    const name = new TextDecoder().decode(bytes.subarray(at + 30, at + 30 + nameLen));
    const data = bytes.subarray(at + 30 + nameLen, at + 30 + nameLen + size);
    expect(crc32(data)).toBe(crc);
    out[name] = new TextDecoder().decode(data);
    at += 30 + nameLen + size;
  }
  return out;
}

const mdFile = (text: string, name = 'notes.md'): FileRecord => ({ name, b64: encodeText(text), truncated: false });

describe('file records', () => {
  it.each([
    ['{"name":"a/b/report.md","b64":"aGk="}', { name: 'report.md', b64: 'aGk=', truncated: false }],
    ['{"path":"C:\\\\x\\\\y.txt"}', { name: 'y.txt', path: 'C:\\x\\y.txt', truncated: false }],
    ['{"name":"big.bin","bytes":10,"truncated":true,"b64":"  "}', { name: 'big.bin', bytes: 10, truncated: true }],
    ['{"name":"x","b64":"aG\\n k="}', { name: 'x', b64: 'aGk=', truncated: false }],
    ['{"name":"x","b64":5}', null],
    ['{"name":"  "}', null],
    ['[1]', null],
    ['not json', null],
  ])('%s', (code, record) => expect(parseFileBlock(code)).toEqual(record));

  it.each([
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [1048576, '1.0 MB'],
    [NaN, ''],
    [undefined, ''],
  ])('%s bytes read %j', (n, text) => expect(formatSize(n)).toBe(text));

  it.each([
    [{ name: 'a.MD' }, 'markdown'],
    [{ name: 'x', mime: 'text/csv' }, 'table'],
    [{ name: 'x.json' }, 'json'],
    [{ name: 'd.mmd' }, 'mermaid'],
    [{ name: 'i.svg' }, 'svg'],
    [{ name: 'x', mime: 'image/heic' }, 'image'],
    [{ name: 'p.htm' }, 'html'],
    [{ name: '.env' }, 'text'],
  ])('%j is %s', (f, kind) => expect(fileKind(f)).toBe(kind));

  it.each([
    ['report.final.md', 'report.final'],
    ['.env', '.env'],
    ['README', 'README'],
  ])('stem of %s is %s', (n, s) => expect(stemOf(n)).toBe(s));

  it.each([
    ['.env', 'settings'],
    ['Cargo.lock', 'settings'],
    ['package.json', 'json'],
    ['notes.txt', 'text'],
    ['a.webp', 'image'],
    ['main.rs', 'code'],
    ['data.bin', 'file'],
  ])('%s gets the %s icon', (n, kind) => expect(fileIconOf(n).kind).toBe(kind));
});

describe('conversions', () => {
  it('markdown defaults to Word; .md keeps the bytes; .txt is plain text under the stem', () => {
    const f = mdFile('# Title\n\nSome **bold** and [site](https://x.org).');
    expect(convertFile(f, 'md')).toEqual({ name: 'notes.md', b64: f.b64 });
    const txt = convertFile(f, 'txt');
    expect([txt.name, decodeText(txt.b64)]).toEqual(['notes.txt', 'Title\n\nSome bold and site (https://x.org).']);
    expect(convertFile(f, 'docx').name).toBe('notes.docx');
    expect(() => convertFile({ name: 'x.md', truncated: true }, 'docx')).toThrow('This file was too large to transfer.');
  });

  it('the Word document has its parts, Title only for a first-level-1 heading, and numbered lists restart', () => {
    const doc = unzip(markdownToDocx('# Top\n\n1. a\n2. b\n\ntext\n\n1. c\n\n# Again\n\n| h | i |\n|:--|--:|\n| 1 | 2 |\n\n- bullet\n\n<x> & "q"', { title: 'T & co' }));
    expect(Object.keys(doc)).toEqual([
      '[Content_Types].xml',
      '_rels/.rels',
      'docProps/core.xml',
      'word/document.xml',
      'word/styles.xml',
      'word/numbering.xml',
      'word/_rels/document.xml.rels',
    ]);
    const body = doc['word/document.xml'];
    expect(body.match(/w:pStyle w:val="(Title|Heading1)"/g)).toEqual(['w:pStyle w:val="Title"', 'w:pStyle w:val="Heading1"']);
    expect([...body.matchAll(/<w:numId w:val="(\d+)"\/>/g)].map((m) => m[1])).toEqual(['100', '100', '101', '1']);
    expect(body).not.toContain(':--');
    expect(body).toContain('&lt;x&gt; &amp; &quot;q&quot;');
    expect(doc['word/numbering.xml']).toContain('<w:num w:numId="101"><w:abstractNumId w:val="1"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="1"/>');
    expect(doc['docProps/core.xml']).toMatch(/<dc:title>T &amp; co<\/dc:title><dc:creator>Nolari<\/dc:creator><dcterms:created xsi:type="dcterms:W3CDTF">\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ</);
  });

  it('links to web and mail addresses become hyperlinks with their own relationships', () => {
    const doc = unzip(markdownToDocx('see [a](https://a.org) and [m](mailto:x@y.z) and [f](file.txt)'));
    expect(doc['word/document.xml'].match(/<w:hyperlink r:id="(rIdL\d)"/g)).toEqual(['<w:hyperlink r:id="rIdL1"', '<w:hyperlink r:id="rIdL2"']);
    expect(doc['word/_rels/document.xml.rels']).toContain('Id="rIdL2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="mailto:x@y.z" TargetMode="External"');
  });

  it('CRC-32 is the standard one', () => {
    expect(crc32(new TextEncoder().encode('123456789'))).toBe(0xcbf43926);
    expect(unzip(buildZip([{ name: 'ä.txt', data: 'hé' }]))).toEqual({ 'ä.txt': 'hé' });
  });

  it.each([
    ['- a\n  - b\n- c', ['• a', '  • b', '• c']],
    ['1. a\n   1. b\n2. c', ['1. a', '  - b', '2. c']],
    ['> **q**\n>', ['“q”', '']],
    ['| a | b |\n| --- | --- |\n| `1` | 2 |', ['a | b', '1 | 2']],
    ['x\n\n\n---\n\ny', ['x', '', 'y']],
    ['![alt](i.png) [https://x.io](https://x.io) _it_ ~~s~~', ['alt https://x.io it s']],
  ])('plain text of %j', (md, lines) => expect(markdownToPlainText(md).split('\n')).toEqual(lines));

  it.each([
    ['a ***b*** c', [{ text: 'a ' }, { text: 'b', bold: true, italic: true }, { text: ' c' }]],
    ['snake_case_name', [{ text: 'snake_case_name' }]],
    ['(*it*)', [{ text: '(' }, { text: 'it', italic: true }, { text: ')' }]],
    ['`a*b*`', [{ text: 'a*b*', code: true }]],
  ])('runs of %j', (line, runs) => expect(inlineRuns(line)).toEqual(runs));

  it('a tilde fence is not a code block; a lone bar is a one-line paragraph', () => {
    expect(splitMarkdownBlocks('~~~\nx\n~~~').map((b) => b.type)).toEqual(['paragraph']);
    expect(splitMarkdownBlocks('|\nnext').map((b) => b.type)).toEqual(['paragraph', 'paragraph']);
  });
});

describe('delimited text', () => {
  it.each([
    ['a;b;c\n1,2,3', 'csv', ';'],
    ['a,b\n', 'csv', ','],
    ['"x;y",b', 'csv', ','],
    ['a|b|c', 'txt', '|'],
    ['plain', 'csv', ','],
    ['a,b', 'tsv', '\t'],
  ])('%j (%s) splits at %j', (t, ext, d) => expect(sniffDelimiter(t, ext)).toBe(d));

  it('parses quotes, line ends and blank lines, and cuts at the limit', () => {
    expect(parseDelimited('\ufeffa,"b ""q"", c"\r\n\r\n1,2\r3,4', ',', 10)).toEqual({
      rows: [['a', 'b "q", c'], ['1', '2'], ['3', '4']],
      truncated: false,
    });
    expect(parseDelimited('1\n2\n3\n4', ',', 2)).toEqual({ rows: [['1'], ['2']], truncated: true });
    expect(parseDelimited('"a"x,b', ',', 5).rows).toEqual([['ax', 'b']]);
  });
});

describe('saving and opening', () => {
  const plain: FileRecord = { name: 'a.txt', b64: encodeText('hello'), truncated: false };

  it('writes to the chosen path; a cancel saves nothing; a failed dialog saves in the app folder', async () => {
    native = installFakeNative({ 'plugin:dialog|save': () => '/home/u/a.txt', fs_write_base64: () => null, nolari_file_save: () => '/files/a.txt' });
    expect(await saveFileAs(plain)).toBe('/home/u/a.txt');
    expect(native.argsOf('plugin:dialog|save')).toEqual([{ options: { defaultPath: 'a.txt', title: 'Save file' } }]);
    expect(native.argsOf('fs_write_base64')).toEqual([{ path: '/home/u/a.txt', b64: plain.b64 }]);
    native.handlers['plugin:dialog|save'] = () => null;
    expect(await saveFileAs(plain)).toBeNull();
    delete native.handlers['plugin:dialog|save'];
    expect(await saveFileAs(plain)).toBe('/files/a.txt');
    expect(native.argsOf('nolari_file_save')).toEqual([{ name: 'a.txt', b64: plain.b64, dir: null }]);
  });

  it('opening the same file twice writes it once', async () => {
    native = installFakeNative({ nolari_file_save: () => '/files/once.txt', fs_open_default: () => null });
    const f: FileRecord = { name: 'once.txt', b64: encodeText('unique content'), truncated: false };
    expect(await openWithDefaultApp(f)).toBe('/files/once.txt');
    expect(await openWithDefaultApp(f)).toBe('/files/once.txt');
    expect(native.commands('nolari_file_save')).toHaveLength(1);
    expect(native.argsOf('fs_open_default')).toEqual([{ path: '/files/once.txt' }, { path: '/files/once.txt' }]);
  });
});

describe('file blocks in answers', () => {
  const block = (json: string, close = true) => '```nolari-file\n' + json + (close ? '\n```' : '');

  it('an open fence shows the placeholder; closed, the card; invalid, code', () => {
    const json = JSON.stringify({ name: 'plan.md', bytes: 1536, b64: encodeText('# Plan') });
    const { rerender, container } = render(<MessageMarkdown>{block(json, false)}</MessageMarkdown>);
    expect(screen.getByText('Receiving file…')).toBeTruthy();
    rerender(<MessageMarkdown>{block(json)}</MessageMarkdown>);
    expect(screen.getByText('plan.md')).toBeTruthy();
    expect(screen.getByText('MD · 1.5 KB')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Download .docx' })).toBeTruthy();
    rerender(<MessageMarkdown>{block('{"name":"x","b64":1}')}</MessageMarkdown>);
    expect(container.querySelector('[data-language="nolari-file"]')).toBeTruthy();
  });

  it('a file too large to transfer has its actions disabled', () => {
    render(<MessageMarkdown>{block('{"name":"huge.zip","bytes":5000000}')}</MessageMarkdown>);
    expect(screen.getByText('ZIP · 4.8 MB · too large to transfer')).toBeTruthy();
    for (const name of ['Preview', 'Download', 'Open']) expect((screen.getByRole('button', { name: new RegExp(name) }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('downloading a markdown file saves a Word document and says where', async () => {
    native = installFakeNative({ 'plugin:dialog|save': ({ options }) => `/out/${(options as { defaultPath: string }).defaultPath}`, fs_write_base64: () => null, fs_reveal: () => null });
    render(<MessageMarkdown>{block(JSON.stringify({ name: 'plan.md', b64: encodeText('# Plan\n\nStep one') }))}</MessageMarkdown>);
    fireEvent.click(screen.getByRole('button', { name: 'Download .docx' }));
    await act(flush);
    expect(screen.getByRole('status').textContent).toContain('Saved to /out/plan.docx');
    const [{ b64 }] = native.argsOf('fs_write_base64') as { b64: string }[];
    expect(unzip(base64ToBytes(b64))['word/document.xml']).toContain('Step one');
    fireEvent.click(screen.getByText('Show'));
    expect(native.argsOf('fs_reveal')).toEqual([{ path: '/out/plan.docx' }]);
  });

  it('a failed save shows the error and the card stays usable', async () => {
    native = installFakeNative({
      'plugin:dialog|save': () => '/ro/x.txt',
      fs_write_base64: () => {
        throw new Error('Permission denied');
      },
    });
    render(<MessageMarkdown>{block(JSON.stringify({ name: 'x.txt', b64: encodeText('x') }))}</MessageMarkdown>);
    fireEvent.click(screen.getByRole('button', { name: 'Download' }));
    await act(flush);
    expect(screen.getByRole('status').textContent).toBe('Permission denied');
    expect((screen.getByRole('button', { name: 'Download' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    [{ name: 'bad.txt', b64: '!!!' }, "This file couldn't be decoded."],
    [{ name: 'd.json', b64: encodeText('{"a":1}') }, '{\n  "a": 1\n}'],
    [{ name: 'd.json', b64: encodeText('{oops') }, '{oops'],
  ])('previewing %j', (rec, text) => {
    render(<MessageMarkdown>{block(JSON.stringify(rec))}</MessageMarkdown>);
    fireEvent.click(screen.getByRole('button', { name: 'Preview' }));
    expect(screen.getByRole('dialog').textContent).toContain(text);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('an HTML file previews in a frame that runs nothing', () => {
    render(<MessageMarkdown>{block(JSON.stringify({ name: 'p.html', b64: encodeText('<script>x()</script><p>hi</p>') }))}</MessageMarkdown>);
    fireEvent.click(screen.getByRole('button', { name: 'Preview' }));
    const frame = screen.getByRole('dialog').querySelector('iframe')!;
    expect(frame.getAttribute('sandbox')).toBe('');
  });
});
