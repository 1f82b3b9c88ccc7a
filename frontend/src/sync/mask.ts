// The ignore mask: ranges of addresses, code, identifiers and formulas that no
// rule and no spelling check looks at.
import type { Mask } from './types';

const URL_TAIL = `[^\\s<>"')\\]]*[^\\s<>"')\\].,;:!?]`;

// In this order; each found everywhere in the text.
export const MASK_PATTERNS: readonly RegExp[] = [
  new RegExp(`https?:\\/\\/${URL_TAIL}`, 'gi'), // web address with a scheme
  new RegExp(`\\bwww\\.${URL_TAIL}`, 'gi'), // web address without one
  // Started only where a run of such characters starts: the same matches,
  // without retrying every position of a long run.
  /(?<![\w.+-])[\w.+-]+@[\w-]+(?:\.[\w-]+)+/g, // e-mail address
  /(?:^|\s)[@#][\w-]{2,}/g, // mention or hashtag
  /`[^`\n]*`/g, // inline code
  /```[\s\S]*?```/g, // fenced block
  /\b[A-Za-z]:\\\S+/g, // Windows path
  /(?:^|\s)\/[\w./-]{2,}/g, // path
  /#[0-9a-fA-F]{3,8}\b/g, // hex colour
  /\b\w*\d\w*\b/g, // word with a digit
  /\b[a-z]+(?:[A-Z][a-z0-9]+)+\b/g, // camelCase
  /\b\w+_\w+\b/g, // snake_case
  /\\(?:begin|end|usepackage|documentclass|label|ref|eqref|autoref|cite\w*|input|include\w*|bibliography\w*|url|href)\*?(?:\[[^\]\n]*\])?\{[^}\n]*\}/g, // LaTeX command with an argument
  /\\[A-Za-z@]+\*?/g, // any LaTeX command
  /\$\$[\s\S]*?\$\$/g, // display math
  /\$(?=[^$\n]*[\\^_{=])[^$\n]*\$/g, // inline math
  /(?:^|\n)[ \t]*%.*/g, // LaTeX comment
];

export function buildIgnoreMask(text: string): Mask {
  const mask: Mask = [];
  for (const pattern of MASK_PATTERNS) {
    pattern.lastIndex = 0;
    for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
      if (m[0].length === 0) {
        pattern.lastIndex = m.index + 1;
        continue;
      }
      mask.push({ start: m.index, end: m.index + m[0].length });
    }
  }
  return mask.sort((a, b) => a.start - b.start);
}

// Whether [start, end) touches a masked range.
export function overlapsMask(mask: Mask, start: number, end: number): boolean {
  for (const range of mask) {
    if (range.start >= end) return false;
    if (range.end > start) return true;
  }
  return false;
}

let lastText: string | null = null;
let lastMask: Mask = [];

// The mask of the last text checked is kept, so the rules and the spelling
// pass of one check build it once.
export function maskFor(text: string): Mask {
  if (text !== lastText) {
    lastMask = buildIgnoreMask(text);
    lastText = text;
  }
  return lastMask;
}
