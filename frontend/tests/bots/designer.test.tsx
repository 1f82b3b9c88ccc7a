import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BotDesigner } from '../../src/main/settings/BotDesigner';
import { defaultBotStyle, saveBotStyle } from '../../src/ocellaBot';

// Counts writes of each bot key.
function countSaves() {
  const saves: string[] = [];
  const setItem = Storage.prototype.setItem;
  const spy = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
    if (key.startsWith('trovik-bot-') || key === 'trovik-ocella-bot') saves.push(key);
    setItem.call(this, key, value);
  });
  return { saves, restore: () => spy.mockRestore() };
}

const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? 'null');
const tab = (name: string) => within(screen.getByRole('tablist', { name: 'Bot' })).getByRole('tab', { name });
const option = (group: string, name: string) => within(screen.getByRole('radiogroup', { name: group })).getByRole('radio', { name });

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('bot designer', () => {
  it('saves three quick changes once, 160 ms after the last', () => {
    const { saves, restore } = countSaves();
    render(<BotDesigner />);
    fireEvent.click(option('Mood', 'Cheerful'));
    act(() => void vi.advanceTimersByTime(60));
    fireEvent.click(option('Shape', 'Cat'));
    act(() => void vi.advanceTimersByTime(60));
    fireEvent.click(option('Finish', 'Flat'));
    act(() => void vi.advanceTimersByTime(159));
    expect(saves).toEqual([]);
    act(() => void vi.advanceTimersByTime(1));
    restore();
    expect(saves).toEqual(['trovik-bot-nolari']);
    expect(stored('trovik-bot-nolari')).toMatchObject({ mood: 'cheerful', shape: 'cat', shading: 'flat' });
  });

  it.each([
    ['a role switch', () => fireEvent.click(tab('Navari'))],
    ['Reset', () => fireEvent.click(screen.getByRole('button', { name: 'Reset' }))],
    ['leaving the page', () => cleanup()],
  ])('flushes a pending edit on %s, for the role that was edited', (_what, act2) => {
    render(<BotDesigner />);
    fireEvent.click(option('Shape', 'Star'));
    act(() => void vi.advanceTimersByTime(50));
    const { saves, restore } = countSaves();
    act2();
    restore();
    expect(saves[0]).toBe('trovik-bot-nolari');
    expect(stored('trovik-bot-navari')).toBeNull();
  });

  it('resets a role to its defaults by removing its key', () => {
    saveBotStyle('navari', { ...defaultBotStyle('navari'), shape: 'cat' });
    render(<BotDesigner />);
    fireEvent.click(tab('Navari'));
    expect(option('Shape', 'Cat').getAttribute('aria-checked')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Reset' }));
    expect(localStorage.getItem('trovik-bot-navari')).toBeNull();
    expect(option('Shape', 'Ghost').getAttribute('aria-checked')).toBe('true');
  });

  it("gives every other bot the look but keeps each one's own size and bubble", () => {
    saveBotStyle('navari', { ...defaultBotStyle('navari'), size: 's', bubble: false });
    render(<BotDesigner />);
    fireEvent.click(tab('Ocella'));
    fireEvent.click(option('Size', 'Large'));
    fireEvent.click(option('Shape', 'Cloud'));
    const button = screen.getByRole('button', { name: 'Use for all bots' });
    fireEvent.click(button);
    expect(button.textContent).toBe('Copied');
    expect(stored('trovik-ocella-bot')).toMatchObject({ shape: 'cloud', size: 'l' });
    expect(stored('trovik-bot-navari')).toMatchObject({ shape: 'cloud', size: 's', bubble: false });
    for (const role of ['nolari', 'tessor', 'agent']) expect(stored(`trovik-bot-${role}`)).toMatchObject({ shape: 'cloud', size: 'm', bubble: true });
    act(() => void vi.advanceTimersByTime(1600));
    expect(button.textContent).toBe('Use for all bots');
  });

  it('shows size, bubble and the height only for the Ocella bot', () => {
    render(<BotDesigner />);
    expect(screen.queryByRole('radiogroup', { name: 'Size' })).toBeNull();
    expect(screen.queryByText('Glass bubble')).toBeNull();
    expect(screen.getByText('Chat, the sidebar and the Agents view.')).toBeTruthy();
    fireEvent.click(tab('Ocella'));
    fireEvent.click(option('Size', 'Small'));
    expect(screen.getByText('Glass bubble')).toBeTruthy();
    expect(screen.getByText('Waits next to your cursor, 26px tall.')).toBeTruthy();
  });

  it('counts changed Advanced settings until their value button resets them, and dims fur unless plush', () => {
    render(<BotDesigner />);
    fireEvent.click(screen.getByRole('button', { name: 'Advanced' }));
    const slider = screen.getByRole('slider', { name: 'Jump height' });
    fireEvent.change(slider, { target: { value: '30' } });
    fireEvent.change(slider, { target: { value: '26' } });
    expect(screen.getByText('1 changed')).toBeTruthy();
    const value = screen.getByTitle('Back to default');
    expect(value.textContent).toBe('26');
    fireEvent.click(value);
    expect(screen.queryByText(/changed$/)).toBeNull();
    expect(screen.getByRole('slider', { name: 'Length' }).closest('fieldset')!.disabled).toBe(false);
    fireEvent.click(option('Finish', 'Glossy'));
    expect(screen.getByRole('slider', { name: 'Length' }).closest('fieldset')!.disabled).toBe(true);
    expect(screen.getByText(/· Plush finish only/)).toBeTruthy();
  });

  it("follows another window's change of the edited role", () => {
    render(<BotDesigner />);
    act(() => {
      localStorage.setItem('trovik-bot-nolari', JSON.stringify({ shape: 'drop' }));
      window.dispatchEvent(new StorageEvent('storage', { key: 'trovik-bot-nolari' }));
    });
    expect(option('Shape', 'Drop').getAttribute('aria-checked')).toBe('true');
  });
});
