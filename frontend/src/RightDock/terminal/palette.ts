// The terminals' colours for the dark and the light theme.
import type { ITheme } from '@xterm/xterm';

export const DARK: ITheme = {
  background: '#121827', foreground: '#e9f0f6', cursor: '#8fb3dc', cursorAccent: '#121827',
  selectionBackground: 'rgba(118, 159, 205, 0.35)',
  scrollbarSliderBackground: 'rgba(143, 179, 220, 0.18)', scrollbarSliderHoverBackground: 'rgba(143, 179, 220, 0.3)', scrollbarSliderActiveBackground: 'rgba(143, 179, 220, 0.4)',
  black: '#1c2436', red: '#f0717a', green: '#5fd3a1', yellow: '#f0c674', blue: '#7aa7e6', magenta: '#c49bf0', cyan: '#6fd0db', white: '#c9d4e2',
  brightBlack: '#5d6b85', brightRed: '#ff8d95', brightGreen: '#7ee6b8', brightYellow: '#ffd98c', brightBlue: '#9cc0f2', brightMagenta: '#d8b6ff', brightCyan: '#8fe3ec', brightWhite: '#f4f8fc',
};

export const LIGHT: ITheme = {
  background: '#f7fbfc', foreground: '#12223a', cursor: '#5578a8', cursorAccent: '#f7fbfc',
  selectionBackground: 'rgba(85, 120, 168, 0.25)',
  scrollbarSliderBackground: 'rgba(18, 34, 58, 0.14)', scrollbarSliderHoverBackground: 'rgba(18, 34, 58, 0.24)', scrollbarSliderActiveBackground: 'rgba(18, 34, 58, 0.32)',
  black: '#12223a', red: '#c0303c', green: '#0f7a4f', yellow: '#8a5a00', blue: '#2f5fa8', magenta: '#8a3fb0', cyan: '#0f6f7a', white: '#6a87a4',
  brightBlack: '#4a6886', brightRed: '#d63f4b', brightGreen: '#0f7a4f', brightYellow: '#8a5a00', brightBlue: '#3a6dbb', brightMagenta: '#9a4cc2', brightCyan: '#11808c', brightWhite: '#3a5572',
};

export const paletteFor = (theme: string) => (theme === 'light' ? LIGHT : DARK);

export const searchColours = (light: boolean) => ({
  matchBackground: light ? '#d9e4f5' : '#3a4a66',
  activeMatchBackground: light ? '#e8c27a' : '#c9a35c',
  matchOverviewRuler: '#8fb3dc',
  activeMatchColorOverviewRuler: '#c9a35c',
});

export const KIND_COLOURS: Record<string, string> = { powershell: '#7aa7e6', cmd: 'var(--mx-text-secondary)', wsl: '#f0a35e' };
export const kindColour = (kind: string) => KIND_COLOURS[kind] ?? '#5fd3a1';
