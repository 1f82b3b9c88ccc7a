// The editor's tab strip, its compare chip and the tab menu.
import { GitCompare, PanelLeftClose, PanelLeftOpen, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { cx, formatCombo } from '../../shortcuts';
import { IconButton } from '../../ui/controls';
import { FileIcon } from '../../ui/files/FileIcon';
import { baseName, samePath } from '../shared/paths';
import { ContextMenu, type MenuItem } from '../shared/ContextMenu';
import type { Tab, TabsState } from './tabs';

export const COMPARE_SAVED_EVENT = 'trovik:compare-saved';

export interface TabStripProps {
  state: TabsState;
  treeOpen: boolean;
  compareBase: string | null;
  onToggleTree: () => void;
  onActivate: (id: string) => void;
  onClose: (ids: string[]) => void;
  onClearBase: () => void;
  onToggleBase: (path: string) => void;
  onCompare: (left: string, right: string) => void;
  onPick: (path: string) => void;
  onReveal: (path: string) => void;
  onSwap: (id: string) => void;
}

const ignore = () => {};

export function TabStrip(p: TabStripProps) {
  const { tabs, active, dirty } = p.state;
  const [menu, setMenu] = useState<{ x: number; y: number; id: string } | null>(null);
  const keys = formatCombo('Mod+Shift+E');
  const strip = useRef<HTMLDivElement>(null);
  // The active tab is always in sight, however many tabs there are.
  useEffect(() => {
    strip.current?.querySelector('[role="tab"][aria-selected="true"]')?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }, [active, tabs.length]);

  const menuItems = (tab: Tab): MenuItem[] => {
    const at = tabs.findIndex((t) => t.id === tab.id);
    const items: MenuItem[] = [];
    if (tab.kind === 'file') {
      const base = p.compareBase;
      const isBase = base !== null && samePath(base, tab.path);
      if (dirty[tab.id])
        items.push({
          key: 'saved',
          label: 'Compare with saved',
          onSelect: () => {
            p.onActivate(tab.id);
            window.dispatchEvent(new CustomEvent(COMPARE_SAVED_EVENT, { detail: tab.path }));
          },
        });
      if (base && !isBase) items.push({ key: 'with-base', label: `Compare with ${baseName(base)}`, onSelect: () => p.onCompare(base, tab.path) });
      items.push(
        { key: 'pick', label: 'Compare with…', onSelect: () => p.onPick(tab.path) },
        { key: 'base', label: isBase ? 'Selected for compare' : 'Select for compare', onSelect: () => p.onToggleBase(tab.path) },
        { key: 'reveal', label: 'Reveal in file tree', divider: true, onSelect: () => p.onReveal(tab.path) },
        { key: 'copy', label: 'Copy path', onSelect: () => void navigator.clipboard?.writeText(tab.path).catch(ignore) },
      );
    } else {
      items.push(
        { key: 'swap', label: 'Swap sides', disabled: !!dirty[tab.id], onSelect: () => p.onSwap(tab.id) },
        { key: 'reveal', label: 'Reveal right file in tree', onSelect: () => p.onReveal(tab.right) },
      );
    }
    const ids = tabs.map((t) => t.id);
    items.push(
      { key: 'close', label: 'Close', hint: 'Middle-click', divider: true, onSelect: () => p.onClose([tab.id]) },
      { key: 'others', label: 'Close others', disabled: tabs.length < 2, onSelect: () => p.onClose(ids.filter((id) => id !== tab.id)) },
      { key: 'right', label: 'Close to the right', disabled: at === tabs.length - 1, onSelect: () => p.onClose(ids.slice(at + 1)) },
      { key: 'saved-close', label: 'Close saved', disabled: tabs.every((t) => dirty[t.id]), onSelect: () => p.onClose(ids.filter((id) => !dirty[id])) },
      { key: 'all', label: 'Close all', onSelect: () => p.onClose(ids) },
    );
    return items;
  };

  const menuTab = menu && tabs.find((t) => t.id === menu.id);

  return (
    <div className="flex h-9 shrink-0 items-stretch border-b border-default bg-secondary" data-testid="tab-strip">
      <div className="flex items-center border-r border-default px-1">
        <IconButton size="sm" title={`${p.treeOpen ? 'Hide' : 'Show'} files (${keys})`} onClick={p.onToggleTree}>
          {p.treeOpen ? <PanelLeftClose size={13} aria-hidden /> : <PanelLeftOpen size={13} aria-hidden />}
        </IconButton>
      </div>
      <div ref={strip} role="tablist" className="flex min-w-0 flex-1 overflow-x-auto">
        {tabs.map((t) => {
          const isActive = t.id === active;
          const title = t.kind === 'file' ? t.path : `${t.left}\n↔ ${t.right}`;
          return (
            <div
              key={t.key}
              role="tab"
              aria-selected={isActive}
              title={title}
              data-dirty={dirty[t.id] || undefined}
              onClick={() => p.onActivate(t.id)}
              onMouseDown={(e) => {
                if (e.button === 1) {
                  e.preventDefault();
                  p.onClose([t.id]);
                }
              }}
              onContextMenu={(e) => {
                e.preventDefault();
                setMenu({ x: e.clientX, y: e.clientY, id: t.id });
              }}
              className={cx(
                'group relative flex max-w-[200px] shrink-0 cursor-pointer items-center gap-1.5 border-r border-default px-2.5 text-[12.5px]',
                isActive ? 'bg-primary text-primary' : 'text-secondary hover:bg-hover',
              )}
            >
              {isActive && <span className="absolute left-0 right-0 top-0 h-px bg-accent" />}
              {t.kind === 'file' ? <FileIcon name={t.name} /> : <GitCompare size={13} aria-hidden className="shrink-0 text-accent" />}
              <span className="truncate">{t.name}</span>
              <button
                type="button"
                title={`Close ${t.name}`}
                aria-label={`Close ${t.name}`}
                onClick={(e) => {
                  e.stopPropagation();
                  p.onClose([t.id]);
                }}
                className={cx(
                  'relative flex h-4 w-4 shrink-0 items-center justify-center rounded hover:bg-hover',
                  !isActive && !dirty[t.id] && 'invisible group-hover:visible',
                )}
              >
                {dirty[t.id] ? (
                  <>
                    <span className="h-2 w-2 rounded-full group-hover:hidden" data-testid="dirty-dot" style={{ background: 'var(--mx-text-secondary)' }} />
                    <X size={12} aria-hidden className="hidden group-hover:block" />
                  </>
                ) : (
                  <X size={12} aria-hidden />
                )}
              </button>
            </div>
          );
        })}
      </div>
      {p.compareBase && (
        <div
          className="m-1 flex max-w-[170px] shrink-0 items-center gap-1 rounded-md bg-accent-soft px-2 text-[11.5px] text-accent"
          title={`Selected for compare: ${p.compareBase}\nRight-click another file or tab and choose "Compare with ${baseName(p.compareBase)}".`}
        >
          <GitCompare size={12} aria-hidden className="shrink-0" />
          <span className="truncate">{baseName(p.compareBase)}</span>
          <button type="button" title="Clear compare selection" aria-label="Clear compare selection" onClick={p.onClearBase} className="shrink-0">
            <X size={11} aria-hidden />
          </button>
        </div>
      )}
      {menu && menuTab && <ContextMenu x={menu.x} y={menu.y} width={220} rightRoom={230} bottomRoom={380} items={menuItems(menuTab)} onClose={() => setMenu(null)} />}
    </div>
  );
}
