// Sentences, syllables and the text statistics with a readability score.
import type { Sentence } from './types';

const SENTENCE = /[^.!?\n]+(?:[.!?]+["')\]]*|\n+|$)/g;

export function splitSentences(text: string): Sentence[] {
  const sentences: Sentence[] = [];
  SENTENCE.lastIndex = 0;
  for (let m = SENTENCE.exec(text); m; m = SENTENCE.exec(text)) {
    const trimmed = m[0].trim();
    if (!trimmed) continue;
    const lead = m[0].length - m[0].trimStart().length;
    sentences.push({ text: trimmed, offset: m.index + lead });
  }
  return sentences;
}

export function countSyllables(word: string): number {
  let letters = word.toLowerCase().replace(/[^a-z]/g, '');
  if (!letters) return 0;
  if (letters.length <= 3) return 1;
  letters = letters.replace(/(?:([^laeiouy])es|ed|([^laeiouy])e)$/, '$1$2').replace(/^y/, '');
  return Math.max(1, letters.match(/[aeiouy]{1,2}/g)?.length ?? 0);
}

export interface TextStats {
  characters: number;
  charactersNoSpaces: number;
  words: number;
  uniqueWords: number;
  sentences: number;
  paragraphs: number;
  avgWordsPerSentence: number;
  avgSyllablesPerWord: number;
  longWordsPct: number;
  readingTimeSeconds: number;
  speakingTimeSeconds: number;
  fleschReadingEase: number;
  gradeLevel: number;
  readabilityLabel: string;
}

const round = (value: number, digits: number) => Math.round(value * 10 ** digits) / 10 ** digits;

function readabilityLabel(ease: number): string {
  if (ease >= 80) return 'Very easy to read';
  if (ease >= 70) return 'Easy to read';
  if (ease >= 60) return 'Plain English';
  if (ease >= 50) return 'Fairly difficult';
  if (ease >= 30) return 'Difficult';
  return 'Very difficult';
}

export function stats(text: string): TextStats {
  const trimmed = text.trim();
  const words = trimmed ? trimmed.split(/\s+/).filter((token) => /[A-Za-z0-9]/.test(token)) : [];
  const sentenceCount = splitSentences(trimmed).filter((s) => /[A-Za-z]/.test(s.text)).length;
  const wordsPerSentence = words.length / Math.max(1, sentenceCount);
  const syllables = words.reduce((sum, word) => sum + countSyllables(word), 0);
  const syllablesPerWord = words.length ? syllables / words.length : 0;
  const ease = words.length ? Math.min(100, Math.max(0, 206.835 - 1.015 * wordsPerSentence - 84.6 * syllablesPerWord)) : 0;
  const grade = words.length ? Math.max(0, round(0.39 * wordsPerSentence + 11.8 * syllablesPerWord - 15.59, 1)) : 0;
  const longWords = words.filter((word) => word.replace(/[^A-Za-z]/g, '').length >= 7).length;
  return {
    characters: trimmed.length,
    charactersNoSpaces: trimmed.replace(/\s/g, '').length,
    words: words.length,
    uniqueWords: new Set(words.map((word) => word.toLowerCase().replace(/[^a-z']/g, ''))).size,
    sentences: words.length ? sentenceCount : 0,
    paragraphs: trimmed ? trimmed.split(/\n\s*\n/).filter((block) => block.trim()).length : 0,
    avgWordsPerSentence: round(wordsPerSentence, 1),
    avgSyllablesPerWord: round(syllablesPerWord, 2),
    longWordsPct: words.length ? Math.round((100 * longWords) / words.length) : 0,
    readingTimeSeconds: Math.round((words.length / 238) * 60),
    speakingTimeSeconds: Math.round((words.length / 150) * 60),
    fleschReadingEase: Math.round(ease),
    gradeLevel: grade,
    readabilityLabel: trimmed ? readabilityLabel(ease) : '',
  };
}
