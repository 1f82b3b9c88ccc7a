// The sync bundle: the writing check and its preferences, for the writing
// checker window and the dock's editor.
export * from './GrammarRules';
export { CATEGORY_LABELS, GROUP_COLORS, GROUP_LABELS, GROUPS, categoryGroup, checkText, isFixable } from './checkText';
export type { Group } from './checkText';
export { loadSpeller, rankSuggestions, spellMatches, CUSTOM_WORDS } from './SpellCore';
export {
  addDictionaryWord,
  checkOptionsFromPrefs,
  disableRule,
  getWritingPrefs,
  ignoreIssue,
  ignoreKey,
  removeDictionaryWord,
  updateWritingPrefs,
  useWritingPrefs,
} from './writingPrefs';
export type { WritingPrefs } from './writingPrefs';
export { startWritingSync, syncWritingPrefs } from './writingSync';
export type { CheckOptions, WritingIssue, Category, Severity, Replacement } from './types';
