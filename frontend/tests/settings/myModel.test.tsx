import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { KaggleModelStatus } from '../../src/main/model/research';
import { MyModelPage, numberEntry } from '../../src/main/settings/MyModelPage';
import { installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative;
afterEach(() => {
  cleanup();
  native?.uninstall();
  vi.useRealTimers();
});

export const modelConfig = (extra: Partial<KaggleModelStatus> = {}): KaggleModelStatus => ({
  kaggle_username: '',
  has_kaggle_token: true,
  kaggle_token_hint: '…ab12',
  has_hf_token: false,
  kernel_slug: 'nolari-research-model',
  preset: 'quality',
  idle_minutes: 45,
  max_minutes: 240,
  auto_start: false,
  thinking: false,
  chat_model: 'gemini',
  enabled: true,
  agent_tool: true,
  temperature: 0.7,
  top_p: 0.9,
  max_answer_tokens: 0,
  system_prompt: 'Be blunt.',
  context_tokens: 0,
  has_server: false,
  ...extra,
});

function open(extra: Partial<KaggleModelStatus> = {}, handlers: Parameters<typeof installFakeNative>[0] = {}) {
  vi.useFakeTimers();
  let config = modelConfig(extra);
  native = installFakeNative({
    research_config_get: () => config,
    research_config_set: ({ update }) => {
      const { kaggle_token, ...rest } = update as { kaggle_token?: string };
      config = { ...config, ...rest };
      if (kaggle_token !== undefined) config.has_kaggle_token = kaggle_token !== '';
      return config;
    },
    research_status: () => ({ state: 'off', message: 'Your model server is asleep.', log: [] }),
    research_test: () => ({ token_ok: true, message: 'Connected as ada. Your model (gemma) answered in 80 ms.' }),
    ...handlers,
  });
  return render(<MyModelPage />);
}
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const updates = () => native.argsOf('research_config_set').map((a) => a.update);
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('number entries', () => {
  it.each([
    ['', 0, false, 0],
    ['abc', 45, true, 45],
    ['0', 45, true, 45],
    ['0', 0, false, 0],
    ['512', 0, false, 512],
  ])('%j with fallback %i gives %i', (text, fallback, zero, value) => expect(numberEntry(text, fallback, zero)).toBe(value));
});

describe('the My AI model page', () => {
  it('coalesces changes into one update of only the changed fields, 350 ms after the last', async () => {
    open();
    await settle();
    const slider = screen.getByRole('slider', { name: 'Creativity (temperature)' });
    for (const v of ['0.8', '0.95', '1.2']) {
      fireEvent.change(slider, { target: { value: v } });
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    expect(screen.getByText('1.20')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(250));
    expect(updates()).toEqual([{ temperature: 1.2 }]);
    expect(screen.getByText('Saved')).toBeTruthy();
    fireEvent.change(screen.getByRole('slider', { name: 'Word choice (top-p)' }), { target: { value: '0.5' } });
    fireEvent.change(screen.getByRole('combobox', { name: 'Memory of the conversation' }), { target: { value: '8192' } });
    expect(screen.queryByText('Saved')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(350));
    expect(updates()[1]).toEqual({ top_p: 0.5, context_tokens: 8192 });
  });

  it('a change waiting when the page is left is still sent', async () => {
    const page = open();
    await settle();
    fireEvent.change(screen.getByRole('textbox', { name: 'Standing instructions' }), { target: { value: 'Be kind.' } });
    page.unmount();
    await act(() => vi.advanceTimersByTimeAsync(350));
    expect(updates()).toEqual([{ system_prompt: 'Be kind.' }]);
  });

  it.each([
    ['Longest answer', { max_answer_tokens: 0 }],
    ['Sleep after', { idle_minutes: 45 }],
    ['Longest session (minutes)', { max_minutes: 240 }],
  ])('clearing %s saves its default', async (name, update) => {
    open();
    await settle();
    fireEvent.change(screen.getByRole('spinbutton', { name }), { target: { value: '' } });
    await act(() => vi.advanceTimersByTimeAsync(350));
    expect(updates()).toEqual([update]);
  });

  it('a refused value shows the sentence and keeps what was chosen', async () => {
    open({}, {
      research_config_set: () => {
        throw 'The kernel name must be 3-50 characters: lowercase letters, digits and dashes.';
      },
    });
    await settle();
    const field = screen.getByRole('textbox', { name: 'Notebook name on Kaggle' }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'X' } });
    await act(() => vi.advanceTimersByTimeAsync(350));
    expect(screen.getByText('The kernel name must be 3-50 characters: lowercase letters, digits and dashes.')).toBeTruthy();
    expect(field.value).toBe('X');
  });

  it('saving a Kaggle token tests it and shows the answer; Remove sends the empty text', async () => {
    open({ has_kaggle_token: false, kaggle_token_hint: '' });
    await settle();
    const field = screen.getByLabelText('Kaggle API token') as HTMLInputElement;
    const save = screen.getAllByRole('button', { name: 'Save' })[0] as HTMLButtonElement;
    fireEvent.change(field, { target: { value: '   ' } });
    expect(save.disabled).toBe(true);
    fireEvent.change(field, { target: { value: 'KGAT_123456789' } });
    fireEvent.click(save);
    await settle();
    expect(updates()).toEqual([{ kaggle_token: 'KGAT_123456789' }]);
    expect(native.commands('research_test')).toHaveLength(1);
    expect(screen.getByText('Connected as ada. Your model (gemma) answered in 80 ms.').className).toContain('text-secondary');
    expect(field.value).toBe('');
    fireEvent.click(button('Remove'));
    await settle();
    expect(updates()[1]).toEqual({ kaggle_token: '' });
    expect(native.commands('research_test')).toHaveLength(1);
  });

  it('without a Kaggle token, Test connection, Start and My AI are disabled', async () => {
    open({ has_kaggle_token: false });
    await settle();
    expect(button('Test connection').disabled).toBe(true);
    expect(button('Start').disabled).toBe(true);
    expect((screen.getByRole('radio', { name: /^My AI/ }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('the master switch off dims everything below it, and the status still polls', async () => {
    open({ enabled: false });
    await settle();
    const below = screen.getByTestId('model-settings');
    expect(below.getAttribute('aria-disabled')).toBe('true');
    expect(below.className).toContain('opacity-50');
    await act(() => vi.advanceTimersByTimeAsync(15_000));
    expect(native.commands('research_status')).toHaveLength(2);
    fireEvent.click(screen.getByRole('switch', { name: 'Use my own AI model' }));
    expect(below.getAttribute('aria-disabled')).toBeNull();
  });

  it('Start shows the progress: Cancel, the seconds, the last 8 log lines, then Ready', async () => {
    open({}, { research_start: () => ({ state: 'starting', message: 'Creating the notebook', log: [], elapsed_secs: 0 }) });
    await settle();
    fireEvent.click(button('Start'));
    await settle();
    expect(button('Cancel')).toBeTruthy();
    const log = Array.from({ length: 10 }, (_, i) => `line ${i}`);
    act(() => native.emit('research-progress', { state: 'starting', message: 'Loading', log, elapsed_secs: 42 }));
    expect(screen.getByText('42s')).toBeTruthy();
    expect(screen.getByTestId('start-log').textContent).toBe(log.slice(2).join('\n'));
    act(() => native.emit('research-progress', { state: 'ready', message: '', log, latency_ms: 85 }));
    expect(screen.getByTestId('server-state').textContent).toBe('Ready85 ms');
    expect(button('Stop')).toBeTruthy();
  });

  it('the chat model is saved at once; a refusal shows in the error line', async () => {
    open({}, {
      research_config_set: () => {
        throw 'Add your Kaggle token first (Settings -> My AI model), then choose My AI.';
      },
    });
    await settle();
    fireEvent.click(screen.getByRole('radio', { name: /^My AI/ }));
    await settle();
    expect(updates()).toEqual([{ chat_model: 'my_ai' }]);
    expect(screen.getByText('Add your Kaggle token first (Settings -> My AI model), then choose My AI.')).toBeTruthy();
  });
});

describe('what the user types survives the answers that arrive meanwhile', () => {
  // Saves answer only when the test says so.
  function openSlow() {
    const answers: (() => void)[] = [];
    let config = modelConfig();
    open({}, {
      research_config_set: ({ update }) =>
        new Promise((resolve) => {
          const next = { ...config, ...(update as object) };
          answers.push(() => resolve((config = next)));
        }),
    });
    return answers;
  }
  const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

  it.each([
    ['Kaggle username', 'save answer', 'kaggle_username'],
    ['Kaggle username', 'research-config event', 'kaggle_username'],
    ['Notebook name on Kaggle', 'save answer', 'kernel_slug'],
    ['Notebook name on Kaggle', 'research-config event', 'kernel_slug'],
  ])('%s keeps its text through a %s that holds an older one', async (label, arrival, key) => {
    const answers = openSlow();
    await settle();
    fireEvent.focus(field(label));
    fireEvent.change(field(label), { target: { value: 'ada' } });
    await act(() => vi.advanceTimersByTimeAsync(350));
    fireEvent.change(field(label), { target: { value: 'ada_lovelace' } });
    if (arrival === 'save answer') await act(async () => answers[0]());
    else await act(async () => native.emit('research-config', modelConfig({ [key]: 'ada' })));
    expect(field(label).value).toBe('ada_lovelace');
    await act(() => vi.advanceTimersByTimeAsync(350));
    expect(updates().at(-1)).toEqual({ [key]: 'ada_lovelace' });
    await act(async () => answers.forEach((a) => a()));
    fireEvent.blur(field(label));
    expect(field(label).value).toBe('ada_lovelace');
  });

  it.each([
    ['Sleep after', '', 'idle_minutes', 45],
    ['Sleep after', '0', 'idle_minutes', 45],
    ['Longest session (minutes)', '', 'max_minutes', 240],
    ['Longest answer', '', 'max_answer_tokens', 0],
  ])('%s set to %j shows it while typed, saves and then shows the rule\'s value', async (label, typed, key, saved) => {
    open();
    await settle();
    fireEvent.focus(field(label));
    fireEvent.change(field(label), { target: { value: typed } });
    await act(() => vi.advanceTimersByTimeAsync(350));
    expect(field(label).value).toBe(typed);
    expect(updates()).toEqual([{ [key]: saved }]);
    fireEvent.blur(field(label));
    expect(field(label).value).toBe(String(saved));
  });
});
