// What an answer offers to paste or type: its code blocks, or the words to say.

export interface CodeBlock {
  lang: string;
  code: string;
}

export interface InsertItem {
  label: string;
  text: string;
}

const FENCE = /```([A-Za-z0-9_+#.-]*)[^\n]*\n([\s\S]*?)```/g;

export function codeBlocksOf(text: string): CodeBlock[] {
  return [...text.matchAll(FENCE)].map((m) => ({ lang: m[1] || 'code', code: m[2].replace(/\n$/, '') }));
}

export function sayText(text: string): string {
  const say = /\*\*say:\*\*(.*)/i.exec(text);
  const base = say ? say[1] : text.replace(FENCE, '');
  return base
    .replace(/\*\*|__|`/g, '')
    .replace(/^[ \t]*[-*] /gm, '')
    .replace(/^[ \t]*#+[ \t]*/gm, '')
    .trim();
}

const MAX_BLOCKS = 3;

export function insertItems(text: string): InsertItem[] {
  const blocks = codeBlocksOf(text);
  if (blocks.length === 0) return [{ label: 'answer', text: sayText(text) }];
  const many = blocks.length > 1;
  return blocks.slice(0, MAX_BLOCKS).map((b, i) => ({ label: many ? `${b.lang} ${i + 1}` : b.lang, text: b.code }));
}
