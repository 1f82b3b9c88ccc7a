// The records of the writing check: findings, rules and options.

export const CATEGORIES = {
  SPELLING: 'spelling',
  GRAMMAR: 'grammar',
  PUNCTUATION: 'punctuation',
  CAPITALIZATION: 'capitalization',
  TYPOGRAPHY: 'typography',
  STYLE: 'style',
  CLARITY: 'clarity',
  WORDINESS: 'wordiness',
  TONE: 'tone',
  INCLUSIVE: 'inclusive',
} as const;

export type Category = (typeof CATEGORIES)[keyof typeof CATEGORIES];
export type Severity = 'error' | 'warning' | 'suggestion';

export interface Replacement {
  value: string;
}

// Offsets and lengths count UTF-16 code units, as the page's strings do.
export interface WritingIssue {
  id: string;
  message: string;
  shortMessage: string;
  offset: number;
  length: number;
  replacements: Replacement[];
  category: Category;
  severity: Severity;
  picky: boolean;
  autocorrect: boolean;
  source: 'rules' | 'spell';
}

export interface CheckOptions {
  picky?: boolean;
  disabledRules?: readonly string[];
  disabledCategories?: readonly string[];
  // Lower-case words; a list is lower-cased into a set.
  dictionary?: ReadonlySet<string> | readonly unknown[];
}

// A half-open range [start, end) of the text.
export interface MaskRange {
  start: number;
  end: number;
}
export type Mask = MaskRange[];

export interface RuleContext {
  picky: boolean;
}

export interface RuleResult {
  message: string;
  shortMessage?: string;
  replacements: string[];
  // Absolute range in the text, when it is not the match's.
  offset?: number;
  length?: number;
  // With one empty replacement: take a blank beside the match along.
  removeSurroundingSpace?: boolean;
}

export interface PatternRule {
  id: string;
  description: string;
  category: Category;
  severity: Severity;
  picky?: boolean;
  autocorrect?: boolean;
  // Global unless the rule takes its first match only.
  pattern: RegExp;
  handler: (match: RegExpExecArray, text: string, context: RuleContext) => RuleResult | null | undefined;
}

export interface Sentence {
  text: string;
  offset: number;
}

export interface SentenceRule {
  id: string;
  description: string;
  category: Category;
  severity: Severity;
  picky: true;
  check: (sentence: Sentence, text: string) => Omit<RuleResult, 'offset' | 'length' | 'removeSurroundingSpace'> | null;
}
