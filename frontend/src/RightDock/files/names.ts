// What the tree's name box accepts, and where its caret starts.
const FORBIDDEN = /[<>:"/\\|?*]/;

export function acceptName(raw: string): string | null {
  const name = raw.trim();
  return name && !FORBIDDEN.test(name) ? name : null;
}

// The first character a name may not hold, or null.
export const rejectedChar = (raw: string): string | null => FORBIDDEN.exec(raw)?.[0] ?? null;

export const rejectedText = (ch: string) => `A name can't contain ${ch}`;

// The part of a name a rename selects: up to its last "." (not a leading one).
export function stemLength(name: string): number {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? dot : name.length;
}

// Where a menu opened at (x, y) goes so that it stays in the window.
export function menuPlace(x: number, y: number, rightRoom: number, bottomRoom: number) {
  return { left: Math.max(0, Math.min(x, window.innerWidth - rightRoom)), top: Math.max(0, Math.min(y, window.innerHeight - bottomRoom)) };
}
