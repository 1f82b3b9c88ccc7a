// A pasted token may be the raw token or a whole redirect URL holding it.
export function cleanToken(typed: string): string {
  const text = typed.trim();
  const m = /access_token=([^&\s]+)/.exec(text);
  if (!m) return text;
  try {
    return decodeURIComponent(m[1]);
  } catch {
    return m[1];
  }
}
