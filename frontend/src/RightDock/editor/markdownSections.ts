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

// A key per section. Against the `previous` keyed sections, the unchanged
// ones at either end keep their keys and the edited ones between take the
// keys of those they replace, so an edit updates its section in place rather
// than building it anew (with its code cards' viewers). Any other section is
// keyed by its text (and how often that text came before), so a heading added
// or removed leaves the keys of the sections after it alone.
export function sectionKeys(sections: string[], previous: [string, string][] = []): [string, string][] {
  const n = sections.length;
  const m = previous.length;
  let head = 0;
  while (head < n && head < m && previous[head][1] === sections[head]) head++;
  let tail = 0;
  while (tail < n - head && tail < m - head && previous[m - 1 - tail][1] === sections[n - 1 - tail]) tail++;
  const keys: (string | undefined)[] = sections.map((_, i) => {
    if (i < head) return previous[i][0];
    if (i >= n - tail) return previous[m - n + i][0];
    return i < m - tail ? previous[i][0] : undefined;
  });
  const used = new Set(keys.filter((k) => k !== undefined));
  const seen = new Map<string, number>();
  return sections.map((section, i) => {
    let key = keys[i];
    while (key === undefined || (keys[i] === undefined && used.has(key))) {
      const count = seen.get(section) ?? 0;
      seen.set(section, count + 1);
      key = `${count}:${section}`;
    }
    used.add(key);
    return [key, section];
  });
}
