// The file tab's toolbar: where the file is, and what can be done with it.
import { Check, ChevronRight, Copy, ExternalLink, FolderSearch, GitCompare, GitCompareArrows, Braces, Sparkles, WrapText } from 'lucide-react';
import { useRef, useState } from 'react';
import { cx, formatCombo, fsOpenDefault, fsReveal } from '../../shortcuts';
import { IconButton } from '../../ui/controls';
import { relativeTo, extensionOf } from '../shared/paths';
import { SaveButton } from '../shared/SaveButton';
import { useWrap, wrapSetting } from '../shared/wrapSetting';
import { WritingButton } from '../writing/WritingButton';
import { formatJson, isAskable, isEditableText, type FileInfo, type PreviewKind } from './fileKinds';

export type ViewMode = 'preview' | 'split' | 'code';

export interface EditorToolbarProps {
  path: string;
  root: string;
  info: FileInfo | null;
  preview: PreviewKind;
  mode: ViewMode;
  onMode: (m: ViewMode) => void;
  editorShown: boolean;
  compareSaved: boolean;
  onCompareSaved: (on: boolean) => void;
  onCompare?: () => void;
  dirty: boolean;
  saving: boolean;
  justSaved: boolean;
  onSave: () => void;
  text: () => string;
  onFormatJson: (formatted: string | Error) => void;
  onAskAI: () => void;
  // The writing check's button: shown for prose files; count while the check runs.
  writing: { prose: boolean; open: boolean; count: number | null };
}

const ignore = () => {};

export function EditorToolbar(p: EditorToolbarProps) {
  const wrap = useWrap();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const editable = isEditableText(p.info);
  const rel = relativeTo(p.root, p.path);
  const segments = rel.split(/[\\/]/).filter(Boolean);
  const modes: [ViewMode, string][] = p.preview === 'table' ? [['preview', 'Table'], ['code', 'Raw text']] : [['preview', 'Preview'], ['split', 'Split'], ['code', 'Edit']];

  const copyPath = () => {
    navigator.clipboard?.writeText(p.path).catch(ignore);
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), 1300);
  };

  return (
    // Too narrow for one line, the buttons take a second one below the path; a label never breaks.
    <div className="flex min-h-8 shrink-0 flex-wrap items-center gap-1 whitespace-nowrap border-b border-default px-2 py-0.5" data-testid="editor-toolbar">
      <div className="flex min-w-0 flex-1 basis-[120px] items-center gap-0.5 text-[12px] text-muted" title={p.path}>
        {segments.map((s, i) => (
          <span key={i} className="flex min-w-0 items-center gap-0.5">
            {i > 0 && <ChevronRight size={11} aria-hidden className="shrink-0" />}
            <span className={cx('truncate', i === segments.length - 1 && 'font-medium text-primary')}>{s}</span>
          </span>
        ))}
      </div>
      {p.preview && editable && (
        <div className="flex rounded-md bg-tertiary p-0.5" role="radiogroup">
          {modes.map(([m, label]) => (
            <button
              key={m}
              type="button"
              role="radio"
              aria-checked={p.mode === m}
              onClick={() => p.onMode(m)}
              className={cx('rounded px-2 py-0.5 text-[11.5px]', p.mode === m ? 'bg-primary text-primary' : 'text-secondary hover:text-primary')}
            >
              {label}
            </button>
          ))}
        </div>
      )}
      {p.writing.prose && editable && <WritingButton open={p.writing.open} count={p.writing.count} />}
      {p.editorShown && !p.compareSaved && (
        <IconButton size="sm" active={wrap} title={`Word wrap: ${wrap ? 'on' : 'off'} (Alt+Z)`} onClick={() => wrapSetting.toggle()}>
          <WrapText size={13} aria-hidden />
        </IconButton>
      )}
      {editable && (p.dirty || p.compareSaved) && (
        <IconButton size="sm" active={p.compareSaved} title={p.compareSaved ? 'Close compare with saved' : 'Compare with saved'} onClick={() => p.onCompareSaved(!p.compareSaved)}>
          <GitCompare size={13} aria-hidden />
        </IconButton>
      )}
      {editable && p.onCompare && !p.compareSaved && (
        <IconButton size="sm" title="Compare with another file…" onClick={p.onCompare}>
          <GitCompareArrows size={13} aria-hidden />
        </IconButton>
      )}
      {editable && extensionOf(p.path) === 'json' && (
        <IconButton
          size="sm"
          title="Format JSON"
          onClick={() => {
            try {
              p.onFormatJson(formatJson(p.text()));
            } catch (e) {
              p.onFormatJson(e instanceof Error ? e : new Error(String(e)));
            }
          }}
        >
          <Braces size={13} aria-hidden />
        </IconButton>
      )}
      <IconButton size="sm" title={copied ? 'Copied' : 'Copy path'} onClick={copyPath}>
        {copied ? <Check size={13} aria-hidden className="text-success" /> : <Copy size={13} aria-hidden />}
      </IconButton>
      <IconButton size="sm" title="Show in the file manager" onClick={() => fsReveal(p.path).catch(ignore)}>
        <FolderSearch size={13} aria-hidden />
      </IconButton>
      <IconButton size="sm" title="Open with default app" onClick={() => fsOpenDefault(p.path).catch(ignore)}>
        <ExternalLink size={13} aria-hidden />
      </IconButton>
      {isAskable(p.info, p.path) && (
        <IconButton size="sm" title="Attach this file to the chat and ask about it" onClick={p.onAskAI}>
          <Sparkles size={13} aria-hidden />
        </IconButton>
      )}
      {editable && <SaveButton title={`Save (${formatCombo('Mod+S')})`} dirty={p.dirty} saving={p.saving} justSaved={p.justSaved} onSave={p.onSave} />}
    </div>
  );
}
