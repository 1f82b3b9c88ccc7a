// The "mcp" page: the MCP servers the agent may load tools from, as JSON.
import { useEffect, useState } from 'react';
import { useDraft } from '../../shell/drafts';
import { getMcpServers, setMcpServers } from '../../shortcuts';
import { errorText } from '../../ui/errorText';
import { SettingsButton, SettingsSection, StatusLine } from './blocks';
import { addQuickServer, quickAddServers } from './mcpQuickAdd';

const PLACEHOLDER = JSON.stringify(
  {
    mcpServers: {
      filesystem: { command: 'npx', args: ['-y', '@modelcontextprotocol/server-filesystem', '/home/you/Documents'] },
      github: { url: 'https://api.githubcopilot.com/mcp/', headers: { Authorization: 'Bearer <token>' } },
    },
  },
  null,
  2,
);

export function McpServersPage() {
  // The box as the user typed it, saved or not, until the window goes; the
  // stored list (in its own printed form) only while nothing was typed.
  const [typed, setTyped] = useDraft<string | null>('settings-mcp-servers', null);
  const [stored, setStored] = useState('');
  const serversText = typed ?? stored;
  const [status, setStatus] = useState<{ ok: boolean; text: string } | null>(null);
  // Why the stored list could not be shown: a save would replace it unseen.
  const [unshown, setUnshown] = useState<string | null>(null);
  const edit = (text: string) => setTyped(text);

  useEffect(() => {
    let alive = true;
    getMcpServers().then(
      (text) => {
        if (alive && typeof text === 'string' && text.trim() !== '[]') setStored(text);
      },
      (e) => alive && setUnshown(errorText(e)),
    );
    return () => {
      alive = false;
    };
  }, []);

  const save = () => {
    setMcpServers(serversText.trim() === '' ? '[]' : serversText).then(
      (answer) => setStatus({ ok: true, text: `${answer} MCP tools load next time the agent runs.` }),
      (e) => setStatus({ ok: false, text: errorText(e) }),
    );
  };

  return (
    <div className="flex flex-col gap-8">
      <SettingsSection title="Quick add" description="Fills in the editor below; press Save to keep it.">
        {quickAddServers.map((entry) => (
          <div key={entry.id} className="flex items-start gap-3 rounded-xl border border-default bg-card p-3">
            <div className="min-w-0 flex-1">
              <div className="text-[12.5px] font-medium text-primary">{entry.title}</div>
              <div className="text-[11.5px] text-muted">{entry.hint}</div>
            </div>
            <SettingsButton
              onClick={() => {
                const r = addQuickServer(serversText, entry);
                if (r.json !== undefined) edit(r.json);
                setStatus({ ok: r.ok, text: r.message });
              }}
            >
              Add
            </SettingsButton>
          </div>
        ))}
      </SettingsSection>
      <SettingsSection
        title="Servers"
        description={
          'Paste a "mcpServers" block from Claude Zuvavez, Cursor or a server\'s README, or a JSON array. Local servers use command + args (npx/uvx work); remote ones use url + optional headers. Add "disabled": true to switch one off.'
        }
      >
        <textarea
          aria-label="MCP servers JSON"
          rows={10}
          spellCheck={false}
          value={serversText}
          placeholder={PLACEHOLDER}
          onChange={(e) => edit(e.target.value)}
          className="resize-y rounded-xl border border-default bg-primary px-3 py-2 font-mono text-[12px] text-primary placeholder:text-muted focus:border-focus focus:outline-none"
        />
        <div className="flex flex-col items-start gap-2">
          <SettingsButton onClick={save} disabled={unshown !== null}>
            Save MCP servers
          </SettingsButton>
          {unshown !== null && <StatusLine ok={false} text={unshown} />}
          {status && <StatusLine ok={status.ok} text={status.text} />}
        </div>
      </SettingsSection>
    </div>
  );
}
