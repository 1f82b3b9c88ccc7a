// The edited text of a compare's right side or a working copy, as a string.
import { useSavedText } from '../shared/useSavedText';

const same = (a: string, b: string) => a === b;
const asText = (s: string) => s;

export function useFileText() {
  const s = useSavedText<string>('', same, asText);
  return { text: s.current, setText: s.setCurrent, saved: s.saved, loaded: s.load, save: s.save, saving: s.saving, justSaved: s.justSaved, dirty: s.dirty };
}
