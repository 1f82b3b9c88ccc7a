// The writing panel beside the editor: the findings with group filters and
// fix-all, the text's figures, and the checker's settings.
import type { EditorView } from '@codemirror/view';
import { Sparkles, X } from 'lucide-react';
import { useMemo, useState } from 'react';
import { cx } from '../../shortcuts';
import { IconButton, ToggleSwitch } from '../../ui/controls';
import { CATEGORY_LABELS, GROUP_COLORS, GROUP_LABELS, GROUPS, categoryGroup, removeDictionaryWord, stats, updateWritingPrefs, useWritingPrefs, type Group } from '../../sync';
import { fixableIssues, fixAll, ignoreIn, replaceIssue, requestRecheck, selectIssue } from './actions';
import type { PlacedIssue } from './issueState';
import { replacementLabel } from './issueCard';
import { cutText, emptyListText, fixAllText, readingTimeText, resetIgnoredText } from './panelTexts';
import { writingPanelSetting } from './panelSetting';

export interface WritingPanelProps {
  issues: PlacedIssue[];
  view: () => EditorView | null;
}

type PanelTab = 'issues' | 'settings';

const Dot = ({ group }: { group: Group }) => <span className="inline-block h-2 w-2 shrink-0 rounded-full" style={{ background: GROUP_COLORS[group] }} aria-hidden />;

export function WritingPanel({ issues, view }: WritingPanelProps) {
  const [tab, setTab] = useState<PanelTab>('issues');
  const close = () => writingPanelSetting.set(false);
  return (
    <aside
      className="flex h-full w-[268px] min-w-[200px] shrink flex-col border-l border-default bg-secondary text-[12px]" data-testid="writing-panel" aria-label="Nolari Scrivo">
      <div className="flex h-8 shrink-0 items-center gap-1.5 border-b border-default px-2">
        <Sparkles size={13} aria-hidden className="text-accent" />
        <span className="flex-1 font-medium text-primary">Nolari Scrivo</span>
        <IconButton size="sm" title="Close Nolari Scrivo" onClick={close}>
          <X size={13} aria-hidden />
        </IconButton>
      </div>
      <div className="flex shrink-0 gap-1 border-b border-default px-2 py-1" role="tablist">
        {(['issues', 'settings'] as const).map((t) => (
          <button
            key={t}
            type="button"
            role="tab"
            aria-selected={tab === t}
            onClick={() => setTab(t)}
            className={cx('rounded px-2 py-0.5 capitalize', tab === t ? 'bg-tertiary text-primary' : 'text-muted hover:text-primary')}
          >
            {t}
            {t === 'issues' && issues.length > 0 && <span className="ml-1 text-muted">{issues.length}</span>}
          </button>
        ))}
      </div>
      <div className="min-h-0 flex-1 overflow-auto">{tab === 'issues' ? <IssuesTab issues={issues} view={view} /> : <SettingsTab view={view} />}</div>
    </aside>
  );
}

function IssuesTab({ issues, view }: WritingPanelProps) {
  const [hidden, setHidden] = useState<ReadonlySet<Group>>(new Set());
  // Figures follow the findings, which follow the text.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const figures = useMemo(() => stats(view()?.state.doc.toString() ?? ''), [issues]);
  const counts = useMemo(() => {
    const c = new Map<Group, number>();
    for (const i of issues) c.set(categoryGroup(i.match.category), (c.get(categoryGroup(i.match.category)) ?? 0) + 1);
    return c;
  }, [issues]);
  const shown = issues.filter((i) => !hidden.has(categoryGroup(i.match.category)));
  const fixable = fixableIssues(issues).length;
  const withView = (act: (v: EditorView) => void) => () => {
    const v = view();
    if (v) act(v);
  };
  const toggle = (g: Group) =>
    setHidden((h) => {
      const next = new Set(h);
      if (!next.delete(g)) next.add(g);
      return next;
    });

  return (
    <div className="flex flex-col gap-2 p-2">
      <div className="flex flex-wrap gap-1">
        {GROUPS.map((g) => {
          const label = GROUP_LABELS[g].toLowerCase();
          return (
            <button
              key={g}
              type="button"
              data-group={g}
              title={`${hidden.has(g) ? 'Show' : 'Hide'} ${label}`}
              onClick={() => toggle(g)}
              className={cx('flex items-center gap-1 rounded-full border border-default px-2 py-0.5 text-secondary', hidden.has(g) && 'opacity-40')}
            >
              <Dot group={g} />
              <span>{counts.get(g) ?? 0}</span>
              <span>{label}</span>
            </button>
          );
        })}
      </div>
      {fixable > 0 && (
        <button type="button" className="dock-button justify-center" data-brand="" onClick={withView(fixAll)}>
          {fixAllText(fixable)}
        </button>
      )}
      {shown.length === 0 ? (
        <p className="px-1 py-3 text-center text-muted" data-testid="writing-empty">
          {emptyListText(issues.length, figures)}
        </p>
      ) : (
        <ul className="flex flex-col gap-1.5" data-testid="writing-list">
          {shown.map((issue, n) => {
            const group = categoryGroup(issue.match.category);
            const first = issue.match.replacements[0];
            return (
              <li key={`${issue.from}-${issue.match.id}-${n}`} className="rounded-md border border-default bg-primary p-2">
                <button type="button" className="block w-full text-left" onClick={withView((v) => selectIssue(v, issue))}>
                  <span className="flex items-center gap-1.5 text-[11px] text-muted">
                    <Dot group={group} />
                    {CATEGORY_LABELS[issue.match.category] ?? issue.match.category}
                  </span>
                  <span className="mt-0.5 block font-medium text-primary underline decoration-2 underline-offset-[3px]" style={{ textDecorationColor: GROUP_COLORS[group] }}>
                    {cutText(issue.text)}
                  </span>
                  <span className="mt-0.5 block text-secondary">{issue.match.message}</span>
                </button>
                <div className="mt-1.5 flex gap-1">
                  {first && (
                    <button type="button" className="dock-button h-6 px-2" data-brand="" onClick={withView((v) => replaceIssue(v, issue, first.value))}>
                      {replacementLabel(first.value)}
                    </button>
                  )}
                  <button type="button" className="dock-button h-6 px-2" onClick={withView((v) => ignoreIn(v, issue))}>
                    Ignore
                  </button>
                </div>
              </li>
            );
          })}
        </ul>
      )}
      <dl className="mt-1 grid grid-cols-[1fr_auto] gap-x-2 gap-y-0.5 border-t border-default px-1 pt-2 text-muted" data-testid="writing-stats">
        <dt>Words</dt>
        <dd className="text-primary">{figures.words}</dd>
        <dt>Reading time</dt>
        <dd className="text-primary">{readingTimeText(figures.readingTimeSeconds)}</dd>
        {figures.readabilityLabel && (
          <>
            <dt>Readability</dt>
            <dd className="text-primary">{figures.readabilityLabel}</dd>
          </>
        )}
      </dl>
    </div>
  );
}

function Setting({ title, detail, on, onChange }: { title: string; detail: string; on: boolean; onChange: (on: boolean) => void }) {
  return (
    <div className="flex items-start gap-2">
      <div className="flex-1">
        <div className="font-medium text-primary">{title}</div>
        <div className="text-muted">{detail}</div>
      </div>
      <ToggleSwitch on={on} onChange={onChange} label={title} />
    </div>
  );
}

function SettingsTab({ view }: { view: () => EditorView | null }) {
  const prefs = useWritingPrefs();
  const recheck = () => {
    const v = view();
    if (v) requestRecheck(v);
  };
  const then = (change: () => void) => () => {
    change();
    recheck();
  };
  return (
    <div className="flex flex-col gap-3 p-2">
      <Setting
        title="Check as I write"
        detail="Underline problems in text and Markdown files."
        on={prefs.enabled}
        onChange={(on) => {
          updateWritingPrefs({ enabled: on });
          if (!on) writingPanelSetting.set(false);
        }}
      />
      <Setting
        title="Picky mode"
        detail="Stricter style and clarity: passive voice, weak words, clichés, long sentences."
        on={prefs.picky}
        onChange={(on) => {
          updateWritingPrefs({ picky: on });
          recheck();
        }}
      />
      <section>
        <div className="font-medium text-primary">
          Personal dictionary <span className="text-muted">{prefs.dictionary.length}</span>
        </div>
        {prefs.dictionary.length === 0 ? (
          <p className="text-muted">Words you add from a suggestion card appear here.</p>
        ) : (
          <div className="mt-1 flex flex-wrap gap-1" data-testid="writing-dictionary">
            {prefs.dictionary.map((word) => (
              <span key={word} className="flex items-center gap-0.5 rounded-full bg-tertiary py-0.5 pl-2 pr-0.5 text-secondary">
                {word}
                <button type="button" aria-label={`Remove ${word}`} title={`Remove ${word}`} className="rounded-full p-0.5 hover:text-primary" onClick={then(() => removeDictionaryWord(word))}>
                  <X size={11} aria-hidden />
                </button>
              </span>
            ))}
          </div>
        )}
      </section>
      <section>
        <div className="font-medium text-primary">Rules turned off</div>
        {prefs.disabledRules.length === 0 ? (
          <p className="text-muted">None. Use "Turn rule off" on a suggestion card.</p>
        ) : (
          <ul className="mt-1 flex flex-col gap-1" data-testid="writing-rules-off">
            {prefs.disabledRules.map((rule) => (
              <li key={rule} className="flex items-center gap-2">
                <code className="flex-1 truncate text-secondary">{rule}</code>
                <button
                  type="button"
                  className="dock-button h-6 px-2"
                  onClick={then(() => updateWritingPrefs({ disabledRules: prefs.disabledRules.filter((r) => r !== rule) }))}
                >
                  Turn on
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
      {prefs.ignored.length > 0 && (
        <button type="button" className="self-start text-accent hover:underline" onClick={then(() => updateWritingPrefs({ ignored: [] }))}>
          {resetIgnoredText(prefs.ignored.length)}
        </button>
      )}
      <p className="text-muted">Checks run on this computer. Nothing is sent anywhere, and it works offline.</p>
    </div>
  );
}
