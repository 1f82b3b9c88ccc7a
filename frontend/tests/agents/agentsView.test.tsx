import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AgentsView } from '../../src/main/agents/AgentsView';
import { handoffElapsedMs, localRuns, runLabel, sortHandoffs, statusLabel, stepOffsetMs } from '../../src/main/agents/handoffs';
import { LinkCard } from '../../src/main/agents/LinkCard';
import { useAgentsState, type LinkTask } from '../../src/main/agents/useAgentsState';
import { installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative;
afterEach(() => {
  cleanup();
  native?.uninstall();
  vi.useRealTimers();
});

const task = (id: string, status: string, extra: Partial<LinkTask> = {}): LinkTask => ({
  id,
  status,
  direction: 'from_browser',
  title: `task ${id}`,
  steps: [],
  started_ms: 1_000_000,
  updated_ms: 1_000_000,
  result: null,
  error: null,
  queue_position: null,
  ...extra,
});

describe('run labels', () => {
  it.each([
    ['main', 'A chat'],
    ['main:3', 'A chat'],
    ['copilot', 'Nolari Navari'],
    ['overlay', 'Nolari Ocella'],
    ['overlay:2', 'Nolari Ocella'],
    ['sub:4', 'sub:4'],
    ['api:9', 'api:9'],
  ])('%s is %s', (source, label) => expect(runLabel(source)).toBe(label));

  it('browser runs are not local', () => expect(localRuns(['main:3', 'browser:t1', 'sub:4'])).toEqual(['main:3', 'sub:4']));
});

describe('handoffs', () => {
  it('lists open tasks first even when a finished one changed later, newest first within each', () => {
    const list = [
      task('done-new', 'done', { updated_ms: 9 }),
      task('run-old', 'running', { updated_ms: 2 }),
      task('done-old', 'failed', { updated_ms: 1 }),
      task('wait-new', 'waiting', { updated_ms: 5 }),
    ];
    expect(sortHandoffs(list).map((t) => t.id)).toEqual(['wait-new', 'run-old', 'done-new', 'done-old']);
  });

  it.each([
    [task('a', 'running', { started_ms: 1000 }), 66_000, 65_000],
    [task('b', 'done', { started_ms: 1000, updated_ms: 66_000 }), 999_999, 65_000],
  ])('elapsed of %o at %i is %i ms', (t, now, ms) => expect(handoffElapsedMs(t, now)).toBe(ms));

  it('a step 300 ms after the start counts as a second', () => expect(stepOffsetMs(task('a', 'done', { started_ms: 0 }), 300)).toBe(1000));

  it.each([
    [task('a', 'queued', { queue_position: 2 }), 'Queued #2'],
    [task('a', 'queued'), 'Queued'],
    [task('a', 'running'), 'Working'],
    [task('a', 'waiting'), 'Needs you'],
    [task('a', 'stalled'), 'Quiet - checking'],
    [task('a', 'done'), 'Done'],
    [task('a', 'failed'), 'Failed'],
    [task('a', 'cancelled'), 'Cancelled'],
  ])('status of %o reads %s', (t, label) => expect(statusLabel(t)).toBe(label));
});

// The view over the real agents state, fed by the fake native side.
function Harness({ link }: { link?: boolean }) {
  const agents = useAgentsState();
  return link ? <LinkCard agents={agents} /> : <AgentsView agents={agents} onClose={() => {}} />;
}

function open(handlers: Parameters<typeof installFakeNative>[0] = {}, link = false) {
  native = installFakeNative({
    link_info: () => ({ connected: true, paired: true, pair_code: 'AB12-CD34-EF56', accept_tasks: false, browsers: 1, via: 'code' }),
    link_tasks: () => [],
    agent_active_runs: () => [],
    link_set_accept_tasks: ({ accept }) => ({ connected: true, paired: true, pair_code: 'AB12-CD34-EF56', accept_tasks: accept, browsers: 1 }),
    link_new_pair_code: () => ({ connected: true, paired: true, pair_code: 'ZZ99-YY88-XX77', accept_tasks: false, browsers: 1 }),
    agent_cancel_all: () => 2,
    link_cancel_task: () => null,
    link_clear_finished: () => [],
    ...handlers,
  });
  render(<Harness link={link} />);
}

describe('the agents view', () => {
  it('names the runs on this PC and hides the section with only browser runs', async () => {
    open({ agent_active_runs: () => ['main:3', 'copilot', 'overlay:2', 'sub:4', 'browser:t1'] });
    expect((await screen.findByTestId('local-runs')).textContent).toBe('A chat, Nolari Navari, Nolari Ocella, sub:4');
    fireEvent.click(screen.getByText('Stop all'));
    await act(async () => {});
    expect(native.commands('agent_cancel_all')).toHaveLength(1);
    expect(screen.queryByText('Running on this PC')).toBeNull();
  });

  it('an empty list says so; Clear finished only with a finished task', async () => {
    open();
    expect(await screen.findByText('No handoffs yet')).toBeTruthy();
    expect(screen.queryByText('Clear finished')).toBeNull();
    act(() => native.emit('bridge-task', task('t1', 'done', { result: 'Saved flights.txt' })));
    fireEvent.click(screen.getByText('Clear finished'));
    await act(async () => {});
    expect(native.commands('link_clear_finished')).toHaveLength(1);
    expect(screen.getByText('No handoffs yet')).toBeTruthy();
  });

  it('an open task starts expanded, counts up and can be stopped; a finished one starts collapsed', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(1_010_000);
    open({
      link_tasks: () => [
        task('old', 'done', { updated_ms: 1_065_000, result: 'All done', steps: [{ at_ms: 1_000_300, kind: 'tool', message: 'read page' }] }),
        task('live', 'running', { steps: [{ at_ms: 1_002_000, kind: 'tool', message: 'opened site' }] }),
      ],
    });
    const cards = await screen.findAllByTestId('handoff');
    expect(cards.map((c) => c.dataset.status)).toEqual(['running', 'done']);
    expect(cards[0].getAttribute('data-active')).toBe('true');
    expect(within(cards[0]).getByText('opened site')).toBeTruthy();
    expect(within(cards[0]).getByTestId('elapsed').textContent).toBe('10s');
    act(() => vi.advanceTimersByTime(3000));
    expect(within(cards[0]).getByTestId('elapsed').textContent).toBe('13s');
    expect(within(cards[1]).getByTestId('elapsed').textContent).toBe('1m 5s');
    expect(within(cards[1]).queryByText('Result · All done')).toBeNull();
    fireEvent.click(within(cards[1]).getByText('task old'));
    expect(within(cards[1]).getByText('Result · All done')).toBeTruthy();
    expect(within(cards[1]).getByText('1s')).toBeTruthy();
    fireEvent.click(within(cards[0]).getByText('Stop this handoff'));
    expect(native.argsOf('link_cancel_task')).toEqual([{ id: 'live' }]);
  });

  it('a confirmation Allow answers it; a failed answer says why and the question stays', async () => {
    let reply: () => unknown = () => true;
    open({ link_tasks: () => [task('t1', 'waiting')], agent_confirm: () => reply() });
    await screen.findByTestId('handoff');
    act(() => native.emit('agent-progress', { source: 'browser:t1', kind: 'confirm', message: 'Delete old.log?', request_id: 'r1' }));
    reply = () => {
      throw 'the run is gone';
    };
    fireEvent.click(screen.getByText('Allow'));
    expect(await screen.findByText("Couldn't send your answer: the run is gone")).toBeTruthy();
    expect(screen.getByText('🔒 Delete old.log?')).toBeTruthy();
    reply = () => true;
    fireEvent.click(screen.getByText('Allow'));
    await act(async () => {});
    expect(native.argsOf('agent_confirm').at(-1)).toEqual({ requestId: 'r1', approved: true });
    expect(screen.queryByText('🔒 Delete old.log?')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('the link card', () => {
  it.each([
    [{ connected: true, paired: true, via: 'account', browsers: 2 }, 'Linked to your account · 2 browsers', 'paired', false],
    [{ connected: true, paired: true, via: 'code', browsers: 1 }, 'Linked and paired', 'paired', true],
    [{ connected: true, paired: false, browsers: 1 }, 'Connected - not paired yet', 'unpaired', true],
    [{ connected: false, paired: false, browsers: 0 }, 'Browser not connected', 'offline', true],
  ])('%o shows %s', async (info, title, state, codeOpen) => {
    open({ link_info: () => ({ pair_code: 'AB12-CD34-EF56', accept_tasks: false, ...info }) }, true);
    expect((await screen.findByTestId('link-title')).textContent).toBe(title);
    expect(screen.getByTestId('link-card').dataset.state).toBe(state);
    expect((screen.getByTestId('link-card').querySelector('details') as HTMLDetailsElement).open).toBe(codeOpen);
  });

  it('New code and the accept switch go through the agents state', async () => {
    open({}, true);
    expect((await screen.findByTestId('pair-code')).textContent).toBe('AB12-CD34-EF56');
    fireEvent.click(screen.getByText('New code'));
    await act(async () => {});
    expect(screen.getByTestId('pair-code').textContent).toBe('ZZ99-YY88-XX77');
    fireEvent.click(screen.getByRole('switch', { name: 'Accept tasks from the browser agent' }));
    await act(async () => {});
    expect(native.argsOf('link_set_accept_tasks')).toEqual([{ accept: true }]);
    expect(screen.getByRole('switch', { name: 'Accept tasks from the browser agent' }).getAttribute('aria-checked')).toBe('true');
  });
});
