// A role's bot as the views show it: its stored look, an activity and a size.
import { useEffect, useState } from 'react';
import { botAnimation, botRenderProps, type BotActivity } from './botProps';
import { OcellaBot } from './OcellaBot';
import type { BotStyle } from './style';

export interface BotAvatarProps {
  style: BotStyle;
  size: number;
  activity?: BotActivity;
  interactive?: boolean;
  paused?: boolean;
  title?: string;
  className?: string;
}

export const SETTLE_MS = 6000;

export function BotAvatar({ style, size, activity = 'idle', interactive = true, paused = false, title, className }: BotAvatarProps) {
  const [settled, setSettled] = useState(false);
  useEffect(() => {
    const t = setTimeout(() => setSettled(true), SETTLE_MS);
    return () => clearTimeout(t);
  }, []);
  const { state, speed, turn } = botAnimation(style, activity);
  const stillWhenIdle = !style.animate && activity !== 'working' && settled;
  return (
    <OcellaBot
      {...botRenderProps(style)}
      state={state}
      speed={speed}
      turn={turn}
      size={size}
      paused={paused || stillWhenIdle}
      interactive={interactive && style.interactive}
      label={title ?? null}
      className={className}
    />
  );
}
