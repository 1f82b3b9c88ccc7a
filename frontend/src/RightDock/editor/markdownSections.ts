// A Markdown file cut into the sections its headings start, so a preview can
// rebuild only the section an edit touched. Cut only where nothing can reach
// across the cut: at an ATX heading after a blank line, outside fenced code,
// and not at all in a file with link references, footnotes or raw HTML blocks
// that run over blank lines (comments, <pre>, <script>, <style>, <? and <!).
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const HEADING = /^#{1,6}(?:[ \t]|$)/;
const NO_CUTS = /^ {0,3}(?:\[[^\]]+\]:|<!|<\?|<(?:pre|script|style|textarea)\b)/im;

export function markdownSections(text: string): string[] {
  if (NO_CUTS.test(text)) return [text];
  const lines = text.split('\n');
  const sections: string[] = [];
  let start = 0;
  let fence: string | null = null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const mark = FENCE.exec(line)?.[1];
    if (fence) {
      if (mark && mark[0] === fence[0] && mark.length >= fence.length && line.trim() === mark) fence = null;
      continue;
    }
    if (mark) fence = mark;
    else if (i > start && HEADING.test(line) && lines[i - 1].trim() === '') {
      sections.push(lines.slice(start, i).join('\n'));
      start = i;
    }
  }
  sections.push(lines.slice(start).join('\n'));
  return sections;
}

// A key per section from its text (and how often that text came before), so a
// heading added or removed leaves the keys of the sections after it alone.
export function sectionKeys(sections: string[]): [string, string][] {
  const seen = new Map<string, number>();
  return sections.map((section) => {
    const n = seen.get(section) ?? 0;
    seen.set(section, n + 1);
    return [`${n}:${section}`, section];
  });
}
