// The canvas component that draws one bot.
import { useEffect, useId, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { BOT_PRESETS, isBotShape } from './shapes';
import { BotHost } from './render/host';
import type { OcellaBotProps } from './render/settings';
import { ErrorBoundary } from '../shell/ErrorBoundary';

export type { OcellaBotProps };

export interface OcellaBotComponentProps extends OcellaBotProps {
  className?: string;
  style?: CSSProperties;
  // Accessible name; null hides the canvas from assistive technology.
  label?: string | null;
}

const STATE_TEXT = { default: 'idle', working: 'working', sleeping: 'sleeping' } as const;

// 32-bit FNV-1a.
export function fnv1a(text: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

export const seedFromIdentity = (identity: string) => (fnv1a(identity) % 1000) / 1000;

const devicePixelRatio = () => Math.min(2, (typeof window !== 'undefined' && window.devicePixelRatio) || 1);

// Pixels for a numeric size or a "px" length; other lengths are measured.
function sizeInPx(size: number | string): number | null {
  if (typeof size === 'number') return size;
  const m = /^\s*([\d.]+)px\s*$/.exec(size);
  return m ? Number(m[1]) : null;
}

function BotCanvas({ className, style, label, ...props }: OcellaBotComponentProps) {
  const ref = useRef<HTMLCanvasElement>(null);
  const hostRef = useRef<BotHost | null>(null);
  const identity = useId();
  const size = props.size ?? 64;
  const fixedPx = sizeInPx(size);
  const [measured, setMeasured] = useState<number | null>(null);
  const px = fixedPx ?? measured ?? 0;
  const css = typeof size === 'number' ? `${size}px` : size;

  useLayoutEffect(() => {
    const host = new BotHost(ref.current as HTMLCanvasElement, props.seed ?? seedFromIdentity(identity));
    hostRef.current = host;
    return () => {
      host.destroy();
      hostRef.current = null;
    };
    // The seed is fixed for the life of the canvas.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (fixedPx !== null || typeof ResizeObserver !== 'function') return;
    const canvas = ref.current as HTMLCanvasElement;
    const ro = new ResizeObserver(() => setMeasured(canvas.clientWidth / 1.5));
    ro.observe(canvas);
    return () => ro.disconnect();
  }, [fixedPx]);

  useLayoutEffect(() => {
    hostRef.current?.setProps(props, Math.round(px * 1.5 * devicePixelRatio()));
  });

  const shape = isBotShape(props.type) ? props.type : 'clover';
  const state = props.state ?? 'default';
  const name = label === undefined ? `${BOT_PRESETS[shape].label} bot, ${STATE_TEXT[state]}` : label;
  return (
    <canvas
      ref={ref}
      className={className ? `ba ${className}` : 'ba'}
      data-bot-avatar={shape}
      data-face={props.face ?? BOT_PRESETS[shape].face}
      data-state={state}
      role={name === null ? undefined : 'img'}
      aria-label={name ?? undefined}
      aria-hidden={name === null ? true : undefined}
      style={{
        display: 'inline-block',
        verticalAlign: 'middle',
        width: `calc(${css} * 1.5)`,
        height: `calc(${css} * 1.5)`,
        margin: `calc(${css} * -0.35) calc(${css} * -0.25) calc(${css} * -0.15)`,
        ...style,
      }}
    />
  );
}

// A bot that fails to draw is left out; the view around it goes on.
export function OcellaBot(props: OcellaBotComponentProps) {
  return (
    <ErrorBoundary name="bot" fallback={() => null}>
      <BotCanvas {...props} />
    </ErrorBoundary>
  );
}
