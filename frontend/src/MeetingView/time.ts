// How the meeting view writes times.

const pad = (n: number) => String(n).padStart(2, '0');

export function clockText(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(seconds / 60)}:${pad(seconds % 60)}`;
}

export const hoursMinutes = (ms: number) => {
  const d = new Date(ms);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
};

const dayStart = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

export function relativeCallTime(ms: number, now = new Date()): string {
  const time = hoursMinutes(ms);
  const day = dayStart(new Date(ms));
  const today = dayStart(now);
  if (day === today) return `Today ${time}`;
  if (day === dayStart(new Date(today - 12 * 3600 * 1000))) return `Yesterday ${time}`;
  return `${new Date(ms).toLocaleDateString(undefined, { month: 'short', day: 'numeric' })} ${time}`;
}

// A saved call's time as its file holds it: normally a number.
export const savedCallMs = (value: unknown): number => (typeof value === 'number' ? value : 0);
