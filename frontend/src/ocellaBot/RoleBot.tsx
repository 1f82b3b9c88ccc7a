// The bot of an assistant role in a mood: the user's stored look for the
// roles they can style, a fixed shape for the others.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { BotAvatar } from './BotAvatar';
import { OcellaBot } from './OcellaBot';
import { isBotRole, type BotRole } from './roles';
import type { BotShapeId } from './shapes';
import { useBotStyle } from './useBotStyle';
import { botGeneration, registerBot, subscribeGeneration, unregisterBot } from './watchdog';

export type BotMood = 'idle' | 'still' | 'listening' | 'thinking' | 'working' | 'sleeping' | 'error' | 'happy';

export interface RoleBotProps {
  kind?: string;
  mood?: BotMood | string;
  size?: number;
  className?: string;
  title?: string;
}

const ALIASES: Record<string, string> = { flower: 'tessor', clover: 'navari', square: 'agent', ghost: 'nolari' };

export const FIXED_SHAPES: Record<string, BotShapeId> = {
  nolari: 'flower',
  tessor: 'clover',
  navari: 'ghost',
  agent: 'mech',
  ocella: 'circle',
  tarvo: 'hexagon',
  scrivo: 'star',
  quendal: 'square',
};

export const roleBotId = (kind: string) => ALIASES[kind] ?? kind;

const STILL_AFTER_MS = 6000;

function StyledBot({ role, mood, size, title }: { role: BotRole; mood: string; size: number; title?: string }) {
  const style = useBotStyle(role);
  const activity = mood === 'working' || mood === 'thinking' ? 'working' : mood === 'sleeping' ? 'sleeping' : 'idle';
  return (
    <BotAvatar
      style={style}
      size={size}
      activity={activity}
      paused={mood === 'still'}
      interactive={size >= 24 && mood !== 'still'}
      title={title}
    />
  );
}

function FixedBot({ id, mood, size, title }: { id: string; mood: string; size: number; title?: string }) {
  const [settled, setSettled] = useState(false);
  useEffect(() => {
    const t = setTimeout(() => setSettled(true), STILL_AFTER_MS);
    return () => clearTimeout(t);
  }, []);
  const state = mood === 'working' || mood === 'thinking' ? 'working' : mood === 'sleeping' ? 'sleeping' : 'default';
  return (
    <OcellaBot
      type={FIXED_SHAPES[id] ?? 'flower'}
      state={state}
      size={size}
      paused={mood === 'still' && settled}
      interactive={size >= 24 && mood !== 'still'}
      label={title ?? null}
    />
  );
}

export function RoleBot({ kind = 'nolari', mood = 'idle', size = 32, className, title }: RoleBotProps) {
  const id = roleBotId(kind);
  const generation = useSyncExternalStore(subscribeGeneration, botGeneration);
  const ref = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    const el = ref.current as HTMLSpanElement;
    registerBot(el);
    return () => unregisterBot(el);
  }, [generation]);
  const classes = ['bot', `bot-${id}`, `bot-${mood}`, className].filter(Boolean).join(' ');
  return (
    <span
      ref={ref}
      className={classes}
      title={title}
      style={{ display: 'inline-flex', alignItems: 'center', justifyContent: 'center', flexShrink: 0, width: size, height: size }}
    >
      {isBotRole(id) ? (
        <StyledBot key={generation} role={id} mood={mood} size={size} title={title} />
      ) : (
        <FixedBot key={generation} id={id} mood={mood} size={size} title={title} />
      )}
    </span>
  );
}
