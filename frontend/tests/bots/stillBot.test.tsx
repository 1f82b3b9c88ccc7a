// A bot that stands still for reduced motion is drawn at once, in its still
// pose. jsdom has no canvas: the 2D context and paths are recorders here.
import { cleanup, render } from '@testing-library/react';
import { afterAll, beforeAll, expect, it, vi } from 'vitest';
import { recorder } from './canvasRecorder';

const calls: string[] = [];
beforeAll(() => {
  vi.stubGlobal('matchMedia', (q: string) => ({ matches: q.includes('reduced-motion'), media: q, addEventListener() {}, removeEventListener() {} }));
  vi.stubGlobal('Path2D', recorder(calls));
  vi.stubGlobal('DOMMatrix', recorder(calls));
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => recorder(calls) as never);
});
afterAll(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

it.each(['flat', 'crisp'])('draws a %s bot once under reduced motion, without waiting for a frame', async (shading) => {
  const { RoleBot } = await import('../../src/ocellaBot');
  localStorage.setItem('trovik-bot-nolari', JSON.stringify({ shading }));
  calls.length = 0;
  const raf = vi.spyOn(window, 'requestAnimationFrame');
  render(<RoleBot kind="nolari" size={84} />);
  expect(calls.filter((c) => c === 'fill').length).toBeGreaterThan(0);
  expect(raf).not.toHaveBeenCalled();
  cleanup();
});
