// The main window's loading indicator: a thinking orb of the page's orb
// scripts, or three plain dots where they are missing.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { orbApi, type OrbHandle, type OrbState, type OrbTheme } from './globals';

export interface ThinkingOrbProps {
  state: OrbState;
  size?: number;
  // Accessible name of the orb.
  label: string;
  preset?: 20 | 64;
  theme?: OrbTheme;
  className?: string;
}

export function ThinkingOrb({ state, size = 20, label, preset, theme = 'auto', className }: ThinkingOrbProps) {
  const ref = useRef<HTMLSpanElement>(null);
  const handle = useRef<OrbHandle | null>(null);
  const [drawn, setDrawn] = useState(false);

  useLayoutEffect(() => {
    const api = orbApi();
    if (!api || !ref.current) return;
    const h = api.create(ref.current, { state, size, preset, theme, ariaLabel: label });
    handle.current = h;
    setDrawn(true);
    return () => {
      h.destroy();
      handle.current = null;
    };
    // Re-created only when its canvas would be another one.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [size, preset, label]);

  useEffect(() => handle.current?.setState(state), [state]);
  useEffect(() => handle.current?.setTheme(theme), [theme]);

  return (
    <span ref={ref} data-state={state} className={`inline-flex shrink-0 items-center ${className ?? ''}`} style={{ minWidth: size, height: size }}>
      {!drawn && (
        <span role="img" aria-label={label} className="inline-flex items-center gap-[3px]">
          {[0, 1, 2].map((i) => (
            <span key={i} className="h-1 w-1 animate-[dots-pulse_2s_steps(6)_infinite] rounded-full bg-current opacity-70" style={{ animationDelay: `${i * 160}ms` }} />
          ))}
        </span>
      )}
    </span>
  );
}
