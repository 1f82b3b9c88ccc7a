// Markdown split into the blocks both document converters write out.
export type MdBlock =
  | { type: 'blank' }
  | { type: 'heading'; level: number; text: string }
  | { type: 'rule' }
  | { type: 'table'; rows: string[][] }
  | { type: 'list'; ordered: boolean; items: { depth: number; text: string }[] }
  | { type: 'quote'; text: string }
  | { type: 'code'; text: string }
  | { type: 'paragraph'; lines: string[] };

const FENCE = /^\s*```/;
const HEADING = /^ {0,3}(#{1,6})\s+(.*)$/;
const RULE = /^\s*([-*_])(\s*\1){2,}\s*$/;
const TABLE_ROW = /^\s*\|.*\|\s*$/;
const LIST = /^([ \t]*)([-*+]|\d+[.)])\s+(.*)$/;
const SEPARATOR = /^:?-{2,}:?$/;
const STARTS_BLOCK = /^\s*(```|#{1,6}\s|[-*+]\s|\d+[.)]\s|>|\|)/;

const depthOf = (indent: string) => Math.min(3, Math.floor(indent.replace(/\t/g, '    ').length / 2));
const isOrdered = (marker: string) => /\d/.test(marker);

export function splitMarkdownBlocks(text: string): MdBlock[] {
  const lines = text.replace(/\r\n?/g, '\n').split('\n');
  const out: MdBlock[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (FENCE.test(line)) {
      const body: string[] = [];
      i++;
      while (i < lines.length && !FENCE.test(lines[i])) body.push(lines[i++]);
      i++;
      out.push({ type: 'code', text: body.join('\n') });
      continue;
    }
    if (!line.trim()) {
      out.push({ type: 'blank' });
      i++;
      continue;
    }
    const h = HEADING.exec(line);
    if (h) {
      out.push({ type: 'heading', level: h[1].length, text: h[2].replace(/[\s#]+$/, '') });
      i++;
      continue;
    }
    if (RULE.test(line)) {
      out.push({ type: 'rule' });
      i++;
      continue;
    }
    if (TABLE_ROW.test(line)) {
      const rows: string[][] = [];
      while (i < lines.length && TABLE_ROW.test(lines[i])) {
        const cells = lines[i].trim().slice(1, -1).split('|').map((c) => c.trim());
        if (!cells.every((c) => SEPARATOR.test(c))) rows.push(cells);
        i++;
      }
      out.push({ type: 'table', rows });
      continue;
    }
    const l = LIST.exec(line);
    if (l) {
      const ordered = isOrdered(l[2]);
      const items: { depth: number; text: string }[] = [];
      let m: RegExpExecArray | null;
      while (i < lines.length && (m = LIST.exec(lines[i])) && isOrdered(m[2]) === ordered) {
        items.push({ depth: depthOf(m[1]), text: m[3] });
        i++;
      }
      out.push({ type: 'list', ordered, items });
      continue;
    }
    if (/^\s*>/.test(line)) {
      const body: string[] = [];
      while (i < lines.length && /^\s*>/.test(lines[i])) body.push(lines[i++].replace(/^\s*> ?/, ''));
      out.push({ type: 'quote', text: body.join('\n') });
      continue;
    }
    const para = [line];
    i++;
    if (!STARTS_BLOCK.test(line))
      while (i < lines.length && lines[i].trim() && !STARTS_BLOCK.test(lines[i]) && !RULE.test(lines[i])) para.push(lines[i++]);
    out.push({ type: 'paragraph', lines: para });
  }
  return out;
}

export type Run = { text: string; bold?: boolean; italic?: boolean; strike?: boolean; code?: boolean; href?: string };

const FORMS: [RegExp, (m: RegExpExecArray) => Run][] = [
  [/\*\*\*(.+?)\*\*\*/, (m) => ({ text: m[1], bold: true, italic: true })],
  [/\*\*(.+?)\*\*|__(.+?)__/, (m) => ({ text: m[1] ?? m[2], bold: true })],
  [/~~(.+?)~~/, (m) => ({ text: m[1], strike: true })],
  [/`([^`]+)`/, (m) => ({ text: m[1], code: true })],
  [/\[([^\]]*)\]\(([^\s)]+)\)/, (m) => ({ text: m[1], href: m[2] })],
  [/(?<=^|[\s(])([*_])(?!\s)(.+?)\1(?=[\s).,!?:;]|$)/, (m) => ({ text: m[2], italic: true })],
];

export function inlineRuns(line: string): Run[] {
  const out: Run[] = [];
  let rest = line;
  while (rest) {
    let best: { m: RegExpExecArray; make: (m: RegExpExecArray) => Run } | null = null;
    for (const [re, make] of FORMS) {
      const m = re.exec(rest);
      if (m && (!best || m.index < best.m.index)) best = { m, make };
    }
    if (!best) {
      out.push({ text: rest });
      break;
    }
    if (best.m.index > 0) out.push({ text: rest.slice(0, best.m.index) });
    out.push(best.make(best.m));
    rest = rest.slice(best.m.index + best.m[0].length);
  }
  return out.filter((r) => r.text);
}

export function stripInlineMarkdown(text: string): string {
  return text
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]*)\]\((https?:[^\s)]+)\)/g, (_m, label: string, url: string) => (label.trim() === url.trim() ? url : `${label} (${url})`))
    .replace(/`([^`]*)`/g, '$1')
    .replace(/\*\*\*|\*\*|__|~~/g, '')
    .replace(/(^|[\s(])[*_](?!\s)(.+?)[*_](?=[\s).,!?:;]|$)/g, '$1$2');
}

export function markdownToPlainText(text: string): string {
  const out: string[] = [];
  const gap = () => {
    if (out.length && out[out.length - 1] !== '') out.push('');
  };
  for (const b of splitMarkdownBlocks(text)) {
    switch (b.type) {
      case 'blank':
      case 'rule':
        gap();
        break;
      case 'heading':
        out.push(stripInlineMarkdown(b.text));
        break;
      case 'code':
        out.push(b.text);
        break;
      case 'quote':
        for (const l of b.text.split('\n')) {
          const s = stripInlineMarkdown(l);
          out.push(s ? `“${s}”` : '');
        }
        break;
      case 'list': {
        let n = 0;
        for (const it of b.items) {
          const pad = '  '.repeat(it.depth);
          if (!b.ordered) out.push(`${pad}• ${stripInlineMarkdown(it.text)}`);
          else out.push(`${pad}${it.depth === 0 ? `${++n}.` : '-'} ${stripInlineMarkdown(it.text)}`);
        }
        break;
      }
      case 'table':
        for (const r of b.rows) out.push(r.map(stripInlineMarkdown).join(' | '));
        break;
      case 'paragraph':
        for (const l of b.lines) out.push(stripInlineMarkdown(l));
        break;
    }
  }
  return out.join('\n');
}
