import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { McpServersPage } from '../../src/main/settings/McpServersPage';
import { addQuickServer, quickAddServers } from '../../src/main/settings/mcpQuickAdd';
import { installFakeNative, type FakeNative } from '../fakeNative';

let native: FakeNative;
afterEach(() => {
  cleanup();
  native?.uninstall();
});

const rea = quickAddServers[0];
const server = { command: 'npx', args: ['-y', 'rea-agents', 'mcp'] };
const added = 'Added REA - reverse engineering. Press Save to turn it on.';
const already = 'REA - reverse engineering is already in the list.';
const notAList = 'That JSON is not an MCP server list.';
const print = (v: unknown) => JSON.stringify(v, null, 2);

describe('quick add', () => {
  it.each([
    ['an empty box', '  ', { json: print({ mcpServers: { rea: server } }), message: added, ok: true }],
    ['an empty list', '[]', { json: print({ mcpServers: { rea: server } }), message: added, ok: true }],
    ['a list', '[{"name":"fs","command":"x"}]', { json: print([{ name: 'fs', command: 'x' }, { name: 'rea', ...server }]), message: added, ok: true }],
    ['a list holding it', '[{"name":"rea"}]', { message: already, ok: true }],
    ['a "servers" member', '{"servers":{"fs":{}}}', { json: print({ servers: { fs: {}, rea: server } }), message: added, ok: true }],
    ['a bare map', '{"fs":{"url":"u"}}', { json: print({ fs: { url: 'u' }, rea: server }), message: added, ok: true }],
    ['a null member', '{"mcpServers":null,"x":1}', { json: print({ mcpServers: { rea: server }, x: 1 }), message: added, ok: true }],
    ['a map holding it', '{"mcpServers":{"rea":{}}}', { message: already, ok: true }],
    ['broken JSON', '{"mcpServers": {', { message: 'The box has JSON that does not parse yet - fix it first, then add the server.', ok: false }],
    ['a number', '42', { message: notAList, ok: false }],
    ['a text', '"x"', { message: notAList, ok: false }],
    ['null', 'null', { message: notAList, ok: false }],
    ['a text member', '{"mcpServers":"x"}', { message: notAList, ok: false }],
    ['a list member', '{"servers":[]}', { message: notAList, ok: false }],
  ])('into %s', (_, text, result) => expect(addQuickServer(text, rea)).toEqual(result));

  it('carries the entry env when it has one', () => {
    const withEnv = { ...rea, config: { ...rea.config, env: { A: '1' } } };
    expect(JSON.parse(addQuickServer('[]', withEnv).json!)).toEqual({ mcpServers: { rea: { ...server, env: { A: '1' } } } });
  });
});

describe('the MCP servers page', () => {
  const open = (stored: string, save: (a: Record<string, unknown>) => unknown = () => 'Saved 1 server(s).') => {
    native = installFakeNative({ get_mcp_servers: () => stored, set_mcp_servers: save });
    render(<McpServersPage />);
  };
  const editor = () => screen.getByRole('textbox', { name: 'MCP servers JSON' }) as HTMLTextAreaElement;

  it('an empty stored list leaves the box to its placeholder; Add fills it and Add again says so', async () => {
    open('[]');
    await act(async () => {});
    expect(editor().value).toBe('');
    expect(editor().placeholder).toContain('"mcpServers"');
    fireEvent.click(screen.getByText('Add'));
    expect(JSON.parse(editor().value)).toEqual({ mcpServers: { rea: server } });
    expect(screen.getByText(added)).toBeTruthy();
    const text = editor().value;
    fireEvent.click(screen.getByText('Add'));
    expect(editor().value).toBe(text);
    expect(screen.getByText(already).className).toContain('text-muted');
    expect(native.commands('set_mcp_servers')).toEqual([]);
  });

  it('saves the text, or "[]" for an empty box, and shows the answer', async () => {
    open('[\n  {"name": "fs"}\n]', () => 'Saved 0 server(s).');
    await act(async () => {});
    expect(editor().value).toBe('[\n  {"name": "fs"}\n]');
    fireEvent.change(editor(), { target: { value: '  ' } });
    fireEvent.click(screen.getByText('Save MCP servers'));
    expect(await screen.findByText('Saved 0 server(s). MCP tools load next time the agent runs.')).toBeTruthy();
    expect(native.argsOf('set_mcp_servers')).toEqual([{ json: '[]' }]);
  });

  it.each([
    ['typed', () => fireEvent.change(editor(), { target: { value: '{"mcpServers": {}}' } }), '{"mcpServers": {}}'],
    ['pressed Add', () => fireEvent.click(screen.getByText('Add')), print({ mcpServers: { rea: server } })],
  ])('a stored list that answers after the user %s leaves the box alone', async (_what, act1, kept) => {
    let answer!: (t: string) => void;
    native = installFakeNative({ get_mcp_servers: () => new Promise((r) => (answer = r)) });
    render(<McpServersPage />);
    await act(async () => {});
    act1();
    await act(async () => answer('[\n  {"name": "old"}\n]'));
    expect(editor().value).toBe(kept);
  });

  it('a rejection shows under the button and the box keeps its text', async () => {
    open('[]', () => {
      throw 'Invalid JSON: expected value at line 1 column 2';
    });
    await act(async () => {});
    fireEvent.change(editor(), { target: { value: '{x' } });
    fireEvent.click(screen.getByText('Save MCP servers'));
    const line = await screen.findByText('Invalid JSON: expected value at line 1 column 2');
    expect(line.className).toContain('text-danger');
    expect(editor().value).toBe('{x');
  });

  it('a stored list it could not get is said so, and no save can replace it unseen', async () => {
    const why = 'The MCP servers cannot be shown: could not read config.json: Permission denied (os error 13)';
    native = installFakeNative({
      get_mcp_servers: () => {
        throw why;
      },
      set_mcp_servers: () => 'Saved 1 server(s).',
    });
    render(<McpServersPage />);
    expect((await screen.findByText(why)).className).toContain('text-danger');
    fireEvent.change(editor(), { target: { value: '[{"name":"new"}]' } });
    const save = screen.getByText('Save MCP servers') as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.click(save);
    expect(native.commands('set_mcp_servers')).toEqual([]);
  });
});
