// The Files tab: the tree beside the editor column with its tabs.
import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import { Group, Panel, Separator, usePanelRef } from 'react-resizable-panels';
import { formatCombo, isModKey, readOnOff, writeOnOff } from '../../shortcuts';
import { onEditorOpen } from '../../ui/markdown/dockChannel';
import { dockDirty } from '../dockDirty';
import { FileTree } from '../files/FileTree';
import { wrapSetting } from '../shared/wrapSetting';
import { samePath } from '../shared/paths';
import { closeQuestion, closeTabs, EMPTY_TABS, fileTab, openCompare, openTab, pathChanged, swapCompare, type TabsState } from './tabs';
import { TabStrip } from './TabStrip';
import { FilePicker } from './FilePicker';
import { FileEditor } from './FileEditor';
import { FileCompare } from './FileCompare';

const TREE_KEY = 'trovik-tree-open';

type Action =
  | { type: 'set'; next: (s: TabsState) => TabsState }
  | { type: 'dirty'; id: string; dirty: boolean };

function reducer(s: TabsState, a: Action): TabsState {
  if (a.type === 'set') return a.next(s);
  if (!!s.dirty[a.id] === a.dirty || !s.tabs.some((t) => t.id === a.id)) return s;
  return { ...s, dirty: { ...s.dirty, [a.id]: a.dirty } };
}

export function EditorArea({ root, visible, onAskAboutFile }: { root: string; visible: boolean; onAskAboutFile: (path: string, name: string) => void }) {
  const [state, dispatch] = useReducer(reducer, EMPTY_TABS);
  const set = useCallback((next: (s: TabsState) => TabsState) => dispatch({ type: 'set', next }), []);
  const [compareBase, setCompareBase] = useState<string | null>(null);
  const [pickerFor, setPickerFor] = useState<string | null>(null);
  const [reveal, setReveal] = useState<{ path: string; n: number } | null>(null);
  const [treeOpen, setTreeOpenState] = useState(() => readOnOff(TREE_KEY, true));
  const tree = usePanelRef();
  const stateRef = useRef(state);
  stateRef.current = state;

  const setTreeOpen = useCallback((open: boolean) => {
    setTreeOpenState(open);
    writeOnOff(TREE_KEY, open);
  }, []);

  useEffect(() => {
    const p = tree.current;
    if (!p) return;
    try {
      if (treeOpen && p.isCollapsed()) p.resize('30%');
      else if (!treeOpen && !p.isCollapsed()) p.collapse();
    } catch {
      // The group is not laid out yet; its default sizes stand.
    }
  }, [treeOpen, tree]);

  // Another root starts empty.
  useEffect(() => {
    set(() => EMPTY_TABS);
    setCompareBase(null);
    setPickerFor(null);
  }, [root, set]);

  useEffect(() => {
    dockDirty.set('editor', state.tabs.filter((t) => state.dirty[t.id]).map((t) => t.name));
  }, [state]);
  useEffect(() => () => dockDirty.set('editor', []), []);

  const openFile = useCallback((path: string) => set((s) => openTab(s, fileTab(path))), [set]);
  useEffect(() => onEditorOpen(openFile), [openFile]);

  const close = useCallback(
    (ids: string[]) => {
      const question = closeQuestion(stateRef.current, ids);
      if (question && !window.confirm(question)) return;
      set((s) => closeTabs(s, ids));
    },
    [set],
  );

  const onPathChanged = useCallback(
    (old: string, next: string | null) => {
      set((s) => pathChanged(s, old, next));
      setCompareBase((base) => {
        if (!base) return base;
        const inside = base === old || base.startsWith(`${old}/`) || base.startsWith(`${old}\\`);
        if (!inside) return base;
        return next === null ? null : next + base.slice(old.length);
      });
    },
    [set],
  );

  const compare = useCallback((left: string, right: string) => set((s) => openCompare(s, left, right)), [set]);
  const toggleBase = useCallback((path: string) => setCompareBase((b) => (b !== null && samePath(b, path) ? null : path)), []);
  const revealPath = useCallback(
    (path: string) => {
      setTreeOpen(true);
      setReveal((r) => ({ path, n: (r?.n ?? 0) + 1 }));
    },
    [setTreeOpen],
  );

  useEffect(() => {
    if (!visible) return;
    const onKey = (e: KeyboardEvent) => {
      if (isModKey(e) && e.shiftKey && !e.altKey && e.key.toLowerCase() === 'e') {
        e.preventDefault();
        setTreeOpen(!treeOpen);
      } else if (e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey && e.code === 'KeyZ') {
        e.preventDefault();
        wrapSetting.toggle();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [visible, treeOpen, setTreeOpen]);

  const active = state.tabs.find((t) => t.id === state.active) ?? null;

  return (
    <div className="relative h-full">
      <Group orientation="horizontal" className="h-full">
        <Panel
          id="file-tree"
          panelRef={tree}
          defaultSize={treeOpen ? '32%' : '0%'}
          minSize="16%"
          maxSize="55%"
          collapsible
          collapsedSize="0%"
          onResize={(size) => {
            const open = size.asPercentage > 0;
            if (open !== treeOpen) setTreeOpen(open);
          }}
        >
          <FileTree
            root={root}
            visible={visible && treeOpen}
            activePath={active?.kind === 'file' ? active.path : null}
            onOpenFile={openFile}
            onPathChanged={onPathChanged}
            onHide={() => setTreeOpen(false)}
            compareBase={compareBase}
            onSelectForCompare={toggleBase}
            onCompareWith={(path) => compareBase && compare(compareBase, path)}
            reveal={reveal}
          />
        </Panel>
        <Separator className="resize-handle w-px" />
        <Panel id="editor" minSize="30%">
          <div className="flex h-full min-w-0 flex-col bg-primary">
            {(state.tabs.length > 0 || !treeOpen) && (
              <TabStrip
                state={state}
                treeOpen={treeOpen}
                compareBase={compareBase}
                onToggleTree={() => setTreeOpen(!treeOpen)}
                onActivate={(id) => set((s) => ({ ...s, active: id }))}
                onClose={close}
                onClearBase={() => setCompareBase(null)}
                onToggleBase={toggleBase}
                onCompare={compare}
                onPick={setPickerFor}
                onReveal={revealPath}
                onSwap={(id) => set((s) => swapCompare(s, id))}
              />
            )}
            <div className="relative min-h-0 flex-1">
              {state.tabs.length === 0 && <NoFileOpen />}
              {state.tabs.map((t) => (
                <div key={t.key} className="absolute inset-0" hidden={t.id !== state.active}>
                  {t.kind === 'file' ? (
                    <FileEditor
                      path={t.path}
                      root={root}
                      active={visible && t.id === state.active}
                      onDirtyChange={(dirty) => dispatch({ type: 'dirty', id: t.id, dirty })}
                      onAskAI={() => onAskAboutFile(t.path, t.name)}
                      onCompare={() => setPickerFor(t.path)}
                    />
                  ) : (
                    <FileCompare
                      left={t.left}
                      right={t.right}
                      root={root}
                      active={visible && t.id === state.active}
                      onSwap={() => set((s) => swapCompare(s, t.id))}
                      onDirtyChange={(dirty) => dispatch({ type: 'dirty', id: t.id, dirty })}
                    />
                  )}
                </div>
              ))}
            </div>
          </div>
        </Panel>
      </Group>
      {pickerFor && (
        <FilePicker
          target={pickerFor}
          root={root}
          openFiles={state.tabs.flatMap((t) => (t.kind === 'file' ? [t.path] : []))}
          onClose={() => setPickerFor(null)}
          onPick={(path) => {
            const target = pickerFor;
            setPickerFor(null);
            compare(target, path);
          }}
        />
      )}
    </div>
  );
}

function NoFileOpen() {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-1 p-6 text-center">
      <div className="text-[14px] font-semibold">No file open</div>
      <div className="max-w-[360px] text-[12.5px] text-secondary">
        Pick a file in the tree, press {formatCombo('Mod+P')} to find one by name, or right-click files to create, rename or compare them.
      </div>
    </div>
  );
}
