// The bar window follows its content: 680 px wide, as tall as what is drawn.
import { useEffect, useLayoutEffect, useState, type RefObject } from 'react';
import { copilotResize } from '../shortcuts';

export const BAR_WIDTH = 680;
export const MENU_MIN_HEIGHT = 350;

export function barHeight(rootTop: number, rootBottom: number, menuBottom: number | null): number {
  const lowest = menuBottom === null ? rootBottom : Math.max(rootBottom, menuBottom + 8);
  return Math.ceil(lowest - rootTop) + 12;
}

export function panelMaxHeight(availHeight: number | undefined): number {
  return Math.max(320, Math.round(0.78 * (availHeight || 900)) - 70);
}

export function useBarSize(root: RefObject<HTMLElement | null>, menu: RefObject<HTMLElement | null>, menuOpen: boolean, pageAttached: boolean) {
  const [maxPanel, setMaxPanel] = useState(() => panelMaxHeight(window.screen?.availHeight));
  useEffect(() => {
    const onResize = () => setMaxPanel(panelMaxHeight(window.screen?.availHeight));
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  useLayoutEffect(() => {
    const el = root.current;
    if (!el) return;
    const measure = () => {
      const box = el.getBoundingClientRect();
      const menuBox = menuOpen ? menu.current?.getBoundingClientRect() : undefined;
      void copilotResize(BAR_WIDTH, barHeight(box.top, box.bottom, menuBox ? menuBox.bottom : null)).catch(() => {});
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [root, menu, menuOpen, pageAttached]);
  return maxPanel;
}
