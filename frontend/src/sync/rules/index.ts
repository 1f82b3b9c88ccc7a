// Every pattern rule in engine order, and the sentence rules.
import { GRAMMAR_RULES } from './grammar';
import { MECHANICS_RULES } from './mechanics';
import { STYLE_RULES } from './style';
import type { PatternRule } from '../types';

export const RULES: readonly PatternRule[] = [...GRAMMAR_RULES, ...MECHANICS_RULES, ...STYLE_RULES];
export { SENTENCE_RULES } from './style';
export { startsWithVowelSound } from './articles';
