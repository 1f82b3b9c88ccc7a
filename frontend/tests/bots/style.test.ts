import { afterEach, describe, expect, it } from 'vitest';
import { botAnimation, botRenderProps } from '../../src/ocellaBot/botProps';
import {
  botStorageKey,
  defaultBotStyle,
  getBotStyle,
  parseBotStyle,
  resetBotStyle,
  saveBotStyle,
  subscribeBotStyles,
  type BotStyle,
} from '../../src/ocellaBot/style';

afterEach(() => localStorage.clear());

describe('stored bot style', () => {
  it.each([
    ['nothing stored', 'navari', null, { shape: 'ghost', headphones: true }],
    ['nothing stored', 'ocella', null, { shape: 'circle', headphones: false }],
    ['not JSON', 'nolari', '{oops', { shape: 'flower' }],
    ['an array', 'tessor', '[1,2]', { shape: 'clover' }],
    ['a number', 'agent', '7', { shape: 'mech' }],
    ['an unknown shape', 'nolari', '{"shape":"dragon"}', { shape: 'flower' }],
    ['colour names and short hex', 'ocella', '{"color":"red","ink":"#abc","accessoryColor":"#abc"}', { color: '', ink: '', accessoryColor: '#1b2540' }],
    ['hex of any case', 'ocella', '{"color":"#AbCdEf","accessoryColor":"#00ff00"}', { color: '#AbCdEf', accessoryColor: '#00ff00' }],
    ['wrong enum values', 'ocella', '{"shading":"metal","hat":"fez","glasses":1,"mood":"angry","face":"nose"}', { shading: 'fabric', hat: 'none', glasses: 'none', mood: 'calm', face: 'eyes' }],
    ['truthy non-booleans', 'navari', '{"headphones":"no","bowTie":1,"interactive":0,"animate":null,"bubble":"false"}', { headphones: true, bowTie: false, interactive: true, animate: true, bubble: true }],
    ['booleans stored', 'ocella', '{"headphones":true,"bowTie":true,"interactive":false,"animate":false,"bubble":false}', { headphones: true, bowTie: true, interactive: false, animate: false, bubble: false }],
    ['an unknown size', 'ocella', '{"size":"xl"}', { size: 'm' }],
    ['a large size', 'ocella', '{"size":"l"}', { size: 'l' }],
    ['tuning out of range, unknown or text', 'ocella', '{"adv":{"jumpHeight":200,"light":-4,"wobble":1,"speed":"2","depth":1.2}}', { adv: { jumpHeight: 60, light: 0, depth: 1.2 } }],
    ['tuning as an array', 'ocella', '{"adv":[1,2]}', { adv: {} }],
  ] as const)('%s (%s)', (_what, role, raw, expected) => {
    const style = parseBotStyle(role, raw);
    expect(style).toMatchObject(expected);
    // Whatever was wrong, every field has a value of its type.
    expect(Object.keys(style)).toEqual(Object.keys(defaultBotStyle(role)));
  });

  it('stores each role under its own key and reads the same object back while the text is unchanged', () => {
    expect(botStorageKey('ocella')).toBe('trovik-ocella-bot');
    expect(botStorageKey('navari')).toBe('trovik-bot-navari');
    const style: BotStyle = { ...defaultBotStyle('navari'), shape: 'cat', color: '#112233' };
    saveBotStyle('navari', style);
    expect(JSON.parse(localStorage.getItem('trovik-bot-navari')!)).toEqual(style);
    const first = getBotStyle('navari');
    expect(first).toEqual(style);
    expect(getBotStyle('navari')).toBe(first);
    resetBotStyle('navari');
    expect(localStorage.getItem('trovik-bot-navari')).toBeNull();
    expect(getBotStyle('navari')).toEqual(defaultBotStyle('navari'));
  });

  it("restyles on another window's change of a bot key or a cleared storage, not on other keys", () => {
    let calls = 0;
    const stop = subscribeBotStyles(() => calls++);
    for (const key of ['trovik-bot-agent', 'trovik-ocella-bot', null, 'trovik-ocella-look', 'trovik-theme']) {
      window.dispatchEvent(new StorageEvent('storage', { key }));
    }
    stop();
    expect(calls).toBe(3);
  });
});

describe('style to renderer', () => {
  const base = defaultBotStyle('ocella');
  it.each([
    ['working', { mood: 'sleepy' }, { state: 'working', speed: 1, turn: 1 }],
    ['idle', { mood: 'sleepy' }, { state: 'sleeping', speed: 0.8, turn: 0.3 }],
    ['sleeping', { mood: 'cheerful' }, { state: 'sleeping', speed: 0.8, turn: 0.3 }],
    ['idle', { mood: 'cheerful' }, { state: 'default', speed: 1.45, turn: 1.4 }],
    ['idle', { mood: 'calm', adv: { speed: 2, turn: 0 } }, { state: 'default', speed: 1.5, turn: 0 }],
  ] as const)('%s with %j', (activity, patch, expected) => {
    const got = botAnimation({ ...base, ...patch } as BotStyle, activity);
    expect(got.state).toBe(expected.state);
    expect(got.speed).toBeCloseTo(expected.speed);
    expect(got.turn).toBeCloseTo(expected.turn);
  });

  it('passes colours only when set and fur tuning only for the fabric finish', () => {
    const adv = { furLength: 2, depth: 1, speed: 2 };
    const fabric = botRenderProps({ ...base, adv });
    expect(fabric).toMatchObject({ type: 'circle', furLength: 2, depth: 1 });
    expect(fabric).not.toHaveProperty('color');
    expect(fabric).not.toHaveProperty('speed');
    const flat = botRenderProps({ ...base, shading: 'flat', color: '#123456', adv });
    expect(flat).toMatchObject({ color: '#123456', depth: 1 });
    expect(flat).not.toHaveProperty('furLength');
  });
});
