// Cue cards in local storage: the whole list is written on every change.
import { newId, readJson, writeJson } from '../shortcuts';

export const CUES_KEY = 'trovik-copilot-cues';

export interface Cue {
  id: string;
  title: string;
  body: string;
}

export function readCues(): Cue[] {
  const value = readJson(CUES_KEY);
  if (!Array.isArray(value)) return [];
  return value
    .filter((c): c is Record<string, unknown> => typeof c === 'object' && c !== null && typeof c.body === 'string')
    .map((c) => ({ id: typeof c.id === 'string' ? c.id : newId(), title: typeof c.title === 'string' ? c.title : '', body: c.body as string }));
}

export const writeCues = (cues: readonly Cue[]) => writeJson(CUES_KEY, cues);

export function newCue(title: string, body: string): Cue {
  const text = body.trim();
  return { id: newId(), title: title.trim() || text.split('\n')[0], body };
}
