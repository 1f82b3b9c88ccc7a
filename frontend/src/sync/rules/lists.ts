// Shared helpers of the rule modules.
import { matchCase } from '../phrases';

// A word list written as text, one ", " between entries.
export const list = (text: string): string[] => text.split(', ');

// Each contraction, and each also without its apostrophe.
export const withBareForms = (words: string[]): string[] => [...words, ...words.map((w) => w.replace("'", ''))];

export const capitalize = (word: string): string => (word ? word[0].toUpperCase() + word.slice(1) : word);

// A finding made of one replacement: `before` as written, a blank, then the
// fixed word in the case of the word it replaces.
export const joined = (before: string, source: string, fixed: string): string => `${before} ${matchCase(source, fixed)}`;
