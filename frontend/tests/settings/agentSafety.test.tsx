import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AgentSafetyPage, formatJobDuration, patternList, type GuardConfig } from '../../src/main/settings/AgentSafetyPage';
import { installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative;
afterEach(() => {
  cleanup();
  native?.uninstall();
  vi.useRealTimers();
});

const stored: GuardConfig = {
  mode: 'approve',
  deny: ['rm -rf*'],
  allow: ['git status'],
  pre_tool: [{ tool: 'run_command', command: 'check.sh', timeout_seconds: 40 }],
  post_tool: [],
  unrestricted: false,
};

function open(handlers: Parameters<typeof installFakeNative>[0] = {}) {
  vi.useFakeTimers();
  native = installFakeNative({
    guard_get: () => stored,
    guard_set: ({ config }) => config,
    agent_jobs_list: () => [],
    ...handlers,
  });
  return render(<AgentSafetyPage />);
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const box = (name: string) => screen.getByRole('textbox', { name }) as HTMLTextAreaElement;
const saves = () => native.argsOf('guard_set').map((a) => a.config as GuardConfig);

describe('job durations', () => {
  it.each([
    [0, '0s'],
    [89, '89s'],
    [90, '2m'],
    [5399, '90m'],
    [5400, '1.5h'],
    [9000, '2.5h'],
  ])('%i s shows %s', (s, text) => expect(formatJobDuration(s)).toBe(text));
});

describe('pattern boxes', () => {
  it.each([
    ['a\n\n  b  \r\nc', ['a', 'b', 'c']],
    ['\n  \n', []],
    ['run_command:*zq-deny*', ['run_command:*zq-deny*']],
  ])('%j is stored as %j', (text, list) => expect(patternList(text)).toEqual(list));
});

describe('the guard section', () => {
  it('keeps every control off until the stored rules arrive, so nothing early can save the defaults', async () => {
    let answer: (c: GuardConfig) => void = () => {};
    open({ guard_get: () => new Promise((r) => (answer = r)) });
    await settle();
    const controls = [...screen.getAllByRole('radio'), box('Always block'), box('Never ask about'), ...screen.getAllByText('Add hook')];
    for (const c of controls) expect((c.closest('button, textarea') as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByText('Turn on…').closest('button') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('radio', { name: /Read-only/ }));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(saves()).toEqual([]);
    await act(async () => answer(stored));
    expect(box('Always block').disabled).toBe(false);
    expect(screen.getByRole('radio', { name: /Ask before changes/ }).getAttribute('aria-checked')).toBe('true');
  });

  it('typing a rule sends one save 350 ms after the last key, trimmed, while the box keeps what was typed', async () => {
    open();
    await settle();
    const typed = 'rm -rf*\n\n  run_command:*zq-deny*  ';
    for (let i = 1; i <= typed.length; i += 6) {
      fireEvent.change(box('Always block'), { target: { value: typed.slice(0, i) } });
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    fireEvent.change(box('Always block'), { target: { value: typed } });
    expect(screen.getByText('Saving…')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(349));
    expect(saves()).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(saves()).toEqual([{ ...stored, deny: ['rm -rf*', 'run_command:*zq-deny*'] }]);
    expect(box('Always block').value).toBe(typed);
    await settle();
    expect(screen.getByText('Saved')).toBeTruthy();
  });

  it('a mode keeps every other field, and a hook keeps the timeout the page never shows', async () => {
    open();
    await settle();
    fireEvent.click(screen.getByRole('radio', { name: /Read-only/ }));
    await act(() => vi.advanceTimersByTimeAsync(350));
    expect(saves()).toEqual([{ ...stored, mode: 'read_only' }]);
    fireEvent.change(screen.getByRole('textbox', { name: 'Hook command' }), { target: { value: 'check.sh --fast' } });
    await act(() => vi.advanceTimersByTimeAsync(350));
    expect(saves()[1].pre_tool).toEqual([{ tool: 'run_command', command: 'check.sh --fast', timeout_seconds: 40 }]);
  });

  it('a new hook comes preset with an empty command; removing one saves the rest', async () => {
    open();
    await settle();
    fireEvent.click(screen.getAllByText('Add hook')[1]);
    await act(() => vi.advanceTimersByTimeAsync(350));
    expect(saves()[0].post_tool).toEqual([{ tool: 'run_command|edit_file|write_file', command: '' }]);
    fireEvent.click(screen.getAllByRole('button', { name: 'Remove hook' })[0]);
    await act(() => vi.advanceTimersByTimeAsync(350));
    expect(saves()[1].pre_tool).toEqual([]);
  });

  it('only the confirmation turns unrestricted commands on; Turn off turns them off', async () => {
    open();
    await settle();
    fireEvent.click(screen.getByText('Turn on…'));
    expect(screen.getByRole('alert').textContent).toMatch(/^With this on, a mistaken or manipulated command/);
    fireEvent.click(screen.getByText('Cancel'));
    expect(screen.queryByRole('alert')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(saves()).toEqual([]);
    fireEvent.click(screen.getByText('Turn on…'));
    fireEvent.click(screen.getByText('I understand - turn it on'));
    expect(screen.getByText('ON')).toBeTruthy();
    expect(screen.queryByText('Turn on…')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(350));
    expect(saves()).toEqual([{ ...stored, unrestricted: true }]);
    fireEvent.click(screen.getByText('Turn off'));
    await act(() => vi.advanceTimersByTimeAsync(350));
    expect(saves()[1].unrestricted).toBe(false);
  });

  it('a failed save shows its text, drops the save state and keeps the edit', async () => {
    open({
      guard_set: () => {
        throw 'Failed to save the guard settings: disk full';
      },
    });
    await settle();
    fireEvent.change(box('Never ask about'), { target: { value: 'npm test*' } });
    await act(() => vi.advanceTimersByTimeAsync(350));
    expect(screen.getByText('Failed to save the guard settings: disk full')).toBeTruthy();
    expect(screen.queryByText('Saving…')).toBeNull();
    expect(screen.queryByText('Saved')).toBeNull();
    expect(box('Never ask about').value).toBe('npm test*');
  });

  it('the answer to an older save says nothing while a newer one waits', async () => {
    const answers: (() => void)[] = [];
    open({ guard_set: () => new Promise<void>((r) => answers.push(r)) });
    await settle();
    fireEvent.change(box('Never ask about'), { target: { value: 'npm test*' } });
    await act(() => vi.advanceTimersByTimeAsync(350));
    fireEvent.change(box('Never ask about'), { target: { value: 'npm test*\ngit diff*' } });
    await act(async () => answers[0]());
    expect(screen.queryByText('Saved')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(350));
    await act(async () => answers[1]());
    expect(screen.getByText('Saved')).toBeTruthy();
  });

  it('a save still waiting when the page is left goes out', async () => {
    const page = open();
    await settle();
    fireEvent.click(screen.getByRole('radio', { name: /Standard/ }));
    page.unmount();
    await act(() => vi.advanceTimersByTimeAsync(350));
    expect(saves()).toEqual([{ ...stored, mode: 'standard' }]);
  });
});

describe('the jobs section', () => {
  const job = (job_id: string, running: boolean, exit_code: number | null = null) => ({
    job_id,
    name: `server ${job_id}`,
    command: `npm run ${job_id}`,
    running,
    exit_code,
    seconds: 95,
  });

  it('polls the list every 2 s and the open job output every 1.5 s, following the open job', async () => {
    open({
      agent_jobs_list: () => [job('j00001', true), job('j00002', false, 1), job('j00003', false)],
      agent_job_output: ({ jobId }) => `output of ${jobId}`,
      agent_job_stop: () => null,
    });
    await settle();
    expect(screen.getByText(/ - 1 running\./)).toBeTruthy();
    expect(screen.getByText('2m')).toBeTruthy();
    expect(screen.getByText('exit 1')).toBeTruthy();
    expect(screen.getByText('exit ?')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(4000));
    expect(native.commands('agent_jobs_list').length).toBe(3);
    expect(native.commands('agent_job_output').length).toBe(0);

    fireEvent.click(screen.getByText('server j00001'));
    await settle();
    expect(screen.getByTestId('job-output').textContent).toBe('output of j00001');
    await act(() => vi.advanceTimersByTimeAsync(1500));
    fireEvent.click(screen.getByText('server j00002'));
    await act(() => vi.advanceTimersByTimeAsync(1500));
    expect(native.argsOf('agent_job_output').map((a) => a.jobId)).toEqual(['j00001', 'j00001', 'j00002', 'j00002']);
    expect(screen.getByTestId('job-output').textContent).toBe('output of j00002');
    fireEvent.click(screen.getByText('server j00002'));
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(native.commands('agent_job_output').length).toBe(4);

    const lists = native.commands('agent_jobs_list').length;
    fireEvent.click(screen.getByText('Stop'));
    await settle();
    expect(native.argsOf('agent_job_stop')).toEqual([{ jobId: 'j00001' }]);
    expect(native.commands('agent_jobs_list').length).toBe(lists + 1);
  });

  it("a late output of the job closed meanwhile does not land under the newly opened one", async () => {
    const late: Record<string, (t: string) => void> = {};
    open({
      agent_jobs_list: () => [job('j00001', true), job('j00002', true)],
      agent_job_output: ({ jobId }) => new Promise((r) => (late[String(jobId)] = r)),
    });
    await settle();
    fireEvent.click(screen.getByText('server j00001'));
    await settle();
    fireEvent.click(screen.getByText('server j00002'));
    await settle();
    await act(async () => late.j00001('output of j00001'));
    expect(screen.getByTestId('job-output').textContent).not.toContain('output of j00001');
    await act(async () => late.j00002('output of j00002'));
    expect(screen.getByTestId('job-output').textContent).toBe('output of j00002');
  });

  it('rests while the page is hidden', async () => {
    open();
    await settle();
    const state = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    document.dispatchEvent(new Event('visibilitychange'));
    const before = native.commands('agent_jobs_list').length;
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(native.commands('agent_jobs_list').length).toBe(before);
    state.mockReturnValue('visible');
    document.dispatchEvent(new Event('visibilitychange'));
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(native.commands('agent_jobs_list').length).toBe(before + 1);
    state.mockRestore();
  });
});
