// An image on a checkerboard: fit, zoom, rotate and pan. A new URL or path
// mounts a new viewer (its key), so zoom, rotation and failure start afresh.
import { Maximize, RotateCw, ZoomIn, ZoomOut } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { cx, fileSrcUrl } from '../../shortcuts';
import { IconButton } from '../../ui/controls';
import { useStatusReport, type StatusSink } from '../shared/hooks';
import { CantPreview } from '../shared/pieces';
import { clampZoom, fitFactor, ZOOM_MIN, ZOOM_STEP } from './imageFit';

export function ImageViewer({ url, path, onStatus }: { url: string; path: string; onStatus: StatusSink }) {
  const [src, setSrc] = useState(url);
  const [natural, setNatural] = useState<{ w: number; h: number } | null>(null);
  const [zoom, setZoom] = useState<'fit' | number>('fit');
  const [rotation, setRotation] = useState(0);
  const [viewport, setViewport] = useState({ w: 0, h: 0 });
  const [failed, setFailed] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const drag = useRef<{ x: number; y: number; left: number; top: number } | null>(null);

  useEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ob = new ResizeObserver(() => setViewport({ w: el.clientWidth, h: el.clientHeight }));
    ob.observe(el);
    return () => ob.disconnect();
  }, []);

  const size = natural ?? { w: 300, h: 150 };
  const fit = fitFactor(size.w, size.h, rotation, viewport.w, viewport.h);
  const inUse = zoom === 'fit' ? Math.max(fit, ZOOM_MIN) : zoom;
  const percent = Math.round(inUse * 100);
  useStatusReport(onStatus, natural ? [`${natural.w} × ${natural.h}`, `${percent}%`] : []);

  const step = (up: boolean) => setZoom(clampZoom(up ? inUse * ZOOM_STEP : inUse / ZOOM_STEP));
  const rotate = () => setRotation((r) => (r + 90) % 360);
  const [rw, rh] = rotation % 180 === 0 ? [size.w * inUse, size.h * inUse] : [size.h * inUse, size.w * inUse];
  const pannable = rw > viewport.w || rh > viewport.h;

  if (failed) return <CantPreview path={path} title="Can't display this image" detail="The format or file looks damaged to the viewer." />;

  return (
    <div className="relative h-full">
      <div
        ref={box}
        tabIndex={0}
        data-testid="image-viewer"
        className={cx('dock-checker h-full overflow-auto outline-none', pannable && 'cursor-grab')}
        onWheel={(e) => {
          e.preventDefault();
          step(e.deltaY < 0);
        }}
        onKeyDown={(e) => {
          if (e.ctrlKey || e.metaKey || e.altKey) return;
          if (e.key === '+' || e.key === '=') step(true);
          else if (e.key === '-') step(false);
          else if (e.key === '0') setZoom('fit');
          else if (e.key === '1') setZoom(1);
          else if (e.key === 'r' || e.key === 'R') rotate();
          else return;
          e.preventDefault();
        }}
        onDoubleClick={() => setZoom((z) => (z === 'fit' ? 1 : 'fit'))}
        onPointerDown={(e) => {
          if (!pannable || e.button !== 0 || !box.current) return;
          box.current.setPointerCapture(e.pointerId);
          drag.current = { x: e.clientX, y: e.clientY, left: box.current.scrollLeft, top: box.current.scrollTop };
        }}
        onPointerMove={(e) => {
          const d = drag.current;
          if (!d || !box.current) return;
          box.current.scrollLeft = d.left - (e.clientX - d.x);
          box.current.scrollTop = d.top - (e.clientY - d.y);
        }}
        onPointerUp={() => (drag.current = null)}
      >
        <div className="flex min-h-full min-w-full items-center justify-center" style={{ width: Math.max(rw + 48, viewport.w), height: Math.max(rh + 48, viewport.h) }}>
          <div style={{ width: rw, height: rh }} className="flex items-center justify-center">
            <img
              src={src}
              alt=""
              draggable={false}
              onLoad={(e) => setNatural({ w: e.currentTarget.naturalWidth || 300, h: e.currentTarget.naturalHeight || 150 })}
              onError={() => {
                if (src.startsWith('data:')) setSrc(fileSrcUrl(path));
                else setFailed(true);
              }}
              style={{
                width: size.w * inUse,
                height: size.h * inUse,
                maxWidth: 'none',
                transform: `rotate(${rotation}deg)`,
                imageRendering: inUse >= 3 ? 'pixelated' : 'auto',
              }}
            />
          </div>
        </div>
      </div>
      <div className="absolute bottom-3 left-1/2 flex -translate-x-1/2 items-center gap-0.5 rounded-lg border border-default bg-elevated p-0.5 shadow">
        <IconButton size="sm" title="Zoom out (-)" onClick={() => step(false)}>
          <ZoomOut size={13} aria-hidden />
        </IconButton>
        <button type="button" title="Actual size (1)" onClick={() => setZoom(1)} className="min-w-12 px-1 text-[11.5px] text-secondary hover:text-primary" data-testid="zoom-percent">
          {percent}%
        </button>
        <IconButton size="sm" title="Zoom in (+)" onClick={() => step(true)}>
          <ZoomIn size={13} aria-hidden />
        </IconButton>
        <IconButton size="sm" title="Fit to view (0)" active={zoom === 'fit'} onClick={() => setZoom('fit')}>
          <Maximize size={13} aria-hidden />
        </IconButton>
        <IconButton size="sm" title="Rotate 90° (R)" onClick={rotate}>
          <RotateCw size={13} aria-hidden />
        </IconButton>
      </div>
    </div>
  );
}
