// Small stand-ins for the bot avatar and the thinking orb until their own
// renderers land; they keep the same properties so callers need no change.
export type BotMood = 'idle' | 'still' | 'working' | 'error' | 'sleeping';

export function RoleBot({ kind = 'nolari', mood = 'still', size = 28, title }: { kind?: string; mood?: BotMood; size?: number; title?: string }) {
  const ring = mood === 'error' ? 'ring-danger' : mood === 'working' ? 'ring-accent animate-pulse' : 'ring-default';
  return (
    <span
      role="img"
      aria-label={title ?? kind}
      title={title}
      data-mood={mood}
      className={`inline-flex shrink-0 items-center justify-center rounded-full bg-accent-soft ring-1 ${ring} ${mood === 'sleeping' ? 'opacity-50' : ''}`}
      style={{ width: size, height: size }}
    >
      <span className="rounded-full bg-accent" style={{ width: size / 3, height: size / 3 }} />
    </span>
  );
}

export function ThinkingOrb({ state, size = 20, label }: { state: 'working' | 'solving'; size?: number; label: string }) {
  return (
    <span
      role="img"
      aria-label={label}
      data-state={state}
      className="inline-block shrink-0 animate-spin rounded-full border-2 border-accent border-t-transparent"
      style={{ width: size, height: size }}
    />
  );
}
