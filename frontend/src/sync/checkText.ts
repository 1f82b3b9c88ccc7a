// The full writing check, and how its findings are grouped and shown.
import { check, dedupe, toDictionary } from './engine';
import { maskFor } from './mask';
import { loadSpeller, spellMatches } from './SpellCore';
import type { Category, CheckOptions, WritingIssue } from './types';

// Rules and spelling; rejects only when the spell checker fails.
export async function checkText(text: string, options: CheckOptions = {}): Promise<WritingIssue[]> {
  if (typeof text !== 'string' || !text.trim()) return [];
  const mask = maskFor(text);
  const rules = check(text, options);
  if ((options.disabledCategories ?? []).includes('spelling')) return dedupe(rules);
  const speller = await loadSpeller();
  const spelling = spellMatches(speller, text, { dictionary: toDictionary(options.dictionary), mask });
  return dedupe([...rules, ...spelling]);
}

export type Group = 'correctness' | 'grammar' | 'clarity' | 'style' | 'delivery';

export const GROUPS: readonly Group[] = ['correctness', 'grammar', 'clarity', 'style', 'delivery'];

export function categoryGroup(category: string): Group {
  switch (category) {
    case 'grammar':
    case 'punctuation':
    case 'capitalization':
    case 'typography':
      return 'grammar';
    case 'clarity':
    case 'wordiness':
      return 'clarity';
    case 'style':
      return 'style';
    case 'tone':
    case 'inclusive':
      return 'delivery';
    default:
      return 'correctness';
  }
}

export const GROUP_LABELS: Readonly<Record<Group, string>> = {
  correctness: 'Spelling',
  grammar: 'Grammar',
  clarity: 'Clarity',
  style: 'Style',
  delivery: 'Tone',
};

export const GROUP_COLORS: Readonly<Record<Group, string>> = {
  correctness: '#e5484d',
  grammar: '#e0a100',
  clarity: '#3b82f6',
  style: '#6366f1',
  delivery: '#8b5cf6',
};

export const CATEGORY_LABELS: Readonly<Record<Category, string>> = {
  spelling: 'Spelling',
  grammar: 'Grammar',
  punctuation: 'Punctuation',
  capitalization: 'Capitalization',
  typography: 'Typography',
  clarity: 'Clarity',
  wordiness: 'Wordiness',
  style: 'Style',
  tone: 'Tone',
  inclusive: 'Inclusive language',
};

// What "Fix" may apply without asking: correctness and grammar findings that
// are errors or warnings and have a replacement.
export function isFixable(issue: WritingIssue): boolean {
  const group = categoryGroup(issue.category);
  return (
    (issue.source === 'rules' || issue.source === 'spell') &&
    issue.replacements.length > 0 &&
    (issue.severity === 'error' || issue.severity === 'warning') &&
    (group === 'correctness' || group === 'grammar')
  );
}
