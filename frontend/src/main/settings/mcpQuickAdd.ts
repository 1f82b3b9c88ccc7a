// Quick add: lays one catalogue server into the editor's JSON, whatever of
// the accepted forms it holds. It never talks to the native side.

export interface QuickServer {
  id: string;
  title: string;
  hint: string;
  config: { command: string; args: string[]; env?: Record<string, string> };
}

export const quickAddServers: QuickServer[] = [
  {
    id: 'rea',
    title: 'REA - reverse engineering',
    hint:
      'Lets Nolari analyze apps, binaries, Electron/JavaScript, Android, .NET and firmware with evidence (github.com/rea-agents/rea-agents, MIT). ' +
      'For authorized analysis only. Needs Node.js; native decompiling needs your own Ghidra, Hopper or IDA.',
    config: { command: 'npx', args: ['-y', 'rea-agents', 'mcp'] },
  },
];

export interface QuickAddResult {
  json?: string;
  message: string;
  ok: boolean;
}

const isMap = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const print = (v: unknown) => JSON.stringify(v, null, 2);
const NOT_A_LIST: QuickAddResult = { message: 'That JSON is not an MCP server list.', ok: false };

export function addQuickServer(text: string, entry: QuickServer): QuickAddResult {
  const t = text.trim();
  const server: Record<string, unknown> = { command: entry.config.command, args: entry.config.args };
  if (entry.config.env) server.env = entry.config.env;
  const added = { message: `Added ${entry.title}. Press Save to turn it on.`, ok: true };
  const already = { message: `${entry.title} is already in the list.`, ok: true };
  if (t === '' || t === '[]') return { json: print({ mcpServers: { [entry.id]: server } }), ...added };

  let value: unknown;
  try {
    value = JSON.parse(t);
  } catch {
    return { message: 'The box has JSON that does not parse yet - fix it first, then add the server.', ok: false };
  }
  if (Array.isArray(value)) {
    if (value.some((s) => isMap(s) && s.name === entry.id)) return already;
    return { json: print([...value, { name: entry.id, ...server }]), ...added };
  }
  if (!isMap(value)) return NOT_A_LIST;
  const key = 'mcpServers' in value ? 'mcpServers' : 'servers' in value ? 'servers' : null;
  const member = key ? value[key] : value;
  if (member !== null && member !== undefined && !isMap(member)) return NOT_A_LIST;
  const map = member ?? {};
  if (entry.id in map) return already;
  const grown = { ...map, [entry.id]: server };
  return { json: print(key ? { ...value, [key]: grown } : grown), ...added };
}
