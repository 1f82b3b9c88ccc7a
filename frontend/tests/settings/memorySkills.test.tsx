import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MemoryPage, scopeLabel, type MemoryEntry } from '../../src/main/settings/MemoryPage';
import { SkillsPage, type Skill } from '../../src/main/settings/SkillsPage';
import { installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative;
afterEach(() => {
  cleanup();
  native?.uninstall();
  vi.useRealTimers();
});
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

describe('scope labels', () => {
  it.each([
    ['global', 'Everywhere'],
    ['/home/user/code/shop', 'code/shop'],
    ['/srv/app', 'srv/app'],
    ['shop', 'shop'],
    ['/home/user/code/shop/', 'code/shop'],
  ])('%s shows %s', (scope, label) => expect(scopeLabel(scope)).toBe(label));
});

describe('the memory page', () => {
  const entry = (i: number, extra: Partial<MemoryEntry> = {}): MemoryEntry => ({
    id: `m${i}`,
    scope: 'global',
    kind: 'command',
    text: `memory ${i}`,
    uses: 1,
    created: 1_700_000_000_000,
    updated: 1_700_000_000_000 + i,
    ...extra,
  });

  function open(list: MemoryEntry[]) {
    vi.useFakeTimers();
    let entries = list;
    native = installFakeNative({
      agent_memory_list: () => entries,
      agent_memory_forget: ({ id }) => {
        entries = entries.filter((e) => e.id !== id);
        return true;
      },
      agent_memory_clear: () => {
        const n = entries.length;
        entries = [];
        return n;
      },
    });
    render(<MemoryPage />);
    return { add: (e: MemoryEntry) => (entries = [...entries, e]) };
  }

  it('shows the first 60 entries; Clear all asks "Delete all 75?" and removes them all', async () => {
    open(Array.from({ length: 75 }, (_, i) => entry(i)));
    await settle();
    expect(screen.getAllByTestId('memory')).toHaveLength(60);
    fireEvent.click(screen.getByText('Clear all'));
    fireEvent.click(screen.getByText('Delete all 75?'));
    await settle();
    expect(native.commands('agent_memory_clear')).toHaveLength(1);
    expect(screen.getByText(/^Nothing yet\./)).toBeTruthy();
    expect(screen.queryByText(/Delete all/)).toBeNull();
  });

  it('shows the kind, the scope and how often it was confirmed; Forget this removes one', async () => {
    open([entry(1, { kind: 'port', uses: 3, scope: '/srv/app' }), entry(2, { kind: 'quirk' })]);
    await settle();
    const [first, second] = screen.getAllByTestId('memory');
    expect(first.textContent).toContain('Port');
    expect(within(first).getByText('srv/app · confirmed 3×')).toBeTruthy();
    expect(within(second).getByText('quirk')).toBeTruthy();
    expect(within(second).getByText('Everywhere')).toBeTruthy();
    fireEvent.click(within(first).getByRole('button', { name: 'Forget this' }));
    await settle();
    expect(native.argsOf('agent_memory_forget')).toEqual([{ id: 'm1' }]);
    expect(screen.getAllByTestId('memory')).toHaveLength(1);
  });

  it('picks up what a run learns within the 5 s poll', async () => {
    const page = open([]);
    await settle();
    page.add(entry(9, { text: 'port 5173 is the dev server' }));
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(screen.getByText('port 5173 is the dev server')).toBeTruthy();
  });
});

describe('the skills page', () => {
  const builtIn: Skill = { name: 'word-report', description: 'Write a Word report', body: '1. Gather\n2. Write', user: false };
  const mine: Skill = { name: 'weekly-report', description: 'Every Monday', body: '1. Open the sheet and sum', user: true };

  function open(save: (args: Record<string, unknown>) => unknown = () => 'Saved skill') {
    native = installFakeNative({ skills_list: () => [builtIn, mine], skill_save: save, skill_delete: () => null });
    render(<SkillsPage />);
  }
  const field = (placeholder: string) => screen.getByPlaceholderText(placeholder, { exact: false }) as HTMLInputElement;
  const fill = (name: string, description: string, steps: string) => {
    fireEvent.change(field('Name, e.g.'), { target: { value: name } });
    fireEvent.change(field('When to use it'), { target: { value: description } });
    fireEvent.change(field('Steps, e.g.'), { target: { value: steps } });
  };

  it('only user skills can be deleted, and one skill is open at a time', async () => {
    open();
    const cards = await screen.findAllByTestId('skill');
    expect(within(cards[0]).queryByRole('button', { name: /^Delete/ })).toBeNull();
    expect(within(cards[1]).getByText('yours')).toBeTruthy();
    fireEvent.click(screen.getByText('word-report'));
    expect(screen.getByText(/1\. Gather/)).toBeTruthy();
    fireEvent.click(screen.getByText('weekly-report'));
    expect(screen.queryByText(/1\. Gather/)).toBeNull();
    expect(screen.getByText('1. Open the sheet and sum')).toBeTruthy();
    fireEvent.click(within(cards[1]).getByRole('button', { name: 'Delete weekly-report' }));
    await act(async () => {});
    expect(native.argsOf('skill_delete')).toEqual([{ name: 'weekly-report' }]);
    expect(native.commands('skills_list').length).toBe(2);
  });

  it('Add skill waits for all three texts, sends them as typed and empties the form', async () => {
    open();
    await screen.findAllByTestId('skill');
    const add = screen.getByText('Add skill').closest('button') as HTMLButtonElement;
    fill('deploy', '  ', '1. Build and ship it');
    expect(add.disabled).toBe(true);
    fill(' deploy ', 'When shipping', '1. Build and ship it');
    fireEvent.click(add);
    await act(async () => {});
    expect(native.argsOf('skill_save')).toEqual([{ name: ' deploy ', description: 'When shipping', body: '1. Build and ship it' }]);
    expect(field('Name, e.g.').value).toBe('');
  });

  it('a refusal shows its sentence and keeps the form', async () => {
    open(() => {
      throw "The skill's steps are empty or too short to be useful.";
    });
    await screen.findAllByTestId('skill');
    fill('deploy', 'When shipping', 'ship');
    fireEvent.click(screen.getByText('Add skill'));
    expect(await screen.findByText("The skill's steps are empty or too short to be useful.")).toBeTruthy();
    expect(field('Name, e.g.').value).toBe('deploy');
    expect(field('Steps, e.g.').value).toBe('ship');
  });
});
