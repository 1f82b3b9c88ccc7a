import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { RoleBot } from '../../src/ocellaBot';
import { botGeneration, checkBots, registerBot, unregisterBot } from '../../src/ocellaBot/watchdog';

afterEach(cleanup);

describe('role bot', () => {
  it.each([
    ['ghost', 'bot-nolari', 'flower'],
    ['flower', 'bot-tessor', 'clover'],
    ['navari', 'bot-navari', 'ghost'],
    ['scrivo', 'bot-scrivo', 'star'],
    ['quendal', 'bot-quendal', 'square'],
  ])('kind %s draws as %s in the %s shape', (kind, cls, shape) => {
    const { container } = render(<RoleBot kind={kind} mood="thinking" size={40} title="Nolari" />);
    const box = container.firstElementChild as HTMLElement;
    expect([...box.classList]).toEqual(['bot', cls, 'bot-thinking']);
    expect(box.style.width).toBe('40px');
    const canvas = box.querySelector('canvas')!;
    expect(canvas.dataset.botAvatar).toBe(shape);
    expect(canvas.dataset.state).toBe('working');
    expect(canvas.getAttribute('aria-label')).toBe('Nolari');
  });

  it('hides an untitled bot from assistive technology', () => {
    const { container } = render(<RoleBot kind="tarvo" mood="sleeping" />);
    const canvas = container.querySelector('canvas')!;
    expect(canvas.getAttribute('aria-hidden')).toBe('true');
    expect(canvas.dataset.state).toBe('sleeping');
  });
});

// A bot element whose canvas reads back the given alpha, or throws.
function fakeBot({ alpha = 0, width = 48, boxWidth = 32, unreadable = false } = {}) {
  const el = document.createElement('span');
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = width;
  const sample = (w: number, h: number) => {
    if (unreadable) throw new DOMException('tainted', 'SecurityError');
    const data = new Uint8ClampedArray(w * h * 4);
    for (let i = 3; i < data.length; i += 4) data[i] = alpha;
    return { data };
  };
  Object.defineProperty(canvas, 'getContext', { value: () => ({ getImageData: (_x: number, _y: number, w: number, h: number) => sample(w, h) }) });
  el.appendChild(canvas);
  el.getBoundingClientRect = () => new DOMRect(0, 0, boxWidth, boxWidth);
  document.body.appendChild(el);
  return el;
}

describe('blank canvas watchdog', () => {
  // The recovery clock is page-wide, so the cases run in order on one timeline.
  const T0 = 1e12;
  it.each([
    ['a bot drawn 7 s ago or less', { alpha: 0 }, 0, 7000, false],
    ['a bot with ink', { alpha: 200 }, 0, 30000, false],
    ['a canvas that cannot be read', { unreadable: true }, 0, 30000, false],
    ['a canvas narrower than 8 px', { width: 6 }, 0, 30000, false],
    ['a bot narrower than 20 px', { boxWidth: 16 }, 0, 30000, false],
    ['a blank bot', { alpha: 10 }, 0, 30000, true],
    ['another blank bot 10 s later', { alpha: 0 }, 0, 40000, false],
    ['a blank bot 15 s after the recovery', { alpha: 0 }, 0, 45000, true],
  ])('%s: recovery %#', (_what, bot, drawnAt, checkAt, recovers) => {
    const el = fakeBot(bot);
    registerBot(el, T0 + drawnAt);
    const before = botGeneration();
    checkBots(T0 + checkAt);
    unregisterBot(el);
    el.remove();
    expect(botGeneration() - before).toBe(recovers ? 1 : 0);
  });

  it('draws every bot afresh after a recovery', () => {
    const { container } = render(<RoleBot kind="scrivo" />);
    const first = container.querySelector('canvas');
    const el = fakeBot({ alpha: 0 });
    registerBot(el, 0);
    act(() => checkBots(T0 + 90000));
    unregisterBot(el);
    expect(container.querySelector('canvas')).not.toBe(first);
  });
});
