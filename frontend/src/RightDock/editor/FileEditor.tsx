// One file tab: a text editor with its previews, or a read-only viewer.
import CodeMirror, { EditorState, EditorView, type ViewUpdate } from '@uiw/react-codemirror';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { fileSrcUrl, fsFileInfo, fsReadDataUrl, fsReadTextFile } from '../../shortcuts';
import { useTheme } from '../../ui/theme';
import { codeEditorTheme, languageSupportForFile } from '../../ui/markdown/codeEditor';
import { errorText, formatSize, friendlyReadError, toLf } from '../shared/format';
import { baseName, extensionOf } from '../shared/paths';
import { useCheckWhenShown, useDiskGuard } from '../shared/diskChange';
import { useDockRoom } from '../shared/dockRoom';
import { notifyFilesChanged } from '../shared/fileChanges';
import { CantPreview, ErrorStrip, Skeleton } from '../shared/pieces';
import { InvalidUtf8Banner } from './InvalidUtf8Banner';
import { tooltipsInEditor } from './tooltipSpace';
import { useSaveKey } from '../shared/useSaveKey';
import { useWrap } from '../shared/wrapSetting';
import { useAfterKey } from '../shared/useAfterKey';
import { DiffView } from '../diff/DiffView';
import { FileViewer, hasViewer } from '../previews/FileViewer';
import { CsvTable } from '../previews/CsvTable';
import { COMPARE_SAVED_EVENT } from './TabStrip';
import { MarkdownPreview } from './MarkdownPreview';
import { useTrailingValue } from './useTrailingValue';
import { DATA_URL_LIMIT, isEditableText, previewKind, TEXT_LIMIT, type FileInfo } from './fileKinds';
import { EditorToolbar, type ViewMode } from './EditorToolbar';
import { EditorStatus } from './EditorStatus';
import { useEditorDoc } from './useEditorDoc';
import { useEditorWriting } from '../writing/useEditorWriting';
import { WritingPanel } from '../writing/WritingPanel';
import { statusText } from '../writing/panelTexts';

// The editor keeps this much text visible beside the writing panel at its narrowest.
const EDITOR_MIN_PX = 320;
const PANEL_MIN_PX = 200;

export interface FileEditorProps {
  path: string;
  root: string;
  active: boolean;
  onDirtyChange: (dirty: boolean) => void;
  onAskAI: () => void;
  onCompare?: () => void;
}

// Whether a preview of the text is on screen.
function previewShown(preview: string | null, mode: ViewMode, editable: boolean): boolean {
  return editable && !!preview && (mode === 'preview' || (mode === 'split' && preview !== 'table'));
}

export function FileEditor({ path, root, active, onDirtyChange, onAskAI, onCompare }: FileEditorProps) {
  const { theme } = useTheme();
  const wrap = useWrap();
  const file = useEditorDoc();
  // The text the editor starts from when it is (re)created; kept while it lives.
  const mountText = useRef<string | null>(null);
  const [info, setInfo] = useState<FileInfo | null>(null);
  const [src, setSrc] = useState<string | null>(null);
  const [statuses, setStatuses] = useState<string[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [cursor, setCursor] = useState({ line: 1, col: 1 });
  const [mode, setMode] = useState<ViewMode>('preview');
  const [compareSaved, setCompareSaved] = useState(false);
  // The path the tab shows now: a rename moves it without a reload.
  const pathRef = useRef(path);
  pathRef.current = path;
  const disk = useDiskGuard(pathRef);
  // A file that is not valid UTF-8 stays read-only until the user chooses to edit it.
  const [editAnyway, setEditAnyway] = useState(false);

  useEffect(() => {
    let current = true;
    const loadPath = pathRef.current;
    void (async () => {
      try {
        const got = await fsFileInfo(loadPath);
        if (!current) return;
        setInfo(got);
        if (got.kind === 'image' || got.kind === 'pdf') {
          const url = got.size > DATA_URL_LIMIT ? fileSrcUrl(loadPath) : await fsReadDataUrl(loadPath);
          if (current) setSrc(url);
        } else if (got.kind === 'text' && got.size <= TEXT_LIMIT) {
          const text = toLf(await fsReadTextFile(loadPath));
          if (current) {
            disk.remember(got);
            file.loaded(text);
          }
        }
      } catch (e) {
        if (current) {
          setError(errorText(e));
          setLoadFailed(true);
        }
      }
      if (current) setLoading(false);
    })();
    return () => {
      current = false;
    };
    // Loaded once per tab; the path changes only by a rename, which keeps the text.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const dirtyReport = useRef(onDirtyChange);
  dirtyReport.current = onDirtyChange;
  useEffect(() => dirtyReport.current(file.dirty), [file.dirty]);

  useEffect(() => {
    const onCompareSaved = (e: Event) => {
      if ((e as CustomEvent).detail === pathRef.current) setCompareSaved(true);
    };
    window.addEventListener(COMPARE_SAVED_EVENT, onCompareSaved);
    return () => window.removeEventListener(COMPARE_SAVED_EVENT, onCompareSaved);
  }, []);

  const editable = isEditableText(info);
  const preview = previewKind(path);
  const editorShown = editable && (!preview || mode !== 'preview');
  const savedText = useMemo(() => (compareSaved ? file.saved.toString() : ''), [compareSaved, file.saved]);
  const statusesShown = !editable || (preview === 'table' && mode === 'preview');

  const locked = editable && !!info?.invalid_utf8_bytes && !editAnyway;

  // The text on disk read again over the tab's text (both saved and edited).
  const reload = useCallback(async (got: FileInfo) => {
    const text = toLf(await fsReadTextFile(pathRef.current));
    disk.remember(got);
    setInfo(got);
    file.reloaded(text);
  }, [file, disk]);

  // A clean tab follows its file; a tab with edits asks when it is saved.
  const checkDisk = async () => {
    if (file.saving) return;
    const got = await disk.changedOnDisk();
    if (!got || got.kind !== 'text' || got.size > TEXT_LIMIT || file.dirtyNow()) return;
    await reload(got).catch((e) => setError(errorText(e)));
  };
  useCheckWhenShown(active, () => void checkDisk());

  const save = useCallback(async () => {
    if (!info || !isEditableText(info) || locked || !file.dirtyNow() || file.saving) return;
    const { choice, now } = await disk.confirmSave(baseName(pathRef.current));
    if (choice === 'cancel') return;
    if (choice === 'reload' && now) {
      await reload(now).catch((e) => setError(errorText(e)));
      return;
    }
    const failed = await file.save(pathRef.current, info.crlf);
    setError(failed);
    if (failed) return;
    await disk.rememberNow();
    notifyFilesChanged();
  }, [file, info, locked, disk, reload]);
  useSaveKey(active && editable, () => void save());

  const formatJsonText = useCallback((next: string | Error) => {
    if (locked) return;
    if (next instanceof Error) setError(`Not valid JSON - ${next.message}`);
    else {
      setError(null);
      if (next !== file.newestDoc().toString()) file.replace(next);
    }
  }, [file, locked]);

  const editorMounted = editorShown && !compareSaved && !loading && !loadFailed;
  const writing = useEditorWriting(path, editorMounted);
  const body = useRef<HTMLDivElement>(null);
  useDockRoom(writing.panelShown && active, body, EDITOR_MIN_PX + PANEL_MIN_PX);
  const extensions = useMemo(
    () => [
      ...languageSupportForFile(path),
      ...codeEditorTheme(theme),
      tooltipsInEditor,
      ...(wrap ? [EditorView.lineWrapping] : []),
      ...(locked ? [EditorState.readOnly.of(true)] : []),
      ...writing.extensions,
    ],
    [path, theme, wrap, locked, writing.extensions],
  );
  const { setDocSoon } = file;
  const cursorAt = useRef(cursor);
  const showCursorSoon = useAfterKey(() => setCursor(cursorAt.current));
  // A view made again (another layout) starts from the document being edited.
  const onCreateEditor = useCallback((view: EditorView) => {
    file.view.current = view;
    const doc = file.newestDoc();
    if (!view.state.doc.eq(doc)) view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: doc } });
  }, [file.view, file.newestDoc]);
  // What shows the document around the editor (the status, the toolbar, the
  // tab's mark) renders after the key rather than inside it, and still ahead
  // of the preview's trailing transition.
  const onUpdate = useCallback((u: ViewUpdate) => {
    if (!u.docChanged && !u.selectionSet) return;
    const head = u.state.selection.main.head;
    const line = u.state.doc.lineAt(head);
    cursorAt.current = { line: line.number, col: head - line.from + 1 };
    if (u.docChanged) setDocSoon(u.state.doc);
    showCursorSoon();
  }, [setDocSoon, showCursorSoon]);

  // Beside the editor, the preview follows the typing after a pause, so keys never wait on it.
  const previewDoc = useTrailingValue(file.doc, mode === 'split');
  // The whole text only where a view needs it, and for the preview only when it moves.
  const shown = previewShown(preview, mode, editable);
  const previewText = useMemo(() => (shown ? previewDoc.toString() : ''), [previewDoc, shown]);
  const compareText = useMemo(() => (compareSaved ? file.doc.toString() : ''), [file.doc, compareSaved]);
  if (!editorMounted) {
    mountText.current = null;
    file.view.current = null;
  }
  else if (mountText.current === null) mountText.current = file.startText();

  const editor = (
    <CodeMirror
      value={mountText.current ?? ''}
      onCreateEditor={onCreateEditor}
      onUpdate={onUpdate}
      theme="none"
      height="100%"
      className="h-full"
      extensions={extensions}
    />
  );

  const textPreview = () => {
    if (preview === 'table') return <CsvTable text={previewText} extension={extensionOf(path)} onStatus={setStatuses} />;
    if (preview === 'html')
      return <iframe sandbox="" title={`Preview of ${path}`} srcDoc={previewText} className="h-full w-full border-0 bg-white" data-testid="html-preview" />;
    return <MarkdownPreview text={previewText} />;
  };

  const content = () => {
    if (compareSaved && editable && !loading)
      return (
        <DiffView
          left={{ label: 'Saved on disk', title: path, text: savedText, path }}
          right={{ label: file.dirty ? 'Your unsaved edits' : 'Editor (no unsaved edits)', title: path, text: compareText, path }}
          rightEditable
          onRightChange={file.replace}
          active={active}
          actions={
            <button type="button" className="dock-button h-6 px-2" title="Back to the editor" onClick={() => setCompareSaved(false)}>
              Close compare
            </button>
          }
        />
      );
    if (loading) return <Skeleton />;
    if (error && !info) return <CantPreview path={path} title="Can't open this file" detail={friendlyReadError(error)} />;
    if (!info) return null;
    if (!editable || loadFailed) {
      if (!loadFailed && hasViewer(info, src)) return <FileViewer info={info} path={path} src={src} onStatus={setStatuses} />;
      return info.kind === 'binary' ? (
        <CantPreview path={path} title="No preview for this file type" detail={`${formatSize(info.size)} binary file - open it with the app it belongs to.`} />
      ) : (
        <CantPreview path={path} title="File too large to edit here" detail={`${formatSize(info.size)} - files over ${formatSize(TEXT_LIMIT)} open better in their usual app.`} />
      );
    }
    if (preview && mode === 'preview') return textPreview();
    // Split and Edit keep the editor at one place, so it is the same editor.
    // A split narrower than two 320 px columns puts the preview under the editor.
    const split = !!preview && preview !== 'table' && mode === 'split';
    return (
      <div className="@container/split h-full">
        <div className="flex h-full @max-[639px]/split:flex-col" data-testid={split ? 'split-view' : undefined}>
          <div className={split ? 'h-full w-1/2 min-w-0 min-h-0 border-r border-default @max-[639px]/split:h-1/2 @max-[639px]/split:w-full @max-[639px]/split:border-b @max-[639px]/split:border-r-0' : 'h-full w-full min-w-0'}>{editor}</div>
          {split && <div className="h-full w-1/2 min-w-0 min-h-0 @max-[639px]/split:h-1/2 @max-[639px]/split:w-full">{textPreview()}</div>}
        </div>
      </div>
    );
  };

  return (
    <div className="flex h-full min-w-0 flex-col" data-testid="file-editor" data-path={path}>
      <EditorToolbar
        path={path}
        root={root}
        info={info}
        preview={preview}
        mode={mode}
        onMode={setMode}
        editorShown={editorShown}
        compareSaved={compareSaved}
        onCompareSaved={setCompareSaved}
        onCompare={onCompare}
        dirty={file.dirty && !locked}
        saving={file.saving}
        justSaved={file.justSaved}
        onSave={() => void save()}
        text={() => file.newestDoc().toString()}
        onFormatJson={formatJsonText}
        onAskAI={onAskAI}
        writing={{ prose: writing.prose, open: writing.panelOpen, count: writing.on ? writing.issues.length : null }}
      />
      {error && info && <ErrorStrip text={friendlyReadError(error)} />}
      {locked && !loading && <InvalidUtf8Banner bytes={info?.invalid_utf8_bytes ?? 0} onEdit={() => setEditAnyway(true)} />}
      {/* The writing panel narrows to 200 px beside an editor of 320 px; narrower than
          that, the chat gives the dock its width while the panel is open. */}
      <div ref={body} className="@container relative flex min-h-0 flex-1">
        {/* Its size comes from the tab's layout, so an edit inside lays out only the editor.
            The inner box is placed, not a percentage: under strict containment this engine
            leaves a child's 100% height unresolved, and the editor grows to its whole
            document with nothing left to scroll. */}
        <div className="relative min-w-[min(320px,100%)] flex-1 overflow-hidden [contain:strict]">
          <div className="absolute inset-0">{content()}</div>
          {disk.dialog}
        </div>
        {writing.panelShown && <WritingPanel issues={writing.issues} view={() => file.view.current} />}
      </div>
      <EditorStatus
        path={path}
        info={info}
        dirty={file.dirty}
        statuses={statusesShown ? statuses : []}
        cursor={editorShown && !compareSaved ? cursor : null}
        writing={writing.on ? statusText(writing.issues.length) : null}
        lines={editable ? file.doc.lines : null}
      />
    </div>
  );
}
