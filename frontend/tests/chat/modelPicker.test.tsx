import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ModelPicker } from '../../src/main/chat/ModelPicker';
import { flush, installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative;
afterEach(() => {
  cleanup();
  native?.uninstall();
});

async function setup(settings: Record<string, unknown>, extra: Parameters<typeof installFakeNative>[0] = {}) {
  native = installFakeNative({ research_config_get: () => settings, research_status: () => ({ state: 'starting', elapsed_secs: 12 }), ...extra });
  render(<ModelPicker placement="top" />);
  await act(flush);
}

describe('model picker', () => {
  it('shows nothing until the settings arrive', () => {
    native = installFakeNative({ research_config_get: () => new Promise(() => {}) });
    const { container } = render(<ModelPicker placement="top" />);
    expect(container.textContent).toBe('');
  });

  it.each([
    [{ enabled: true, has_kaggle_token: true, chat_model: 'my_ai' }, 'My AIstarting 12s'],
    [{ enabled: true, has_kaggle_token: false, chat_model: 'my_ai' }, 'Gemini'],
    [{ enabled: false, has_kaggle_token: true, chat_model: 'my_ai' }, 'Gemini'],
  ])('%j shows %s', async (settings, label) => {
    await setup(settings);
    expect(screen.getByRole('button').textContent).toBe(label);
  });

  it('My AI without a token opens the settings view and leaves the model unchanged', async () => {
    await setup({ enabled: true, has_kaggle_token: false, chat_model: 'gemini' });
    const opened = vi.fn();
    window.addEventListener('nolari-open-settings', opened);
    fireEvent.click(screen.getByRole('button'));
    expect(screen.getByText('Not set up yet - add your Kaggle token in Settings first.')).toBeTruthy();
    fireEvent.click(screen.getByText('My AI (your Kaggle model)'));
    window.removeEventListener('nolari-open-settings', opened);
    expect(opened).toHaveBeenCalledTimes(1);
    expect(native.commands('research_config_set')).toEqual([]);
  });

  it('a failed switch keeps the model and shows the error as the tooltip', async () => {
    await setup(
      { enabled: true, has_kaggle_token: true, chat_model: 'gemini' },
      {
        research_config_set: () => {
          throw new Error('busy');
        },
      },
    );
    fireEvent.click(screen.getByRole('button'));
    fireEvent.click(screen.getByText('My AI (your Kaggle model)'));
    await act(flush);
    const trigger = screen.getByRole('button');
    expect([trigger.textContent, trigger.title]).toEqual(['Gemini', 'busy']);
    expect(native.argsOf('research_config_set')).toEqual([{ update: { chat_model: 'my_ai' } }]);
  });

  it('"research-config" replaces the settings', async () => {
    await setup({ enabled: true, has_kaggle_token: true, chat_model: 'gemini' });
    act(() => native.emit('research-config', { enabled: true, has_kaggle_token: true, chat_model: 'my_ai' }));
    expect(screen.getByRole('button').title).toBe('Answering with your own model (Kaggle)');
  });
});
