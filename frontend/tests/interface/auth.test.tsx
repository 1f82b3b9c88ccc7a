import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SignInScreen } from '../../src/main/auth/SignInScreen';
import { cleanToken } from '../../src/main/auth/token';
import { useAuth } from '../../src/main/auth/useAuth';
import { flush, installFakeNative, type FakeNative } from '../fakeNative';

const user = { id: 'u1', email: 'a@b.c', name: 'Ada', picture: null, plan: 'free' };
let native: FakeNative;
afterEach(() => {
  cleanup();
  native?.uninstall();
  vi.useRealTimers();
});

describe('the session check', () => {
  it.each<[string, () => unknown, string, boolean, string | null]>([
    ['signed in with a user', () => ({ signed_in: true, user }), 'signed-in', true, null],
    ['signed in but no user', () => ({ signed_in: true, user: null }), 'signed-out', false, null],
    ['signed out', () => ({ signed_in: false, user: null }), 'signed-out', false, null],
    [
      'unreachable',
      () => {
        throw "Can't reach Nolari Vantor. Check your internet connection and try again.";
      },
      'error',
      false,
      "Can't reach Nolari Vantor: Can't reach Nolari Vantor. Check your internet connection and try again.",
    ],
  ])('%s', async (_name, answer, status, verifies, error) => {
    native = installFakeNative({ ensure_session: answer, verify_session: () => ({ signed_in: true, user }) });
    const { result } = renderHook(() => useAuth());
    expect(result.current.status).toBe('connecting');
    await act(flush);
    expect(result.current.status).toBe(status);
    expect(result.current.error).toBe(error);
    expect(result.current.user).toEqual(status === 'signed-in' ? user : null);
    expect(native.commands('verify_session')).toHaveLength(verifies ? 1 : 0);
  });

  it('an ensure_session that never answers gives the time-out error after 20 s', async () => {
    vi.useFakeTimers();
    native = installFakeNative({ ensure_session: () => new Promise(() => {}) });
    const { result } = renderHook(() => useAuth());
    await act(() => vi.advanceTimersByTimeAsync(19_999));
    expect(result.current.status).toBe('connecting');
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(result.current.status).toBe('error');
    expect(result.current.error).toBe("Can't reach Nolari Vantor: Request timed out.");
  });

  it.each<[unknown, string]>([
    [{ signed_in: true, user }, 'signed-in'],
    [{ signed_in: true, user: null }, 'signed-out'],
    [{ signed_in: false, user: null }, 'signed-out'],
  ])('"auth-changed" %j leaves the state %s', async (payload, status) => {
    native = installFakeNative({ ensure_session: () => ({ signed_in: false, user: null }) });
    const { result } = renderHook(() => useAuth());
    await act(flush);
    act(() => native.emit('auth-changed', payload));
    expect(result.current.status).toBe(status);
  });

  it('retry runs the check again: a sign-out elsewhere then shows the sign-in screen', async () => {
    let signedIn = true;
    native = installFakeNative({ ensure_session: () => ({ signed_in: signedIn, user: signedIn ? user : null }), verify_session: () => null });
    const { result } = renderHook(() => useAuth());
    await act(flush);
    expect(result.current.status).toBe('signed-in');
    signedIn = false;
    await act(async () => {
      await result.current.retry();
    });
    expect(result.current.status).toBe('signed-out');
  });
});

describe('the pasted token', () => {
  it.each([
    ['  ya29.raw-token  ', 'ya29.raw-token'],
    ['http://127.0.0.1:8917/#access_token=ya29.a%2Fb%3Dc&token_type=Bearer&expires_in=3599', 'ya29.a/b=c'],
    ['access_token=abc def', 'abc'],
    ['http://x/#access_token=%E0%A4%A&x=1', '%E0%A4%A'],
    ['   ', ''],
  ])('%j sends %j', (typed, sent) => {
    expect(cleanToken(typed)).toBe(sent);
  });
});

describe('the sign-in screen', () => {
  const renderScreen = (status: 'connecting' | 'signed-out' | 'error', error: string | null = null) => {
    const onSignedIn = vi.fn();
    const onRetry = vi.fn();
    render(<SignInScreen status={status} error={error} onRetry={onRetry} onSignedIn={onSignedIn} />);
    return { onSignedIn, onRetry };
  };

  it('while connecting shows the connecting line and no sign-in buttons', () => {
    native = installFakeNative();
    renderScreen('connecting');
    expect(screen.getByText('Welcome to Nolari Zuvavez')).toBeTruthy();
    expect(screen.getByText('Connecting to Nolari Vantor…')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Continue with Google/ })).toBeNull();
  });

  it('an error shows "Retry the connection"', () => {
    native = installFakeNative();
    const { onRetry } = renderScreen('error', "Can't reach Nolari Vantor: Request timed out.");
    expect(screen.getByText("Can't reach Nolari Vantor: Request timed out.")).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Retry the connection' }));
    expect(onRetry).toHaveBeenCalled();
  });

  it('a failed Google sign-in shows its text and the token field; a pasted token then signs in', async () => {
    native = installFakeNative({
      start_google_signin: () => {
        throw 'Auth failed (400): invalid_request';
      },
      sign_in_with_token: () => ({ signed_in: true, user }),
    });
    const { onSignedIn } = renderScreen('signed-out');
    expect(screen.queryByPlaceholderText('Access token or redirect URL…')).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: /Continue with Google/ }));
      await flush();
    });
    expect(screen.getByText('Auth failed (400): invalid_request')).toBeTruthy();
    const field = screen.getByPlaceholderText('Access token or redirect URL…');
    fireEvent.click(screen.getByRole('button', { name: 'Sign In' }));
    expect(screen.getByText('Please enter your access token')).toBeTruthy();
    expect(native.commands('sign_in_with_token')).toHaveLength(0);
    fireEvent.change(field, { target: { value: 'https://x/#access_token=tok%2B1&scope=email' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Sign In' }));
      await flush();
    });
    expect(native.argsOf('sign_in_with_token')).toEqual([{ accessToken: 'tok+1' }]);
    expect(onSignedIn).toHaveBeenCalledWith(user);
  });

  it.each<[string, () => unknown, string]>([
    ['a state without a user', () => ({ signed_in: true, user: null }), 'Sign in failed. Please check your token.'],
    [
      'a rejection',
      () => {
        throw 'Auth failed (401): bad token';
      },
      'Sign in error: Auth failed (401): bad token',
    ],
  ])('token sign-in with %s shows %s', async (_n, answer, text) => {
    native = installFakeNative({
      start_google_signin: () => {
        throw 'x';
      },
      sign_in_with_token: answer,
    });
    renderScreen('signed-out');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: /Continue with Google/ }));
      await flush();
    });
    fireEvent.change(screen.getByPlaceholderText('Access token or redirect URL…'), { target: { value: 'tok' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Sign In' }));
      await flush();
    });
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('Google sign-in shows "Finish in your browser…" while waiting and signs in on success', async () => {
    let answer!: (v: unknown) => void;
    native = installFakeNative({ start_google_signin: () => new Promise((r) => (answer = r)) });
    const { onSignedIn } = renderScreen('signed-out');
    act(() => {
      fireEvent.click(screen.getByRole('button', { name: /Continue with Google/ }));
    });
    const button = screen.getByRole('button', { name: /Finish in your browser…/ }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(screen.getByText('Waiting for you to finish signing in in your browser…')).toBeTruthy();
    await act(async () => {
      answer({ signed_in: true, user });
      await flush();
    });
    expect(onSignedIn).toHaveBeenCalledWith(user);
    expect(screen.queryByText('Waiting for you to finish signing in in your browser…')).toBeNull();
  });

  it('a Google sign-in that never answers times out after 250 s and shows the token field', async () => {
    vi.useFakeTimers();
    native = installFakeNative({ start_google_signin: () => new Promise(() => {}) });
    renderScreen('signed-out');
    act(() => {
      fireEvent.click(screen.getByRole('button', { name: /Continue with Google/ }));
    });
    await act(() => vi.advanceTimersByTimeAsync(250_000));
    expect(screen.getByText('Request timed out.')).toBeTruthy();
    expect(screen.getByPlaceholderText('Access token or redirect URL…')).toBeTruthy();
  });
});
