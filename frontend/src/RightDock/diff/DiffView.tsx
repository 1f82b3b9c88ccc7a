// Two texts compared with the merge extension, side by side or inline.
import { getChunks, goToNextChunk, goToPreviousChunk, MergeView, unifiedMergeView } from '@codemirror/merge';
import { EditorState, type Extension } from '@codemirror/state';
import { EditorView, highlightActiveLine, highlightActiveLineGutter, keymap, lineNumbers } from '@codemirror/view';
import { ArrowDown, ArrowUp, ArrowLeftRight, FoldVertical, WrapText } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { cx } from '../../shortcuts';
import { IconButton } from '../../ui/controls';
import { useTheme } from '../../ui/theme';
import { codeEditorTheme, languageSupportForFile } from '../../ui/markdown/codeEditor';
import { useWrap, wrapSetting } from '../shared/wrapSetting';
import { useNarrower } from '../shared/hooks';
import { changeBadge, diffSettings, useDiffSettings } from './diffSettings';

export interface DiffSide {
  label: string;
  title: string;
  text: string;
  path: string;
}

export interface DiffViewProps {
  left: DiffSide;
  right: DiffSide;
  rightEditable?: boolean;
  onRightChange?: (text: string) => void;
  active?: boolean;
  onSwap?: () => void;
  actions?: ReactNode;
}

const COLLAPSE = { margin: 3, minSize: 6 };

function revertButton(type: 'reject' | 'accept', action: (e: MouseEvent) => void): HTMLElement {
  if (type === 'accept') {
    const none = document.createElement('span');
    none.hidden = true;
    return none;
  }
  const b = document.createElement('button');
  b.className = 'nolari-revert';
  b.textContent = 'Revert';
  b.title = "Undo this change (put the left side's text back)";
  b.onmousedown = action;
  return b;
}

const SPLIT_MIN_PX = 640;

export function DiffView({ left, right, rightEditable = false, onRightChange, active = true, onSwap, actions }: DiffViewProps) {
  const { theme } = useTheme();
  const wrap = useWrap();
  const { layout: chosen, collapse } = useDiffSettings();
  const frame = useRef<HTMLDivElement>(null);
  // Two sides under about 320 px each are unreadable: such a diff is shown inline.
  const cramped = useNarrower(frame, SPLIT_MIN_PX);
  const layout = cramped ? 'unified' : chosen;
  const host = useRef<HTMLDivElement>(null);
  const editorRef = useRef<EditorView | null>(null);
  const latestRight = useRef(right.text);
  const onChange = useRef(onRightChange);
  onChange.current = onRightChange;
  const [position, setPosition] = useState({ count: 0, current: 0 });

  const common = useMemo<Extension[]>(() => {
    const path = right.path || left.path;
    return [
      lineNumbers(),
      highlightActiveLineGutter(),
      ...languageSupportForFile(path),
      ...codeEditorTheme(theme),
      ...(wrap ? [EditorView.lineWrapping] : []),
      keymap.of([
        { key: 'F7', run: goToNextChunk },
        { key: 'Shift-F7', run: goToPreviousChunk },
      ]),
    ];
  }, [theme, wrap, left.path, right.path]);

  useEffect(() => {
    const parent = host.current;
    if (!parent) return;
    const measure = (state: EditorState) => {
      const info = getChunks(state);
      if (!info) return setPosition({ count: 0, current: 0 });
      const head = state.selection.main.head;
      const index = info.chunks.findIndex((c) => {
        const [from, to] = info.side === 'a' ? [c.fromA, c.toA] : [c.fromB, c.toB];
        return head >= from && head <= Math.max(from, to);
      });
      setPosition({ count: info.chunks.length, current: index + 1 });
    };
    const listener = EditorView.updateListener.of((u) => {
      if (u.docChanged && rightEditable) {
        latestRight.current = u.state.doc.toString();
        onChange.current?.(latestRight.current);
      }
      measure(u.state);
    });
    const rightExtensions = [...common, highlightActiveLine(), EditorView.editable.of(rightEditable), EditorState.readOnly.of(!rightEditable), listener];
    let destroy: () => void;
    if (layout === 'split') {
      const view = new MergeView({
        parent,
        a: { doc: left.text, extensions: [...common, EditorView.editable.of(false), EditorState.readOnly.of(true)] },
        b: { doc: latestRight.current, extensions: rightExtensions },
        highlightChanges: true,
        gutter: true,
        revertControls: rightEditable ? 'a-to-b' : undefined,
        collapseUnchanged: collapse ? COLLAPSE : undefined,
      });
      editorRef.current = view.b;
      measure(view.b.state);
      destroy = () => view.destroy();
    } else {
      const view = new EditorView({
        parent,
        state: EditorState.create({
          doc: latestRight.current,
          extensions: [
            ...rightExtensions,
            unifiedMergeView({
              original: left.text,
              highlightChanges: true,
              gutter: true,
              syntaxHighlightDeletions: true,
              collapseUnchanged: collapse ? COLLAPSE : undefined,
              mergeControls: rightEditable ? revertButton : false,
            }),
          ],
        }),
      });
      editorRef.current = view;
      measure(view.state);
      destroy = () => view.destroy();
    }
    return () => {
      editorRef.current = null;
      destroy();
    };
  }, [layout, collapse, common, left.text, rightEditable]);

  // A text given from outside replaces the document.
  useEffect(() => {
    const view = editorRef.current;
    if (!view || view.state.doc.toString() === right.text) return;
    latestRight.current = right.text;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: right.text } });
  }, [right.text]);

  const go = (next: boolean) => {
    const view = editorRef.current;
    if (!view) return;
    (next ? goToNextChunk : goToPreviousChunk)(view);
  };

  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'F7' || host.current?.contains(document.activeElement)) return;
      if (!host.current?.offsetParent) return;
      e.preventDefault();
      go(!e.shiftKey);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [active]);

  const none = position.count === 0;
  return (
    <div ref={frame} className="dock-diff flex h-full min-w-0 flex-col" data-testid="diff-view" data-layout={layout}>
      {/* Too narrow for one line, the controls take a second one below; a label never breaks. */}
      <div className="flex min-h-8 shrink-0 flex-wrap items-center gap-1 whitespace-nowrap border-b border-default px-2 py-0.5">
        <span className={cx('rounded px-1.5 py-0.5 text-[11.5px]', none ? 'text-muted' : 'bg-accent-soft text-accent')} data-testid="change-badge">
          {changeBadge(position.count, position.current)}
        </span>
        <IconButton size="sm" title="Previous change (Shift+F7)" disabled={none} onClick={() => go(false)}>
          <ArrowUp size={13} aria-hidden />
        </IconButton>
        <IconButton size="sm" title="Next change (F7)" disabled={none} onClick={() => go(true)}>
          <ArrowDown size={13} aria-hidden />
        </IconButton>
        <div className="flex rounded-md bg-tertiary p-0.5" role="radiogroup">
          {(
            [
              ['split', 'Side by side'],
              ['unified', 'Inline (unified)'],
            ] as const
          ).map(([l, label]) => (
            <button
              key={l}
              type="button"
              role="radio"
              aria-checked={layout === l}
              disabled={cramped && l === 'split'}
              title={cramped && l === 'split' ? 'Too narrow here for two sides: widen the panel to compare side by side' : undefined}
              onClick={() => diffSettings.setLayout(l)}
              className={cx('rounded px-2 py-0.5 text-[11.5px] disabled:opacity-45', layout === l ? 'bg-primary text-primary' : 'text-secondary hover:text-primary')}
            >
              {label}
            </button>
          ))}
        </div>
        <IconButton size="sm" active={collapse} title={collapse ? 'Show unchanged lines' : 'Hide unchanged lines'} onClick={() => diffSettings.setCollapse(!collapse)}>
          <FoldVertical size={13} aria-hidden />
        </IconButton>
        <IconButton size="sm" active={wrap} title={`Word wrap: ${wrap ? 'on' : 'off'} (Alt+Z)`} onClick={() => wrapSetting.toggle()}>
          <WrapText size={13} aria-hidden />
        </IconButton>
        {onSwap && (
          <IconButton size="sm" title="Swap sides" onClick={onSwap}>
            <ArrowLeftRight size={13} aria-hidden />
          </IconButton>
        )}
        <div className="ml-auto flex items-center gap-1">{actions}</div>
      </div>
      {layout === 'split' ? (
        <div className="flex h-6 shrink-0 border-b border-default text-[11.5px]">
          <div className="flex w-1/2 items-center gap-1.5 truncate px-3" title={left.title}>
            <span className="h-2 w-2 shrink-0 rounded-full bg-danger" />
            <span className="truncate">{left.label}</span>
          </div>
          <div className="flex w-1/2 items-center gap-1.5 truncate border-l border-default px-3" title={right.title}>
            <span className="h-2 w-2 shrink-0 rounded-full bg-success" />
            <span className="truncate">{right.label}</span>
            {!rightEditable && <span className="text-muted">read-only</span>}
          </div>
        </div>
      ) : (
        <div className="flex h-6 shrink-0 items-center gap-1.5 border-b border-default px-3 text-[11.5px]">
          <span className="text-danger" title={left.title}>
            {left.label}
          </span>
          <span className="text-muted">→</span>
          <span className="text-success" title={right.title}>
            {right.label}
          </span>
        </div>
      )}
      <div ref={host} className="min-h-0 flex-1 overflow-auto" data-testid="diff-host" />
    </div>
  );
}
