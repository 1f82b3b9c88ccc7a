// The rule engine of the writing check, as one module.
export { CATEGORIES } from './types';
export { RULES, SENTENCE_RULES, startsWithVowelSound } from './rules';
export { COMMON_MISSPELLINGS, CONFUSED_PHRASES } from './tables/correctness';
export { INTENSIFIER_UPGRADES, WORDY_PHRASES } from './tables/style';
export { applyAll, check, dedupe } from './engine';
export { countSyllables, splitSentences, stats } from './sentences';
export type { TextStats } from './sentences';
export { buildIgnoreMask, overlapsMask } from './mask';
export { matchCase, normalizePhrase, phrasePattern } from './phrases';
