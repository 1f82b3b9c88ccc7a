// The bot designer's editing state: the role being edited, its look, and a
// 160 ms delayed save that is flushed before anything that could lose it.
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  BOT_ROLES,
  defaultBotStyle,
  getBotStyle,
  resetBotStyle,
  saveBotStyle,
  useBotStyle,
  type BotRole,
  type BotStyle,
} from '../../ocellaBot';

export const BOT_SAVE_DELAY_MS = 160;
export const COPIED_MS = 1600;

export function useBotDesigner() {
  const [role, setRole] = useState<BotRole>('nolari');
  const [editStyle, setEditStyle] = useState<BotStyle>(() => getBotStyle('nolari'));
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef({ role, editStyle });
  latest.current = { role, editStyle };
  const stored = useBotStyle(role);

  // Another window's change shows here unless an edit is waiting to be saved.
  useEffect(() => {
    if (!timer.current) setEditStyle(stored);
  }, [stored]);

  const flush = useCallback(() => {
    if (!timer.current) return;
    clearTimeout(timer.current);
    timer.current = null;
    saveBotStyle(latest.current.role, latest.current.editStyle);
  }, []);

  useEffect(() => flush, [flush]);

  const change = useCallback((patch: Partial<BotStyle>) => {
    const next = { ...latest.current.editStyle, ...patch };
    latest.current = { ...latest.current, editStyle: next };
    setEditStyle(next);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      saveBotStyle(latest.current.role, latest.current.editStyle);
    }, BOT_SAVE_DELAY_MS);
  }, []);

  // A value, or undefined to go back to the slider's default.
  const changeAdv = useCallback(
    (key: string, value: number | undefined) => {
      const adv = { ...latest.current.editStyle.adv };
      if (value === undefined) delete adv[key];
      else adv[key] = value;
      change({ adv });
    },
    [change],
  );

  const switchRole = useCallback(
    (next: BotRole) => {
      flush();
      latest.current = { role: next, editStyle: getBotStyle(next) };
      setRole(next);
      setEditStyle(latest.current.editStyle);
    },
    [flush],
  );

  const reset = useCallback(() => {
    flush();
    const r = latest.current.role;
    resetBotStyle(r);
    latest.current = { role: r, editStyle: defaultBotStyle(r) };
    setEditStyle(latest.current.editStyle);
  }, [flush]);

  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
  }, []);

  // Every other role takes this look but keeps its own size and bubble.
  const useForAll = useCallback(() => {
    flush();
    const { role: from, editStyle: look } = latest.current;
    for (const { id } of BOT_ROLES) {
      if (id === from) continue;
      const own = getBotStyle(id);
      saveBotStyle(id, { ...look, size: own.size, bubble: own.bubble, adv: { ...look.adv } });
    }
    setCopied(true);
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
  }, [flush]);

  return { role, editStyle, copied, change, changeAdv, switchRole, reset, useForAll };
}
