// Pasting or typing text into the application the user was working in.
import { useCallback, useRef, useState } from 'react';
import { copilotInsert, copilotInsertCancel } from '../shortcuts';
import { errorText } from '../ui/errorText';

export type InsertMode = 'paste' | 'type';

export const STOPPED = 'Stopped - you clicked away or pressed Stop.';

export function useInsert() {
  const [busy, setBusy] = useState<{ label: string; mode: InsertMode } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);

  const insert = useCallback(async (text: string, mode: InsertMode, label: string) => {
    if (running.current) return;
    running.current = true;
    setError(null);
    setBusy({ label, mode });
    try {
      const result = await copilotInsert(text, mode);
      if (!result?.completed) setError(STOPPED);
    } catch (e) {
      setError(errorText(e));
    } finally {
      running.current = false;
      setBusy(null);
    }
  }, []);

  const cancel = useCallback(() => void copilotInsertCancel().catch(() => {}), []);
  const clearError = useCallback(() => setError(null), []);

  return { busy, error, clearError, insert, cancel };
}

export type Insert = ReturnType<typeof useInsert>;
export type OnInsert = Insert['insert'];
