// The thinking orb's plain scripts (static/orb-engine.js, static/orb.js)
// publish these on the page's global object.
export type OrbState = 'working' | 'searching' | 'solving' | 'listening' | 'connecting' | 'weaving' | 'composing' | 'breathing' | 'shaping';
export type OrbTheme = 'auto' | 'dark' | 'light';

export interface OrbOptions {
  state?: OrbState | string;
  size?: number;
  preset?: number;
  speed?: number;
  label?: string;
  theme?: OrbTheme;
  ariaLabel?: string;
  fps?: number;
  className?: string;
}

export interface OrbHandle {
  el: HTMLElement;
  orbEl: HTMLElement;
  labelEl: HTMLElement | null;
  isFallback: boolean;
  setState(state: string): void;
  setLabel(text: string): void;
  setSpeed(n: number): void;
  setTheme(theme: OrbTheme): void;
  pause(): void;
  resume(): void;
  destroy(): void;
}

export interface ThinkingOrbApi {
  create(container: Element, options?: OrbOptions): OrbHandle;
  readonly isAvailable: boolean;
  destroyAll(): void;
  STATES: string[];
  STATE_LABELS: Record<string, string>;
}

export function orbApi(): ThinkingOrbApi | null {
  return (globalThis as { ThinkingOrb?: ThinkingOrbApi }).ThinkingOrb ?? null;
}
