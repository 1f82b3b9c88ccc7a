// The welcome and sign-in screen shown until a user is signed in.
import { useState } from 'react';
import { cx, signInWithToken, startGoogleSignin, withTimeout } from '../../shortcuts';
import type { AuthUser } from '../../shortcuts';
import { RoleBot } from '../../ocellaBot';
import { ThinkingOrb } from '../../orb/ThinkingOrb';
import { ShortcutKeys } from '../../ui/controls';
import { cleanToken } from './token';
import { messageOf, type AuthStatus } from './useAuth';
import { KeptAsideNote } from './KeptAsideNote';

export const GOOGLE_SIGNIN_TIMEOUT_MS = 250_000;
export const TOKEN_SIGNIN_TIMEOUT_MS = 30_000;

export interface SignInScreenProps {
  status: AuthStatus;
  error: string | null;
  onRetry: () => void;
  onSignedIn: (user: AuthUser) => void;
}

function GoogleLogo() {
  return (
    <svg viewBox="0 0 48 48" width="16" height="16" aria-hidden>
      <path fill="#EA4335" d="M24 9.5c3.5 0 6.6 1.2 9.1 3.6l6.8-6.8C35.8 2.4 30.3 0 24 0 14.6 0 6.6 5.4 2.7 13.3l7.9 6.1C12.5 13.6 17.8 9.5 24 9.5z" />
      <path fill="#4285F4" d="M46.1 24.5c0-1.6-.1-3.1-.4-4.5H24v9h12.4c-.5 2.9-2.2 5.3-4.6 6.9l7.4 5.7c4.3-4 6.9-9.9 6.9-17.1z" />
      <path fill="#FBBC05" d="M10.6 28.6c-.5-1.4-.8-3-.8-4.6s.3-3.2.8-4.6l-7.9-6.1C1 16.6 0 20.2 0 24s1 7.4 2.7 10.7l7.9-6.1z" />
      <path fill="#34A853" d="M24 48c6.5 0 11.9-2.1 15.9-5.8l-7.4-5.7c-2.1 1.4-4.8 2.3-8.5 2.3-6.2 0-11.5-4.1-13.4-9.8l-7.9 6.1C6.6 42.6 14.6 48 24 48z" />
    </svg>
  );
}

function DangerBox({ children }: { children: string }) {
  return (
    <div role="alert" className="w-full rounded-lg border border-danger/30 bg-danger-soft px-3 py-2 text-left text-[12px] text-danger">
      {children}
    </div>
  );
}

export function SignInScreen({ status, error, onRetry, onSignedIn }: SignInScreenProps) {
  const [busy, setBusy] = useState(false);
  const [info, setInfo] = useState<string | null>(null);
  const [screenError, setScreenError] = useState<string | null>(null);
  const [showToken, setShowToken] = useState(false);
  const [token, setToken] = useState('');
  const connecting = status === 'connecting';

  async function google() {
    setBusy(true);
    setInfo('Waiting for you to finish signing in in your browser…');
    setScreenError(null);
    try {
      const state = await withTimeout(startGoogleSignin(), GOOGLE_SIGNIN_TIMEOUT_MS);
      if (state?.signed_in && state.user) onSignedIn(state.user);
      else setScreenError('Sign in failed - please try again.');
    } catch (e) {
      setScreenError(messageOf(e));
      setShowToken(true);
    } finally {
      setBusy(false);
      setInfo(null);
    }
  }

  async function signInToken() {
    const accessToken = cleanToken(token);
    if (!accessToken) {
      setScreenError('Please enter your access token');
      return;
    }
    setScreenError(null);
    try {
      const state = await withTimeout(signInWithToken(accessToken), TOKEN_SIGNIN_TIMEOUT_MS);
      if (state?.signed_in && state.user) onSignedIn(state.user);
      else setScreenError('Sign in failed. Please check your token.');
    } catch (e) {
      setScreenError(`Sign in error: ${messageOf(e)}`);
    }
  }

  return (
    <div className="flex min-h-0 flex-1 items-center justify-center overflow-y-auto px-6 py-8 scrollbar-thin">
      <div className="flex w-full max-w-[400px] flex-col items-center gap-4 text-center">
        <div data-slot="role-bot">
          <RoleBot kind="nolari" mood="idle" size={84} />
        </div>
        <div className="flex flex-col gap-1.5">
          <h1 className="text-[20px] font-semibold text-primary">Welcome to Nolari Zuvavez</h1>
          <p className="text-[13px] text-secondary">
            Sign in with your Google account to use Nolari Ocella, Nolari Navari and Nolari Agent. Your plan, history and
            Nolari Tessor link follow your account.
          </p>
        </div>

        <KeptAsideNote />

        {connecting && (
          <div className="flex items-center gap-2 text-[12.5px]" role="status">
            <span data-slot="thinking-orb">
              <ThinkingOrb state="connecting" size={20} label="Connecting" />
            </span>
            <span className="shimmer-text">Connecting to Nolari Vantor…</span>
          </div>
        )}

        {error && (
          <div className="flex w-full flex-col items-center gap-1.5">
            <DangerBox>{error}</DangerBox>
            {status === 'error' && (
              <button type="button" onClick={onRetry} className="text-[12px] text-accent hover:underline">
                Retry the connection
              </button>
            )}
          </div>
        )}

        <div className="flex w-full flex-col gap-1.5 rounded-lg border border-soft bg-card px-3 py-2.5 text-[12px] text-secondary">
          <div className="flex items-center justify-between gap-3">
            <ShortcutKeys combo="ask" />
            <span>Ask Nolari at your cursor</span>
          </div>
          <div className="flex items-center justify-between gap-3">
            <ShortcutKeys combo="ocella" />
            <span>Toggle Nolari Ocella</span>
          </div>
        </div>

        {!connecting && (
          <div className="flex w-full flex-col items-center gap-3">
            <button
              type="button"
              onClick={google}
              disabled={busy}
              className="btn-brand inline-flex h-10 w-full items-center justify-center gap-2 rounded-xl text-[13.5px] font-medium disabled:opacity-60"
            >
              <span className="flex h-5 w-5 items-center justify-center rounded-full bg-white">
                <GoogleLogo />
              </span>
              {busy ? 'Finish in your browser…' : 'Continue with Google'}
            </button>
            <p className="text-[12px] text-muted">
              Already signed in to Nolari Tessor in your browser? Pair it in Settings and Nolari Zuvavez signs in with the same
              account.
            </p>
            {info && <p className="text-[12px] text-secondary">{info}</p>}
            {screenError && <DangerBox>{screenError}</DangerBox>}
            {showToken && (
              <form
                className="flex w-full flex-col gap-2 text-left"
                onSubmit={(e) => {
                  e.preventDefault();
                  void signInToken();
                }}
              >
                <p className="text-[12px] text-secondary">
                  Or paste a Google access token - a raw token or a full redirect URL containing{' '}
                  <code className="rounded bg-tertiary px-1 font-mono text-[11px]">access_token=…</code> both work:
                </p>
                <div className="flex gap-2">
                  <input
                    value={token}
                    onChange={(e) => setToken(e.target.value)}
                    placeholder="Access token or redirect URL…"
                    aria-label="Access token or redirect URL"
                    className={cx(
                      'h-9 min-w-0 flex-1 rounded-lg border border-default bg-secondary px-3 text-[12.5px] text-primary',
                      'placeholder:text-muted focus:border-focus focus:outline-none',
                    )}
                  />
                  <button
                    type="submit"
                    className="h-9 rounded-lg border border-default bg-tertiary px-3 text-[12.5px] font-medium text-primary hover:bg-hover"
                  >
                    Sign In
                  </button>
                </div>
              </form>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
