// The rule driver: runs every pattern rule and the sentence rules over a
// text, outside the ignore mask, and merges overlapping findings.
import { maskFor, overlapsMask } from './mask';
import { RULES, SENTENCE_RULES } from './rules';
import { splitSentences } from './sentences';
import type { CheckOptions, PatternRule, RuleResult, Severity, WritingIssue } from './types';

// A rule looks at no more matches than this in one text.
export const MAX_MATCHES_PER_RULE = 5000;

const LONG_SENTENCE = 'SENTENCE_TOO_LONG';

export function severityRank(severity: Severity | undefined): number {
  if (severity === 'error') return 0;
  if (severity === 'suggestion') return 2;
  return 1;
}

export function toDictionary(dictionary: CheckOptions['dictionary']): ReadonlySet<string> {
  if (dictionary instanceof Set) return dictionary;
  if (Array.isArray(dictionary)) return new Set(dictionary.map((word) => String(word).toLowerCase()));
  return new Set();
}

const isBlank = (ch: string | undefined) => ch === ' ';
const REMOVAL_STOPS = '.!?,;:';

// Whether the text before `index` ends a sentence (or is nothing).
function atSentenceStart(text: string, index: number): boolean {
  let i = index - 1;
  while (i >= 0 && /\s/.test(text[i])) i--;
  return i < 0 || '.!?'.includes(text[i]);
}

interface Range {
  offset: number;
  length: number;
  replacements: string[];
}

// Deleting words takes one blank beside them along, and deleting an opening
// word capitalizes the word that now starts the sentence.
function widenRemoval(text: string, range: Range): Range {
  let start = range.offset;
  let end = range.offset + range.length;
  let replacement = '';
  if (isBlank(text[end])) end++;
  else if (isBlank(text[start - 1]) && !(end < text.length && REMOVAL_STOPS.includes(text[end]))) start--;
  const next = text[end];
  if (next !== undefined && next >= 'a' && next <= 'z' && atSentenceStart(text, start)) {
    end++;
    replacement = next.toUpperCase();
  }
  return { offset: start, length: end - start, replacements: [replacement] };
}

function toIssue(rule: PatternRule, match: RegExpExecArray, text: string, result: RuleResult): WritingIssue {
  let range: Range = {
    offset: result.offset ?? match.index,
    length: result.length ?? match[0].length,
    replacements: result.replacements,
  };
  if (result.removeSurroundingSpace && range.replacements.length === 1 && range.replacements[0] === '') {
    range = widenRemoval(text, range);
  }
  return {
    id: rule.id,
    message: result.message,
    shortMessage: result.shortMessage ?? rule.description,
    offset: range.offset,
    length: range.length,
    replacements: range.replacements.map((value) => ({ value })),
    category: rule.category,
    severity: rule.severity ?? 'warning',
    picky: !!rule.picky,
    autocorrect: !!rule.autocorrect && range.replacements.length === 1 && range.replacements[0] !== '',
    source: 'rules',
  };
}

function runRule(rule: PatternRule, text: string, picky: boolean, dictionary: ReadonlySet<string>, out: WritingIssue[]) {
  const mask = maskFor(text);
  const pattern = rule.pattern;
  pattern.lastIndex = 0;
  for (let examined = 0; examined < MAX_MATCHES_PER_RULE; examined++) {
    const match = pattern.exec(text);
    if (!match) return;
    if (match[0].length === 0) {
      if (!pattern.global) return;
      pattern.lastIndex = match.index + 1;
      continue;
    }
    const end = match.index + match[0].length;
    const skipped =
      overlapsMask(mask, match.index, end) || (rule.category === 'spelling' && dictionary.has(match[0].toLowerCase()));
    let result: RuleResult | null | undefined = null;
    if (!skipped) {
      try {
        result = rule.handler(match, text, { picky });
      } catch {
        // A faulty handler costs only this match.
        result = null;
      }
    }
    if (result) out.push(toIssue(rule, match, text, result));
    // A pattern without the global flag finds the same first match again.
    if (!pattern.global) return;
  }
}

// Findings of the pattern and sentence rules, merged and sorted by offset.
export function check(text: unknown, options: CheckOptions = {}): WritingIssue[] {
  if (typeof text !== 'string' || !text) return [];
  const picky = !!options.picky;
  const disabledRules = new Set(options.disabledRules ?? []);
  const disabledCategories = new Set<string>(options.disabledCategories ?? []);
  const dictionary = toDictionary(options.dictionary);
  const enabled = (rule: { id: string; category: string; picky?: boolean }) =>
    (!rule.picky || picky) && !disabledRules.has(rule.id) && !disabledCategories.has(rule.category);

  const issues: WritingIssue[] = [];
  for (const rule of RULES) {
    if (enabled(rule)) runRule(rule, text, picky, dictionary, issues);
  }
  if (picky) {
    const rules = SENTENCE_RULES.filter(enabled);
    for (const sentence of rules.length ? splitSentences(text) : []) {
      for (const rule of rules) {
        const result = rule.check(sentence, text);
        if (!result) continue;
        issues.push({
          id: rule.id,
          message: result.message,
          shortMessage: result.shortMessage ?? rule.description,
          offset: sentence.offset,
          length: sentence.text.length,
          replacements: result.replacements.map((value) => ({ value })),
          category: rule.category,
          severity: rule.severity,
          picky: true,
          autocorrect: false,
          source: 'rules',
        });
      }
    }
  }
  return dedupe(issues);
}

const overlaps = (a: WritingIssue, b: WritingIssue) => a.offset < b.offset + b.length && a.offset + a.length > b.offset;

// Removes overlaps: the more severe finding wins, an equal one that sorts
// first stays. A long-sentence finding spans many others, so it neither
// removes nor is removed, and it is not what another finding is weighed
// against (two findings inside it still compete with each other).
export function dedupe(issues: readonly WritingIssue[]): WritingIssue[] {
  const sorted = [...issues].sort(
    (a, b) => a.offset - b.offset || severityRank(a.severity) - severityRank(b.severity) || b.length - a.length,
  );
  const kept: WritingIssue[] = [];
  // Kept ordinary findings do not overlap and none starts after the current
  // one, so only the one reaching furthest can overlap it.
  let furthest = -1;
  for (const issue of sorted) {
    if (issue.id === LONG_SENTENCE || issue.length <= 0) {
      kept.push(issue);
      continue;
    }
    if (furthest >= 0 && overlaps(issue, kept[furthest])) {
      if (severityRank(issue.severity) < severityRank(kept[furthest].severity)) kept[furthest] = issue;
      continue;
    }
    kept.push(issue);
    furthest = kept.length - 1;
  }
  return kept.sort((a, b) => a.offset - b.offset);
}

// The text with the first replacement of every finding applied, from the end
// towards the start so earlier offsets stay valid.
export function applyAll(text: string, issues: readonly WritingIssue[]): string {
  const fixes = issues.filter((issue) => issue.replacements.length > 0).sort((a, b) => b.offset - a.offset);
  let result = text;
  for (const fix of fixes) {
    result = result.slice(0, fix.offset) + fix.replacements[0].value + result.slice(fix.offset + fix.length);
  }
  return result;
}
