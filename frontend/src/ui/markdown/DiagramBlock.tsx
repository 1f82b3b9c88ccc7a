// A Mermaid diagram with its source a click away; the source alone when it cannot be drawn.
import { useEffect, useState } from 'react';
import { encodeText, saveFileAs } from '../files/fileRecord';
import { useTheme } from '../theme';
import { copyText, useCopied } from '../copied';
import { afterCodeViewers, CodeBlock } from './CodeBlock';
import { renderDiagram } from './diagram';

export function DiagramBlock({ code }: { code: string }) {
  const { theme } = useTheme();
  const [svg, setSvg] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const [showSource, setShowSource] = useState(false);
  const [copied, markCopied] = useCopied();

  useEffect(() => {
    let alive = true;
    setFailed(false);
    // The diagram library loads only once the text and code viewers are up.
    const unqueue = afterCodeViewers(() =>
      renderDiagram(code, theme).then(
        (s) => alive && setSvg(s),
        () => alive && setFailed(true),
      ),
    );
    return () => {
      alive = false;
      unqueue();
    };
  }, [code, theme]);

  if (failed)
    return (
      <div>
        <CodeBlock code={code} language="mermaid" />
        <p className="text-[12px] text-muted">Diagram couldn't be drawn - showing the source.</p>
      </div>
    );

  const btn = 'rounded px-1.5 py-0.5 text-[11px] text-secondary hover:bg-hover disabled:opacity-40';
  return (
    <div className="my-2 overflow-hidden rounded-lg border border-default bg-secondary">
      <div className="flex items-center gap-1 border-b border-default px-3 py-1">
        <span className="font-mono text-[10px] uppercase text-muted">diagram</span>
        <span className="flex-1" />
        <button type="button" className={btn} title={showSource ? 'Show the diagram' : 'Show the Mermaid source'} onClick={() => setShowSource(!showSource)}>
          {showSource ? 'Diagram' : 'Source'}
        </button>
        <button type="button" className={btn} title="Copy the Mermaid source" onClick={() => copyText(code).then(markCopied, markCopied)}>
          {copied ? 'Copied' : 'Copy'}
        </button>
        <button type="button" className={btn} title="Download as SVG" disabled={!svg} onClick={() => svg && void saveFileAs({ name: 'diagram.svg', mime: 'image/svg+xml', b64: encodeText(svg), truncated: false }).catch(() => {})}>
          SVG
        </button>
      </div>
      {showSource ? (
        <pre className="m-0 overflow-x-auto px-3 py-2 font-mono text-[12px]">{code}</pre>
      ) : svg ? (
        // The library's strict mode sanitises the markup it returns.
        <div className="flex justify-center p-3 [&_svg]:h-auto [&_svg]:max-w-full" dangerouslySetInnerHTML={{ __html: svg }} />
      ) : (
        <div className="flex h-24 items-center justify-center text-[12px] text-muted">Drawing diagram…</div>
      )}
    </div>
  );
}
