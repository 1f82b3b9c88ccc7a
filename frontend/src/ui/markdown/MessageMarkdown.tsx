// One assistant answer as markdown: GitHub-flavoured, raw HTML shown as its
// text, code as viewers or diagrams once their fences have closed.
import { FileText, Image as ImageIcon } from 'lucide-react';
import { memo, useMemo, useState, type ComponentProps } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { FileCard, ReceivingFile } from '../files/FileCard';
import { parseFileBlock } from '../files/fileRecord';
import { CodeBlock } from './CodeBlock';
import { DiagramBlock } from './DiagramBlock';
import { openInEditor } from './dockChannel';
import { fenceClosed, looksLikeWindowsPath } from './languages';

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
}

// Raw HTML never reaches the page as markup: it becomes the literal text.
function htmlAsText() {
  const walk = (node: MdNode) => {
    if (!node.children) return;
    node.children = node.children.map((child) => {
      if (child.type !== 'html') return (walk(child), child);
      return node.type === 'root' ? { type: 'paragraph', children: [{ type: 'text', value: child.value ?? '' }] } : { type: 'text', value: child.value ?? '' };
    });
  };
  return (tree: MdNode) => walk(tree);
}

const LANGUAGE = /(?:^|\s)language-([\w-]+)/;

function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return '';
  }
}

// A remote image in an answer is fetched only when the user asks for it:
// text planted in a page or file the model read could otherwise make the
// answer send data to any host just by being shown.
function AnswerImage({ src, alt }: { src?: string; alt?: string }) {
  const [load, setLoad] = useState(false);
  const remote = typeof src === 'string' && /^https?:/i.test(src);
  if (!remote || load) return <img src={src} alt={alt} />;
  const host = hostOf(src);
  return (
    <button type="button" title={`Load the image from ${host}`} onClick={() => setLoad(true)} className="inline-flex items-center gap-1 text-accent hover:underline">
      <ImageIcon size={13} aria-hidden />
      <span>{alt || 'Image'}</span>
      <span className="text-muted">({host})</span>
    </button>
  );
}


function components(source: string): Components {
  return {
    pre: ({ children }) => <>{children}</>,
    code: ({ className, children, node }) => {
      const text = String(children ?? '');
      const lang = LANGUAGE.exec(className ?? '')?.[1];
      if (lang === undefined && !text.includes('\n')) {
        const trimmed = text.trim();
        if (looksLikeWindowsPath(trimmed))
          return (
            <button type="button" title="Open in the editor" onClick={() => openInEditor(trimmed)} className="inline-flex items-center gap-1 rounded bg-tertiary px-1 font-mono text-[12px] text-accent">
              <FileText size={12} aria-hidden />
              {trimmed}
            </button>
          );
        return <code className="rounded bg-tertiary px-1 py-px font-mono text-[12px]">{text}</code>;
      }
      const code = text.replace(/\n$/, '');
      const language = lang ?? '';
      const lower = language.toLowerCase();
      if (lower === 'nolari-file' || lower === 'mermaid') {
        const closed = fenceClosed(source, node?.position?.end.offset ?? undefined);
        if (lower === 'nolari-file') {
          if (!closed) return <ReceivingFile />;
          const record = parseFileBlock(code);
          if (record) return <FileCard file={record} renderMarkdown={markdownPreview} />;
        }
        if (lower === 'mermaid' && closed) return <DiagramBlock code={code} />;
      }
      return <CodeBlock code={code} language={language} />;
    },
    a: ({ children, href }) => (
      <a href={href} target="_blank" rel="noreferrer" className="text-accent hover:underline">
        {children}
      </a>
    ),
    ul: ({ children, className }) => <ul className={`my-1.5 flex list-disc flex-col gap-0.5 pl-5 ${className ?? ''}`}>{children}</ul>,
    ol: ({ children }) => <ol className="my-1.5 flex list-decimal flex-col gap-0.5 pl-5">{children}</ol>,
    h1: ({ children }) => <h1 className="mb-1 mt-3 text-[16px] font-semibold">{children}</h1>,
    h2: ({ children }) => <h2 className="mb-1 mt-3 text-[14px] font-semibold">{children}</h2>,
    h3: ({ children }) => <h3 className="mb-1 mt-2 text-[13px] font-semibold">{children}</h3>,
    p: ({ children }) => <p className="my-1.5 leading-[1.65]">{children}</p>,
    blockquote: ({ children }) => <blockquote className="my-2 border-l-2 border-accent pl-3 text-secondary">{children}</blockquote>,
    table: ({ children }) => (
      <div className="my-2 overflow-x-auto">
        <table className="w-full border-collapse text-[12px]">{children}</table>
      </div>
    ),
    th: ({ children, style }: ComponentProps<'th'>) => (
      <th style={style} className="border border-default bg-tertiary px-2 py-1 text-left font-semibold">
        {children}
      </th>
    ),
    td: ({ children, style }: ComponentProps<'td'>) => (
      <td style={style} className="border border-default px-2 py-1">
        {children}
      </td>
    ),
    strong: ({ children }) => <strong className="font-semibold">{children}</strong>,
    img: ({ src, alt }) => <AnswerImage src={typeof src === 'string' ? src : undefined} alt={alt} />,
  };
}

const markdownPreview = (text: string) => <MessageMarkdown className="text-[14px] leading-[1.7]">{text}</MessageMarkdown>;

const plugins = [remarkGfm];
const rehype: never[] = [];

const remarkPlugins = [...plugins, htmlAsText];

// Memoised, and with renderers that keep their identity for one text: a new
// renderer type would make React rebuild the answer's whole tree, code
// viewers and diagrams included, every time the thread around it renders.
export const MessageMarkdown = memo(function MessageMarkdown({ children, content, className }: { children?: string; content?: string; className?: string }) {
  const source = children ?? content ?? '';
  const renderers = useMemo(() => components(source), [source]);
  return (
    <div className={`prose-trovik text-[14px] ${className ?? ''}`}>
      <Markdown remarkPlugins={remarkPlugins} rehypePlugins={rehype} components={renderers}>
        {source}
      </Markdown>
    </div>
  );
});
