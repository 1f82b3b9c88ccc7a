// A moving bot whose frame would look the same leaves its canvas alone: no
// canvas call at all, until the pose moves past a pixel or its look changes.
// jsdom has no canvas: the 2D context and paths are recorders here.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { recorder } from './canvasRecorder';

// Calls on the bot's own canvas; its scratch images record elsewhere.
const calls: string[] = [];
const scratch: string[] = [];
let onScreen: HTMLCanvasElement | null = null;
beforeAll(() => {
  vi.stubGlobal('Path2D', recorder(scratch));
  vi.stubGlobal('DOMMatrix', recorder(scratch));
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
    return recorder(this === onScreen ? calls : scratch) as never;
  });
});
afterAll(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function movingBot(shading: string, devicePx: number) {
  const { BotRenderer } = await import('../../src/ocellaBot/render/botRenderer');
  const canvas = document.createElement('canvas');
  onScreen = canvas;
  canvas.width = canvas.height = Math.round(devicePx * 1.5);
  const bot = new BotRenderer(canvas, 0.37);
  bot.setFlags({ reducedMotion: false, inView: true });
  bot.update({ type: 'circle', shading: shading as 'flat' });
  return bot;
}

// What the page's frame loop does with one bot: a step, and a paint when
// the step says the picture changed.
const frame = (bot: { step(dt: number): string; paint(): boolean }, dt: number) => {
  if (bot.step(dt) !== 'same') bot.paint();
};

const paints = () => calls.filter((c) => c === 'clearRect').length;

describe('frames that change nothing', () => {
  it.each(['flat', 'crisp', 'smooth'])('a %s bot draws nothing on a frame that does not move it', async (shading) => {
    const bot = await movingBot(shading, 32);
    frame(bot, 0);
    expect(paints()).toBeGreaterThan(0);
    calls.length = 0;
    scratch.length = 0;
    frame(bot, 0);
    frame(bot, 0);
    expect(calls).toEqual([]);
    expect(scratch.filter((c) => c !== 'constructor')).toEqual([]);
    bot.destroy();
  });

  it('a changed look is drawn on the next frame even when the pose stays', async () => {
    const bot = await movingBot('flat', 32);
    frame(bot, 0);
    bot.update({ type: 'star', shading: 'flat' });
    calls.length = 0;
    frame(bot, 0);
    expect(paints()).toBe(1);
    bot.destroy();
  });

  it('a small bot idling for ten seconds skips most of its frames, and still moves', async () => {
    const bot = await movingBot('flat', 32);
    frame(bot, 0);
    calls.length = 0;
    for (let i = 0; i < 600; i++) frame(bot, 1 / 60);
    expect(paints()).toBeGreaterThan(10);
    expect(paints()).toBeLessThan(300);
    bot.destroy();
  });
});
