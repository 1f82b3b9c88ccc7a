// Audio and video through the browser's own player.
import { Music } from 'lucide-react';
import { useEffect, useState } from 'react';
import { fileSrcUrl } from '../../shortcuts';
import { baseName } from '../shared/paths';
import { useStatusReport, type StatusSink } from '../shared/hooks';
import { CantPreview } from '../shared/pieces';

export function formatDuration(seconds: number): string {
  const s = Math.round(seconds);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const ss = String(s % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

export function MediaPlayer({ kind, path, onStatus }: { kind: 'audio' | 'video'; path: string; onStatus: StatusSink }) {
  const [failed, setFailed] = useState(false);
  const [status, setStatus] = useState<string[]>([]);
  useEffect(() => setFailed(false), [path]);
  useStatusReport(onStatus, status);
  const onMeta = (e: React.SyntheticEvent<HTMLMediaElement>) => {
    const m = e.currentTarget;
    const duration = Number.isFinite(m.duration) ? [formatDuration(m.duration)] : [];
    if (m instanceof HTMLVideoElement) setStatus([`${m.videoWidth} × ${m.videoHeight}`, ...duration]);
    else setStatus(duration);
  };
  if (failed)
    return <CantPreview path={path} title={`Can't play this ${kind} here`} detail="The built-in player doesn't support this format or codec. Your default media player will." />;
  const src = fileSrcUrl(path);
  if (kind === 'video')
    return <video src={src} controls preload="metadata" onLoadedMetadata={onMeta} onError={() => setFailed(true)} className="h-full w-full bg-black" />;
  return (
    <div className="flex h-full items-center justify-center p-6">
      <div className="w-full max-w-[440px] rounded-xl border border-default bg-elevated p-5 text-center">
        <Music size={32} aria-hidden className="mx-auto text-accent" />
        <div className="my-3 truncate text-[13px] font-medium">{baseName(path)}</div>
        <audio src={src} controls preload="metadata" onLoadedMetadata={onMeta} onError={() => setFailed(true)} className="w-full" />
      </div>
    </div>
  );
}
