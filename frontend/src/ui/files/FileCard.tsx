// A file carried in an answer: its name and size, preview, download and open.
import { ChevronDown, Download, Eye, ExternalLink, LoaderCircle, X } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { fsReveal } from '../../shortcuts';
import { PopoverMenu } from '../PopoverMenu';
import { useEscapeCloses } from '../controls';
import { errorText } from '../errorText';
import { DiagramBlock } from '../markdown/DiagramBlock';
import { parseDelimited, sniffDelimiter } from './delimited';
import { FileIcon } from './FileIcon';
import { decodeText, extensionOf, fileKind, formatSize, openWithDefaultApp, saveFileAs, type FileFormat, type FileRecord } from './fileRecord';

export function ReceivingFile() {
  return (
    <div className="my-2 flex items-center gap-2 rounded-xl border border-default bg-secondary px-3 py-2.5 text-[13px] text-muted">
      <LoaderCircle size={14} className="animate-spin" aria-hidden /> Receiving file…
    </div>
  );
}

const TABLE_LIMIT = 2000;

// Draws a markdown file's text; the card is itself drawn inside answers, so
// the answer renderer hands itself in rather than being imported here.
export type MarkdownRenderer = (text: string) => ReactNode;

function PreviewBody({ file, renderMarkdown }: { file: FileRecord; renderMarkdown: MarkdownRenderer }) {
  const kind = fileKind(file);
  const b64 = file.b64 ?? '';
  if (kind === 'image') return <img alt={file.name} className="mx-auto max-w-full" src={`data:${file.mime || 'image/png'};base64,${b64}`} />;
  let text: string;
  try {
    text = decodeText(b64);
  } catch {
    return <p className="text-muted">This file couldn't be decoded.</p>;
  }
  switch (kind) {
    case 'markdown':
      return renderMarkdown(text);
    case 'table': {
      const { rows, truncated } = parseDelimited(text, sniffDelimiter(text, extensionOf(file.name)), TABLE_LIMIT);
      const [head, ...rest] = rows;
      return (
        <div>
          {truncated && <p className="mb-2 text-[12px] text-muted">Showing the first {TABLE_LIMIT.toLocaleString()} rows.</p>}
          <table className="w-full border-collapse text-[12px]">
            {head && (
              <thead className="sticky top-0 bg-tertiary">
                <tr>{head.map((c, i) => <th key={i} className="border border-default px-2 py-1 text-left">{c}</th>)}</tr>
              </thead>
            )}
            <tbody>
              {rest.map((r, ri) => (
                <tr key={ri}>{r.map((c, i) => <td key={i} className="border border-default px-2 py-1">{c}</td>)}</tr>
              ))}
            </tbody>
          </table>
        </div>
      );
    }
    case 'json': {
      let shown = text;
      try {
        shown = JSON.stringify(JSON.parse(text), null, 2);
      } catch {
        // Shown as it came.
      }
      return <pre className="font-mono text-[12px]">{shown}</pre>;
    }
    case 'mermaid':
      return <DiagramBlock code={text.trim()} />;
    case 'svg':
      return <img alt={file.name} className="mx-auto max-w-full" src={`data:image/svg+xml;base64,${b64}`} />;
    case 'html':
      return <iframe title={file.name} sandbox="" srcDoc={text} className="h-full min-h-[60vh] w-full bg-white" />;
    default:
      return <pre className="whitespace-pre-wrap break-words font-mono text-[12px]">{text}</pre>;
  }
}

export function FilePreview({ file, onClose, renderMarkdown }: { file: FileRecord; onClose: () => void; renderMarkdown: MarkdownRenderer }) {
  useEscapeCloses(onClose);
  // Under the body, so the thread's layout containment never becomes its frame.
  return createPortal(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div role="dialog" aria-label={file.name} className="flex w-full max-w-[920px] flex-col overflow-hidden rounded-xl border border-default bg-primary" style={{ height: 'min(86vh, 900px)' }}>
        <div className="flex items-center gap-2 border-b border-default px-4 py-2">
          <FileIcon name={file.name} size={16} />
          <span className="truncate font-medium">{file.name}</span>
          <span className="text-[12px] text-muted">{formatSize(file.bytes)}</span>
          <span className="flex-1" />
          <button type="button" title="Close (Esc)" aria-label="Close (Esc)" onClick={onClose}>
            <X size={15} />
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-auto p-4">
          <PreviewBody file={file} renderMarkdown={renderMarkdown} />
        </div>
      </div>
    </div>,
    document.body,
  );
}

type Status = { text: string; path?: string; error?: boolean } | null;

export function FileCard({ file, renderMarkdown }: { file: FileRecord; renderMarkdown: MarkdownRenderer }) {
  const [preview, setPreview] = useState(false);
  const [running, setRunning] = useState<'download' | 'open' | null>(null);
  const [status, setStatus] = useState<Status>(null);
  const md = fileKind(file) === 'markdown';
  const has = !!file.b64;
  const ext = extensionOf(file.name);
  const sub = [ext ? ext.toUpperCase() : 'File', formatSize(file.bytes), has ? '' : 'too large to transfer'].filter(Boolean).join(' · ');

  const save = async (format?: FileFormat) => {
    setStatus(null);
    setRunning('download');
    try {
      const path = await saveFileAs(file, format);
      if (path) setStatus({ text: `Saved to ${path}`, path });
    } catch (e) {
      setStatus({ text: errorText(e), error: true });
    } finally {
      setRunning(null);
    }
  };
  const open = async () => {
    setStatus(null);
    setRunning('open');
    try {
      const path = await openWithDefaultApp(file);
      setStatus({ text: `Opened ${path}`, path });
    } catch (e) {
      setStatus({ text: errorText(e), error: true });
    } finally {
      setRunning(null);
    }
  };

  const btn = 'flex items-center gap-1 rounded-lg border border-default px-2 py-1 text-[12px] hover:bg-hover disabled:opacity-40';
  return (
    <div className="my-2 rounded-xl border border-default bg-secondary p-3" data-testid="file-card">
      <div className="flex items-center gap-2.5">
        <span className="flex h-8 w-8 items-center justify-center rounded-lg bg-tertiary">
          <FileIcon name={file.name} size={16} />
        </span>
        <div className="min-w-0 flex-1">
          <div className="truncate text-[13px] font-medium" title={file.name}>
            {file.name}
          </div>
          <div className="text-[11.5px] text-muted">{sub}</div>
        </div>
      </div>
      <div className="mt-2.5 flex flex-wrap items-center gap-1.5">
        <button type="button" title="Preview" disabled={!has} onClick={() => setPreview(true)} className={btn}>
          <Eye size={12} aria-hidden /> Preview
        </button>
        <button type="button" title={md ? 'Save as a formatted Word document…' : 'Save a copy…'} disabled={!has || !!running} onClick={() => void save()} className={btn}>
          {running === 'download' ? <LoaderCircle size={12} className="animate-spin" aria-hidden /> : <Download size={12} aria-hidden />}
          {md ? 'Download .docx' : 'Download'}
        </button>
        {md && has && (
          <PopoverMenu
            placement="bottom"
            align="end"
            width={200}
            header="Download as"
            triggerTitle="Other formats"
            triggerClassName={btn}
            trigger={() => <ChevronDown size={12} aria-hidden />}
            items={[
              { key: 'docx', label: 'Word (.docx)', onSelect: () => void save('docx') },
              { key: 'md', label: 'Markdown (.md)', onSelect: () => void save('md') },
              { key: 'txt', label: 'Plain text (.txt)', onSelect: () => void save('txt') },
            ]}
          />
        )}
        <button type="button" title={md ? 'Open as a Word document' : 'Open with the default app'} disabled={!has || !!running} onClick={() => void open()} className={btn}>
          {running === 'open' ? <LoaderCircle size={12} className="animate-spin" aria-hidden /> : <ExternalLink size={12} aria-hidden />} Open
        </button>
      </div>
      {status && (
        <div className={`mt-2 flex items-center gap-2 text-[12px] ${status.error ? 'text-danger' : 'text-muted'}`} role="status">
          <span className="min-w-0 flex-1 truncate">{status.text}</span>
          {status.path && (
            <button type="button" className="text-accent" onClick={() => void fsReveal(status.path!).catch(() => {})}>
              Show
            </button>
          )}
        </div>
      )}
      {preview && <FilePreview file={file} onClose={() => setPreview(false)} renderMarkdown={renderMarkdown} />}
    </div>
  );
}
