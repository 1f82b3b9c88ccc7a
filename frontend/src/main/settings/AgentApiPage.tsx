// The "api" page: the local MCP server other agents call, with snippets to
// paste into them.
import { useEffect, useState } from 'react';
import { agentApiInfo, agentApiNewToken, agentApiSet } from '../../shortcuts';
import { copyText, useCopied } from '../../ui/copied';
import { errorText } from '../../ui/errorText';
import { SettingsButton, SettingSwitchRow } from './blocks';
import type { AgentApiInfo } from '../../shortcuts';
export type { AgentApiInfo };

export function apiSnippets(info: Pick<AgentApiInfo, 'url' | 'token'>) {
  return [
    {
      key: 'claude',
      label: 'Claude Code',
      text: `claude mcp add --transport http nolari ${info.url} --header "Authorization: Bearer ${info.token}"`,
    },
    {
      key: 'cursor',
      label: 'Cursor / most MCP clients (mcp.json)',
      text: JSON.stringify({ mcpServers: { nolari: { url: info.url, headers: { Authorization: `Bearer ${info.token}` } } } }, null, 2),
    },
  ];
}

function SnippetCard({ snippetKey, label, text }: { snippetKey: string; label: string; text: string }) {
  const [copied, markCopied] = useCopied();
  return (
    <div data-snippet={snippetKey} className="flex flex-col gap-2 rounded-xl border border-default bg-card p-3">
      <div className="flex items-center justify-between gap-3">
        <span className="text-[12.5px] font-medium text-primary">{label}</span>
        <SettingsButton onClick={() => copyText(text).then(markCopied, () => {})}>{copied ? 'Copied' : 'Copy'}</SettingsButton>
      </div>
      <pre className="max-h-28 overflow-auto whitespace-pre-wrap break-all rounded-lg bg-tertiary p-2 font-mono text-[11.5px] text-secondary">{text}</pre>
    </div>
  );
}

export function AgentApiPage() {
  const [info, setInfo] = useState<AgentApiInfo | null>(null);
  // Why the settings could not be read or saved; the page then shows no
  // token that is not the stored one.
  const [failure, setFailure] = useState<string | null>(null);
  const answered = (i: AgentApiInfo) => {
    setFailure(null);
    if (i) setInfo(i);
  };
  const failed = (e: unknown) => setFailure(errorText(e));

  useEffect(() => {
    let alive = true;
    agentApiInfo().then(
      (i) => alive && answered(i),
      (e) => alive && failed(e),
    );
    return () => {
      alive = false;
    };
  }, []);
  if (!info) return failure ? <p className="text-[12px] text-danger">{failure}</p> : null;

  const set = (enabled: boolean, allowZuvavez: boolean) => {
    agentApiSet(enabled, allowZuvavez).then(answered, failed);
  };
  return (
    <section className="flex flex-col gap-3">
      <div className="flex flex-col gap-0.5">
        <h2 className="text-[13.5px] font-semibold text-primary">Agent API (for Claude Code, Cursor and other agents)</h2>
        <p className="text-[12px] text-muted">
          Lets another AI agent use your real, logged-in browser through Nolari Tessor. Stays on this PC (127.0.0.1) and needs the token below.
          Off until you turn it on.
        </p>
      </div>
      {failure && <p className="text-[12px] text-danger">{failure}</p>}
      <SettingSwitchRow
        title="Allow other agents to use my browser"
        hint="Tools: browser_task, browser_read_page, nolari_status. Needs Nolari Tessor linked."
        on={info.enabled}
        onChange={() => set(!info.enabled, info.allow_zuvavez)}
        switchClassName="h-5 w-9"
      />
      {info.enabled && (
        <>
          <SettingSwitchRow
            title="Also allow them to run my whole desktop agent"
            hint="zuvavez_task: terminal, files and apps on this PC. Powerful - leave off unless you need it."
            on={info.allow_zuvavez}
            onChange={() => set(true, !info.allow_zuvavez)}
            switchLabel="Allow desktop tasks"
            switchClassName="h-5 w-9"
          />
          {!info.running && <p className="text-[12px] text-danger">The local port could not be opened (all of 47830-47834 are busy).</p>}
          {apiSnippets(info).map((s) => (
            <SnippetCard key={s.key} snippetKey={s.key} label={s.label} text={s.text} />
          ))}
          <div className="flex items-center justify-between gap-3">
            <p className="text-[12px] text-muted">Long web tasks can take minutes: raise your client's tool timeout (Claude Code: MCP_TOOL_TIMEOUT=600000).</p>
            <SettingsButton onClick={() => agentApiNewToken().then(answered, failed)}>New token</SettingsButton>
          </div>
        </>
      )}
    </section>
  );
}
