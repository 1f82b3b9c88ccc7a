import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AgentApiPage, apiSnippets, type AgentApiInfo } from '../../src/main/settings/AgentApiPage';
import { installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative;
afterEach(() => {
  cleanup();
  native?.uninstall();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const base: AgentApiInfo = { enabled: false, allow_zuvavez: true, url: 'http://127.0.0.1:47831/mcp', token: 'nolari_t1', running: true };

function open(start: Partial<AgentApiInfo> = {}) {
  let info = { ...base, ...start };
  native = installFakeNative({
    agent_api_info: () => info,
    agent_api_set: ({ enabled, allowZuvavez }) => (info = { ...info, enabled: enabled as boolean, allow_zuvavez: allowZuvavez as boolean }),
    agent_api_new_token: () => (info = { ...info, token: 'nolari_t2' }),
  });
  render(<AgentApiPage />);
}
const toggle = (name: string) => screen.getByRole('switch', { name });

describe('the agent API page', () => {
  it('the snippets name the URL and the token', () => {
    const [claude, cursor] = apiSnippets(base);
    expect(claude.text).toBe('claude mcp add --transport http nolari http://127.0.0.1:47831/mcp --header "Authorization: Bearer nolari_t1"');
    expect(JSON.parse(cursor.text)).toEqual({
      mcpServers: { nolari: { url: 'http://127.0.0.1:47831/mcp', headers: { Authorization: 'Bearer nolari_t1' } } },
    });
    expect(cursor.text).toContain('\n  "mcpServers"');
  });

  it('the browser switch keeps the desktop choice; off hides the rest', async () => {
    open();
    fireEvent.click(await screen.findByRole('switch', { name: 'Allow other agents to use my browser' }));
    await screen.findByRole('switch', { name: 'Allow desktop tasks' });
    expect(native.argsOf('agent_api_set')).toEqual([{ enabled: true, allowZuvavez: true }]);
    expect(screen.getByText('Claude Code')).toBeTruthy();
    fireEvent.click(toggle('Allow desktop tasks'));
    await act(async () => {});
    expect(native.argsOf('agent_api_set')[1]).toEqual({ enabled: true, allowZuvavez: false });
    fireEvent.click(toggle('Allow other agents to use my browser'));
    await act(async () => {});
    expect(native.argsOf('agent_api_set')[2]).toEqual({ enabled: false, allowZuvavez: false });
    expect(screen.queryByRole('switch', { name: 'Allow desktop tasks' })).toBeNull();
    expect(screen.queryByText('Claude Code')).toBeNull();
  });

  it('warns when the port could not be opened', async () => {
    open({ enabled: true, running: false, url: 'http://127.0.0.1:47830/mcp' });
    expect(await screen.findByText('The local port could not be opened (all of 47830-47834 are busy).')).toBeTruthy();
    expect(screen.getByText(/nolari http:\/\/127\.0\.0\.1:47830\/mcp/)).toBeTruthy();
  });

  it('Copy reads Copied for 1.5 s after the clipboard took the text; a refusal leaves it', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    vi.useFakeTimers();
    open({ enabled: true });
    await act(() => vi.advanceTimersByTimeAsync(0));
    const [claudeCopy, cursorCopy] = screen.getAllByText('Copy');
    fireEvent.click(claudeCopy);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(writeText).toHaveBeenCalledWith(apiSnippets(base).at(0)!.text);
    expect(screen.getAllByText(/^Copied$|^Copy$/).map((b) => b.textContent)).toEqual(['Copied', 'Copy']);
    await act(() => vi.advanceTimersByTimeAsync(1499));
    expect(screen.getAllByText('Copied')).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.queryByText('Copied')).toBeNull();
    writeText.mockImplementationOnce(() => Promise.reject(new Error('denied')));
    fireEvent.click(cursorCopy);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.queryByText('Copied')).toBeNull();
  });

  it.each([
    ['read', 'agent_api_info', 'could not read agent_api.json: Permission denied (os error 13)'],
    ['saved', 'agent_api_set', 'Failed to save the agent API settings: could not read agent_api.json: Is a directory (os error 21)'],
  ])('settings that could not be %s say why in the danger colour, with no other token shown', async (_, failing, why) => {
    open();
    native.handlers[failing] = () => {
      throw why;
    };
    if (failing === 'agent_api_set') {
      fireEvent.click(await screen.findByRole('switch', { name: 'Allow other agents to use my browser' }));
    } else {
      cleanup();
      render(<AgentApiPage />);
    }
    expect((await screen.findByText(why)).className).toContain('text-danger');
    expect(screen.queryByRole('switch', { name: 'Allow desktop tasks' })).toBeNull();
  });

  it('New token shows the new token in the snippets', async () => {
    open({ enabled: true });
    fireEvent.click(await screen.findByText('New token'));
    expect(await screen.findByText(/Bearer nolari_t2"$/)).toBeTruthy();
  });
});
