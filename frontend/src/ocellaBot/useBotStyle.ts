import { useSyncExternalStore } from 'react';
import type { BotRole } from './roles';
import { getBotStyle, subscribeBotStyles, type BotStyle } from './style';

// A role's stored look, live: saves in this window and in every other restyle it.
export function useBotStyle(role: BotRole): BotStyle {
  return useSyncExternalStore(subscribeBotStyles, () => getBotStyle(role));
}
