// The read-only view of a file that is not edited as text.
import type { FileInfo } from '../editor/fileKinds';
import type { StatusSink } from '../shared/hooks';
import { ImageViewer } from './ImageViewer';
import { MediaPlayer } from './MediaPlayer';
import { WordPreview } from './WordPreview';
import { SlidesPreview } from './SlidesPreview';
import { SpreadsheetPreview } from './SpreadsheetPreview';

export function hasViewer(info: FileInfo, src: string | null): boolean {
  if (info.kind === 'image' || info.kind === 'pdf') return src !== null;
  return ['docx', 'pptx', 'sheet', 'audio', 'video'].includes(info.kind);
}

export function FileViewer({ info, path, src, onStatus }: { info: FileInfo; path: string; src: string | null; onStatus: StatusSink }) {
  switch (info.kind) {
    case 'image':
      return src ? <ImageViewer key={`${src.length}:${src.slice(0, 64)}:${path}`} url={src} path={path} onStatus={onStatus} /> : null;
    case 'pdf':
      return src ? <iframe src={src} title={path} className="h-full w-full border-0 bg-white" data-testid="pdf-frame" /> : null;
    case 'docx':
      return <WordPreview path={path} onStatus={onStatus} />;
    case 'pptx':
      return <SlidesPreview path={path} onStatus={onStatus} />;
    case 'sheet':
      return <SpreadsheetPreview path={path} onStatus={onStatus} />;
    case 'audio':
    case 'video':
      return <MediaPlayer kind={info.kind} path={path} onStatus={onStatus} />;
    default:
      return null;
  }
}
