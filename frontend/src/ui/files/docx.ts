// A Word document from markdown: headings, lists, quotes, code, rules and
// tables with their own styles, written as an Office Open XML package.
import { inlineRuns, splitMarkdownBlocks, type Run } from './blocks';
import { buildZip } from './zip';

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u0008\u000B\u000C\u000E-\u001F]/g;
export const xmlEscape = (s: string) =>
  s.replace(CONTROL, '').replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';
const BORDER = (side: string, sz: number, color: string, space = 0) => `<w:${side} w:val="single" w:sz="${sz}" w:space="${space}" w:color="${color}"/>`;
const CODE_FONT = '<w:rFonts w:ascii="Consolas" w:hAnsi="Consolas" w:cs="Consolas"/>';

function runXml(r: Run, bold = false): string {
  // Word reads run properties in schema order only.
  let props = '';
  if (r.href !== undefined) props += '<w:rStyle w:val="Hyperlink"/>';
  if (r.code) props += CODE_FONT;
  if (r.bold || bold) props += '<w:b/>';
  if (r.italic) props += '<w:i/>';
  if (r.strike) props += '<w:strike/>';
  if (r.code) props += '<w:shd w:val="clear" w:color="auto" w:fill="F1F3F5"/>';
  return `<w:r>${props ? `<w:rPr>${props}</w:rPr>` : ''}<w:t xml:space="preserve">${xmlEscape(r.text)}</w:t></w:r>`;
}

const BREAK = '<w:r><w:br/></w:r>';

export function markdownToDocx(text: string, options: { title?: string } = {}): Uint8Array {
  const links: string[] = [];
  const runs = (line: string, bold = false) =>
    inlineRuns(line)
      .map((r) => {
        const xml = runXml(r, bold);
        if (r.href !== undefined && /^(https?:|mailto:)/i.test(r.href)) {
          links.push(r.href);
          return `<w:hyperlink r:id="rIdL${links.length}" w:history="1">${xml}</w:hyperlink>`;
        }
        return xml;
      })
      .join('');
  const para = (body: string, style?: string, pPr = '') =>
    `<w:p>${style || pPr ? `<w:pPr>${style ? `<w:pStyle w:val="${style}"/>` : ''}${pPr}</w:pPr>` : ''}${body}</w:p>`;

  const body: string[] = [];
  let firstBlock = true;
  let nextNum = 100;
  const numbered: number[] = [];
  for (const b of splitMarkdownBlocks(text)) {
    if (b.type === 'blank') continue;
    const first = firstBlock;
    firstBlock = false;
    switch (b.type) {
      case 'heading':
        body.push(para(runs(b.text), b.level === 1 && first ? 'Title' : `Heading${Math.min(3, b.level)}`));
        break;
      case 'paragraph':
        body.push(para(b.lines.map((l) => runs(l)).join(BREAK)));
        break;
      case 'list': {
        const numId = b.ordered ? nextNum++ : 1;
        if (b.ordered) numbered.push(numId);
        for (const it of b.items)
          body.push(para(runs(it.text), 'ListParagraph', `<w:numPr><w:ilvl w:val="${it.depth}"/><w:numId w:val="${numId}"/></w:numPr>`));
        break;
      }
      case 'quote':
        body.push(para(b.text.split('\n').map((l) => runs(l)).join(BREAK), 'Quote'));
        break;
      case 'code':
        body.push(para(b.text.split('\n').map((l) => runXml({ text: l })).join(BREAK), 'Code'));
        break;
      case 'rule':
        body.push(para('', undefined, `<w:pBdr>${BORDER('bottom', 6, 'C9D2DE', 1)}</w:pBdr>`));
        break;
      case 'table': {
        if (!b.rows.length) break;
        const cols = Math.max(...b.rows.map((r) => r.length));
        const borders = ['top', 'left', 'bottom', 'right', 'insideH', 'insideV'].map((s) => BORDER(s, 4, 'C9D2DE')).join('');
        const rows = b.rows.map((r, ri) => {
          const cells = Array.from({ length: cols }, (_, ci) => {
            const cell = r[ci] ?? '';
            const shade = ri === 0 ? '<w:shd w:val="clear" w:color="auto" w:fill="EEF2F7"/>' : '';
            return `<w:tc><w:tcPr>${shade}</w:tcPr>${para(runs(cell, ri === 0), undefined, '<w:spacing w:before="40" w:after="40"/>')}</w:tc>`;
          });
          return `<w:tr>${cells.join('')}</w:tr>`;
        });
        body.push(
          `<w:tbl><w:tblPr><w:tblStyle w:val="TableGrid"/><w:tblW w:w="5000" w:type="pct"/><w:tblBorders>${borders}</w:tblBorders><w:tblCellMar><w:left w:w="100" w:type="dxa"/><w:right w:w="100" w:type="dxa"/></w:tblCellMar></w:tblPr><w:tblGrid>${'<w:gridCol/>'.repeat(cols)}</w:tblGrid>${rows.join('')}</w:tbl>`,
          '<w:p/>',
        );
        break;
      }
    }
  }
  if (!body.length) body.push('<w:p/>');

  const sect =
    '<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1080" w:right="1080" w:bottom="1080" w:left="1080" w:header="708" w:footer="708" w:gutter="0"/></w:sectPr>';
  const document = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document ${W}><w:body>${body.join('')}${sect}</w:body></w:document>`;

  const level = (ilvl: number, fmt: string, textValue: string, font = '') =>
    `<w:lvl w:ilvl="${ilvl}"><w:start w:val="1"/><w:numFmt w:val="${fmt}"/><w:lvlText w:val="${textValue}"/><w:lvlJc w:val="left"/><w:pPr><w:ind w:left="${360 * (ilvl + 2)}" w:hanging="360"/></w:pPr>${font}</w:lvl>`;
  const bullets = ['•', '◦', '▪', '•'].map((c, i) => level(i, 'bullet', c, '<w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri"/></w:rPr>')).join('');
  const numbers = [
    ['decimal', '%1.'],
    ['lowerLetter', '%2.'],
    ['lowerRoman', '%3.'],
    ['decimal', '%4.'],
  ]
    .map(([f, t], i) => level(i, f, t))
    .join('');
  const numbering = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:numbering ${W}><w:abstractNum w:abstractNumId="0"><w:multiLevelType w:val="hybridMultilevel"/>${bullets}</w:abstractNum><w:abstractNum w:abstractNumId="1"><w:multiLevelType w:val="hybridMultilevel"/>${numbers}</w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>${numbered
    .map((id) => `<w:num w:numId="${id}"><w:abstractNumId w:val="1"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="1"/></w:lvlOverride></w:num>`)
    .join('')}</w:numbering>`;

  const pStyle = (id: string, name: string, pPr: string, rPr: string) =>
    `<w:style w:type="paragraph" w:styleId="${id}"><w:name w:val="${name}"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/>${pPr ? `<w:pPr>${pPr}</w:pPr>` : ''}${rPr ? `<w:rPr>${rPr}</w:rPr>` : ''}</w:style>`;
  const styles = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:styles ${W}><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:eastAsia="Calibri" w:cs="Calibri"/><w:color w:val="1F2933"/><w:sz w:val="22"/><w:lang w:val="en-US"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after="120" w:line="276" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults><w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>${[
    pStyle('Title', 'Title', `<w:pBdr>${BORDER('bottom', 8, '3D6A9E', 6)}</w:pBdr><w:spacing w:after="200"/>`, '<w:b/><w:color w:val="14213D"/><w:sz w:val="44"/>'),
    pStyle('Heading1', 'heading 1', '<w:keepNext/><w:spacing w:before="320" w:after="120"/><w:outlineLvl w:val="0"/>', '<w:b/><w:color w:val="14213D"/><w:sz w:val="32"/>'),
    pStyle('Heading2', 'heading 2', `<w:keepNext/><w:pBdr>${BORDER('bottom', 4, 'C9D2DE', 2)}</w:pBdr><w:spacing w:before="260" w:after="100"/><w:outlineLvl w:val="1"/>`, '<w:b/><w:color w:val="3D6A9E"/><w:sz w:val="26"/>'),
    pStyle('Heading3', 'heading 3', '<w:keepNext/><w:spacing w:before="200" w:after="80"/><w:outlineLvl w:val="2"/>', '<w:b/><w:color w:val="1F2933"/><w:sz w:val="23"/>'),
    pStyle('ListParagraph', 'List Paragraph', '<w:spacing w:after="60"/><w:contextualSpacing/>', ''),
    pStyle('Quote', 'Quote', `<w:pBdr>${BORDER('left', 18, '9FB6D3', 8)}</w:pBdr><w:ind w:left="567"/>`, '<w:i/><w:color w:val="52606D"/>'),
    pStyle('Code', 'Code', '<w:shd w:val="clear" w:color="auto" w:fill="F1F3F5"/><w:spacing w:after="120" w:line="240" w:lineRule="auto"/>', `${CODE_FONT}<w:sz w:val="19"/>`),
  ].join('')}<w:style w:type="character" w:styleId="Hyperlink"><w:name w:val="Hyperlink"/><w:rPr><w:color w:val="1F5FAD"/><w:u w:val="single"/></w:rPr></w:style><w:style w:type="table" w:styleId="TableGrid"><w:name w:val="Table Grid"/><w:tblPr><w:tblBorders>${BORDER('top', 4, 'C9D2DE')}</w:tblBorders></w:tblPr></w:style></w:styles>`;

  const rel = (id: string, type: string, target: string, external = false) =>
    `<Relationship Id="${id}" Type="http://schemas.openxmlformats.org/${type}" Target="${xmlEscape(target)}"${external ? ' TargetMode="External"' : ''}/>`;
  const docRels = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${rel('rIdStyles', 'officeDocument/2006/relationships/styles', 'styles.xml')}${rel('rIdNumbering', 'officeDocument/2006/relationships/numbering', 'numbering.xml')}${links
    .map((l, i) => rel(`rIdL${i + 1}`, 'officeDocument/2006/relationships/hyperlink', l, true))
    .join('')}</Relationships>`;
  const rootRels = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${rel('rId1', 'officeDocument/2006/relationships/officeDocument', 'word/document.xml')}${rel('rId2', 'package/2006/relationships/metadata/core-properties', 'docProps/core.xml')}</Relationships>`;
  const ct = (part: string, type: string) => `<Override PartName="${part}" ContentType="application/vnd.openxmlformats-${type}"/>`;
  const contentTypes = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>${ct('/word/document.xml', 'officedocument.wordprocessingml.document.main+xml')}${ct('/word/styles.xml', 'officedocument.wordprocessingml.styles+xml')}${ct('/word/numbering.xml', 'officedocument.wordprocessingml.numbering+xml')}${ct('/docProps/core.xml', 'package.core-properties+xml')}</Types>`;
  const now = new Date().toISOString().replace(/\.\d+Z$/, 'Z');
  const core = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title>${xmlEscape(options.title || 'Document')}</dc:title><dc:creator>Nolari</dc:creator><dcterms:created xsi:type="dcterms:W3CDTF">${now}</dcterms:created><dcterms:modified xsi:type="dcterms:W3CDTF">${now}</dcterms:modified></cp:coreProperties>`;

  return buildZip([
    { name: '[Content_Types].xml', data: contentTypes },
    { name: '_rels/.rels', data: rootRels },
    { name: 'docProps/core.xml', data: core },
    { name: 'word/document.xml', data: document },
    { name: 'word/styles.xml', data: styles },
    { name: 'word/numbering.xml', data: numbering },
    { name: 'word/_rels/document.xml.rels', data: docRels },
  ]);
}
