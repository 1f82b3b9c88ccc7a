// The bar's page lives hidden even when the user has switched the bar off:
// then it must leave the answering and the insights to the main window.
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, type FakeNative } from '../../tests/fakeNative';
import { CopilotBar } from './CopilotBar';

const LIVE = { live: true, mode: 'meeting', mic: true, system: true, started_at_ms: 1, warning: null, streaming: false };
const QUESTION = 'So tell me, what would you change first about the way the team ships its releases today?';
const LONG = 'We ship every two weeks and the release train is often late because the checks take hours to run. '.repeat(3);
const line = (id: number, text: string) => ({ id, speaker: 'them', text, at_ms: id * 10000 });

let native: FakeNative;
const asked = () => native.argsOf('meeting_assist').map((a) => a.action);
const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  localStorage.setItem('trovik-auto-answer', 'on');
  native = installFakeNative({
    meeting_status: () => LIVE,
    meeting_transcript: () => [],
    session_list: () => [],
    meeting_get_profile: () => ({ about: '', projects: '', session_context: '', style: '', sources: [], research: '', skip_context: false }),
    meeting_assist: () => ({ text: 'answer', screen: null }),
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  native.uninstall();
});

async function hearQuestion() {
  await act(async () => native.emit('meeting-transcript', line(1, LONG)));
  await act(async () => native.emit('meeting-transcript', line(2, QUESTION)));
  await wait(3000);
}

describe('the copilot bar switched off', () => {
  it.each([
    ['on', ['insights', 'suggest']],
    ['off', []],
  ])('with the bar %s asks the model for %j', async (setting, actions) => {
    localStorage.setItem('trovik-copilot-bar', setting);
    render(<CopilotBar />);
    await wait(0);
    await hearQuestion();
    expect(asked().sort()).toEqual(actions);
  });

  it('stops answering once another window switches it off', async () => {
    render(<CopilotBar />);
    await wait(0);
    localStorage.setItem('trovik-copilot-bar', 'off');
    await act(async () => window.dispatchEvent(new StorageEvent('storage', { key: 'trovik-copilot-bar', newValue: 'off' })));
    await hearQuestion();
    expect(asked()).toEqual([]);
  });
});
