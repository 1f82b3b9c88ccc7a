// The orb's two plain scripts, evaluated into the jsdom page as the real pages
// load them. jsdom has no canvas and no animation frames: both are stood in
// for by recorders here.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { OrbHandle, OrbOptions, ThinkingOrbApi } from '../../src/orb/globals';

const STATIC = join(dirname(fileURLToPath(import.meta.url)), '../../static');
const ENGINE_SRC = readFileSync(join(STATIC, 'orb-engine.js'), 'utf8');
const RENDERER_SRC = readFileSync(join(STATIC, 'orb.js'), 'utf8');

interface Frame {
  dots: { x: number; y: number; r: number; white: number; a?: number }[];
  lines: unknown[];
}
interface Engine {
  resolvePreset(state: string, design: number): { mode: string; speed: number; opts: Record<string, number> };
  MODE_FRAMES: Record<string, (n: number, t: number, opts: Record<string, number>) => Frame>;
  MODE_DRAWS: Record<string, (ctx: unknown, n: number, t: number, dark: boolean, opts: unknown) => void>;
  paintFrame(ctx: unknown, frame: Frame, dark: boolean): void;
}
type Win = typeof window & { ThinkingOrbEngine?: Engine; ThinkingOrb?: ThinkingOrbApi };
const win = window as Win;

function loadEngine(): Engine {
  new Function(ENGINE_SRC)();
  return win.ThinkingOrbEngine!;
}

describe('orb engine', () => {
  const engine = loadEngine();
  const dotsOf = (state: string, design: number, t = 1.3) => {
    const p = engine.resolvePreset(state, design);
    return engine.MODE_FRAMES[p.mode](design, t, p.opts).dots.length;
  };

  it.each([
    ['searching', 64, { latRings: 11, lonDensity: 29, rDepth: 1.7 * 1.15, rBoost: 1, scanMul: 4.08 }, 204],
    ['searching', 20, { latRings: 6, lonDensity: 14 }, 54],
    ['breathing', 64, { lanes: 3, segs: 44, ghostN: 0, bandMul: 3.627 }, 11 * 44],
    ['breathing', 20, { lanes: 2, segs: 15 }, 8 * 15],
    ['working', 64, { orbitN: 12, ghostN: 40, particles: 3 }, 12 * 43],
    ['working', 20, { orbitN: 3, ghostN: 10, particles: 3, ghostR: 0.9 * 2.4 }, 3 * 13],
    ['shaping', 64, { spread: 1.45 }, 24],
    ['shaping', 20, {}, 18],
    ['thinking', 64, { orbitN: 12 }, 12 * 43],
  ])('%s at design %i resolves to %j and draws %i dots', (state, design, opts, dots) => {
    const p = engine.resolvePreset(state, design);
    for (const [k, v] of Object.entries(opts)) expect(p.opts[k], k).toBeCloseTo(v as number, 6);
    expect(dotsOf(state, design)).toBe(dots);
  });

  it('draws every state at both designs over a cycle, and refuses any other design', () => {
    for (const state of ['working', 'searching', 'solving', 'listening', 'connecting', 'weaving', 'composing', 'breathing', 'shaping'])
      for (const design of [20, 64])
        for (const t of [0, 0.6, 3.3, 11.7]) expect(dotsOf(state, design, t), `${state} ${design} ${t}`).toBeGreaterThan(5);
    expect(() => engine.resolvePreset('working', 32)).toThrow();
  });

  it('paints a grey of 56 on a dark surface and 199 on a light one for white 0.78', () => {
    const fills: string[] = [];
    const ctx = { set fillStyle(v: string) { fills.push(v); }, beginPath() {}, arc() {}, fill() {} };
    const frame = { dots: [{ x: 1, y: 1, z: 0, r: 1, white: 0.78, a: 0.5 }], lines: [] };
    engine.paintFrame(ctx, frame, true);
    engine.paintFrame(ctx, frame, false);
    expect(fills).toEqual(['rgba(56,56,56,0.5)', 'rgba(199,199,199,0.5)']);
  });
});

// ---- the renderer ----------------------------------------------------------------

let frames: FrameRequestCallback[] = [];
let painted: { mode: string; t: number; k: number }[] = [];
let reduced = false;
let contexts = true;
let transformK = 0;
const restore: (() => void)[] = [];

function stub<T extends object, K extends keyof T>(obj: T, key: K, value: T[K]) {
  const had = Object.getOwnPropertyDescriptor(obj, key);
  Object.defineProperty(obj, key, { value, configurable: true, writable: true });
  restore.push(() => (had ? Object.defineProperty(obj, key, had) : delete (obj as Record<K, unknown>)[key]));
}

function fakeContext() {
  return {
    setTransform: (k: number) => (transformK = k),
    clearRect() {},
    beginPath() {},
    arc() {},
    fill() {},
    moveTo() {},
    lineTo() {},
    stroke() {},
  };
}

function loadRenderer(withEngine = true): ThinkingOrbApi {
  delete win.ThinkingOrbEngine;
  if (withEngine) {
    const engine = loadEngine();
    for (const mode of Object.keys(engine.MODE_DRAWS)) {
      const draw = engine.MODE_DRAWS[mode];
      engine.MODE_DRAWS[mode] = (ctx, n, t, dark, opts) => {
        painted.push({ mode, t, k: transformK });
        draw(ctx, n, t, dark, opts);
      };
    }
  }
  new Function(RENDERER_SRC)();
  return win.ThinkingOrb!;
}

function step(ms: number) {
  const now = performance.now() + ms;
  const due = frames;
  frames = [];
  for (const f of due) f(now);
}

beforeEach(() => {
  frames = [];
  painted = [];
  reduced = false;
  contexts = true;
  stub(window, 'requestAnimationFrame', ((cb: FrameRequestCallback) => frames.push(cb)) as typeof requestAnimationFrame);
  stub(window, 'cancelAnimationFrame', (() => (frames = [])) as typeof cancelAnimationFrame);
  stub(window, 'matchMedia', ((q: string) => ({
    matches: q.includes('reduced-motion') && reduced,
    media: q,
    addEventListener() {},
    removeEventListener() {},
  })) as unknown as typeof matchMedia);
  stub(HTMLCanvasElement.prototype, 'getContext', function () {
    return contexts ? fakeContext() : null;
  } as unknown as HTMLCanvasElement['getContext']);
});

afterEach(() => {
  win.ThinkingOrb?.destroyAll();
  delete win.ThinkingOrb;
  delete win.ThinkingOrbEngine;
  while (restore.length) restore.pop()!();
  document.body.innerHTML = '';
});

function mount(api: ThinkingOrbApi, options: OrbOptions): OrbHandle {
  const host = document.createElement('div');
  document.body.appendChild(host);
  return api.create(host, options);
}

describe('orb renderer', () => {
  it.each([
    [{ size: 28 }, 64],
    [{ size: 27 }, 20],
    [{ size: 27, preset: 32 }, 20],
    [{ size: 40, preset: 20 }, 20],
  ])('%j draws the %i design', (options, design) => {
    mount(loadRenderer(), options);
    expect(painted).toHaveLength(1);
    expect(painted[0].k).toBeCloseTo(options.size / design);
  });

  it('names an unknown state as working, draws it as orbits and follows a new state', () => {
    const h = mount(loadRenderer(), { state: 'thinking' });
    expect(h.orbEl.getAttribute('role')).toBe('img');
    expect(h.orbEl.getAttribute('aria-label')).toBe('Working');
    expect(painted.at(-1)!.mode).toBe('orbits');
    h.setState('searching');
    expect(h.orbEl.getAttribute('aria-label')).toBe('Searching');
    expect(painted.at(-1)!.mode).toBe('globe');
  });

  it('counts a long gap between frames as 100 ms, and speed 0 as 1', () => {
    const api = loadRenderer();
    const h = mount(api, { state: 'working', size: 22 });
    h.setSpeed(0);
    const speed = win.ThinkingOrbEngine!.resolvePreset('working', 20).speed;
    step(16);
    step(5000);
    expect(painted.at(-1)!.t).toBeCloseTo(0.1 * speed, 6);
  });

  it('under reduced motion paints once at time 0.6 and asks for no frames', () => {
    reduced = true;
    mount(loadRenderer(), { state: 'composing' });
    expect(painted).toEqual([expect.objectContaining({ t: 0.6 })]);
    expect(frames).toHaveLength(0);
  });

  it('shares one frame loop between orbs and stops it when the last one is paused or destroyed', () => {
    const api = loadRenderer();
    const a = mount(api, {});
    const b = mount(api, { state: 'solving' });
    expect(frames).toHaveLength(1);
    step(40);
    expect(frames).toHaveLength(1);
    a.destroy();
    b.pause();
    step(40);
    expect(frames).toHaveLength(0);
    b.resume();
    expect(frames).toHaveLength(1);
  });

  it.each([
    ['no engine', () => loadRenderer(false)],
    ['no 2D context', () => ((contexts = false), loadRenderer())],
  ])('shows three dots with %s', (_what, load) => {
    const api = load();
    const h = mount(api, { state: 'searching', ariaLabel: 'Looking' });
    expect(h.isFallback).toBe(true);
    expect(h.orbEl.querySelectorAll('.thinking-orb-dot')).toHaveLength(3);
    expect(h.orbEl.querySelector('canvas')).toBeNull();
    expect(h.orbEl.getAttribute('aria-label')).toBe('Looking');
    h.setState('working');
    h.destroy();
    expect(document.body.querySelector('.thinking-orb')).toBeNull();
  });

  it('turns into the dots for good when its painter throws', () => {
    const api = loadRenderer();
    const h = mount(api, {});
    let calls = 0;
    win.ThinkingOrbEngine!.MODE_DRAWS.orbits = () => {
      calls++;
      throw new Error('broken painter');
    };
    step(50);
    step(50);
    step(50);
    expect(calls).toBe(1);
    expect(h.isFallback).toBe(true);
    expect(h.orbEl.querySelectorAll('.thinking-orb-dot')).toHaveLength(3);
    expect(frames).toHaveLength(0);
  });

  it('a second evaluation retires the orbs of the first', () => {
    mount(loadRenderer(), {});
    expect(frames).toHaveLength(1);
    new Function(RENDERER_SRC)();
    expect(document.body.querySelector('canvas')).toBeNull();
    expect(frames).toHaveLength(0);
  });

  it('draws for the surface an ancestor names, and repaints when it changes', async () => {
    const api = loadRenderer();
    const surface = document.createElement('div');
    surface.setAttribute('data-orb-surface', 'light');
    document.body.appendChild(surface);
    const fills: string[] = [];
    const dark = () => fills.at(-1);
    win.ThinkingOrbEngine!.MODE_DRAWS.orbits = (_c, _n, _t, d) => fills.push(d ? 'dark' : 'light');
    api.create(surface, { theme: 'auto' });
    expect(dark()).toBe('light');
    surface.setAttribute('data-orb-surface', 'dark');
    await new Promise((r) => setTimeout(r, 0));
    expect(dark()).toBe('dark');
  });
});
