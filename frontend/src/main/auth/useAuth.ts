// The session check behind the sign-in gate.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ensureSession, onAuthChanged, useSubscription, verifySession, withTimeout } from '../../shortcuts';
import type { AuthState, AuthUser } from '../../shortcuts';

export type AuthStatus = 'connecting' | 'signed-in' | 'signed-out' | 'error';

export const ENSURE_SESSION_TIMEOUT_MS = 20_000;

export function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export function useAuth() {
  const [status, setStatus] = useState<AuthStatus>('connecting');
  const [user, setUser] = useState<AuthUser | null>(null);
  const [error, setError] = useState<string | null>(null);
  // Only the latest check may settle the state.
  const generation = useRef(0);

  const check = useCallback(async () => {
    const mine = ++generation.current;
    setStatus('connecting');
    setError(null);
    try {
      const state = await withTimeout(ensureSession(), ENSURE_SESSION_TIMEOUT_MS);
      if (mine !== generation.current) return;
      if (state?.signed_in && state.user) {
        setUser(state.user);
        setStatus('signed-in');
        verifySession().catch(() => {});
      } else {
        setUser(null);
        setStatus('signed-out');
      }
    } catch (e) {
      if (mine !== generation.current) return;
      setError(`Can't reach Nolari Vantor: ${messageOf(e)}`);
      setStatus('error');
    }
  }, []);

  useEffect(() => {
    void check();
  }, [check]);

  const onSignedIn = useCallback((signedIn: AuthUser) => {
    generation.current++;
    setUser(signedIn);
    setError(null);
    setStatus('signed-in');
  }, []);

  useSubscription<AuthState>(onAuthChanged, (state) => {
    if (state?.signed_in && state.user) onSignedIn(state.user);
  });

  return { status, user, error, retry: check, onSignedIn };
}
