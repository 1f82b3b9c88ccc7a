import { useEffect, useState } from 'react';
import { checkOptionsFromPrefs, checkText, ignoreKey, type WritingIssue, type WritingPrefs } from '../sync';

export const CHECK_DELAY_MS = 120;
const NONE: WritingIssue[] = [];

export interface WritingCheck {
  issues: WritingIssue[];
  checking: boolean;
}

// Checks the text 120 ms after its last change, a change of the preferences
// or a new capture (`round`, which may bring the same text again); a result
// for an older text, preferences or capture is dropped, and until the next
// result lands a changed text has no findings.
export function useWritingCheck(
  text: string,
  prefs: WritingPrefs,
  round: number,
  onChecked: () => void,
  onError: (message: string) => void,
): WritingCheck & { clear: () => void } {
  // Findings are kept with the text they were found in: offsets into an older
  // text would put a fix in the wrong place.
  const [result, setResult] = useState<{ text: string; issues: WritingIssue[] }>({ text: '', issues: NONE });
  const [checking, setChecking] = useState(false);

  useEffect(() => {
    if (!text.trim()) {
      setResult({ text, issues: NONE });
      setChecking(false);
      return;
    }
    let current = true;
    setChecking(true);
    const timer = setTimeout(() => {
      checkText(text, checkOptionsFromPrefs(prefs)).then(
        (found) => {
          if (!current) return;
          const ignored = new Set(prefs.ignored);
          setResult({ text, issues: found.filter((i) => !ignored.has(ignoreKey(i.id, text.slice(i.offset, i.offset + i.length)))) });
          setChecking(false);
          onChecked();
        },
        (error: unknown) => {
          if (!current) return;
          onError(error instanceof Error ? error.message : String(error));
          // The check is over for this text: no findings, and the error says why.
          setResult({ text, issues: NONE });
          setChecking(false);
        },
      );
    }, CHECK_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
    // The callbacks only set state; a new one must not start a check.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [text, prefs, round]);

  const current = result.text === text;
  // A text without its result yet is being checked, from the moment it changed.
  return { issues: current ? result.issues : NONE, checking: checking || (!current && text.trim() !== ''), clear: () => setResult({ text: '', issues: NONE }) };
}
