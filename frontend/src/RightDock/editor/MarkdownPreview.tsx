// A Markdown file's preview: each section a memoised preview of its own, so an
// edit rebuilds only its section, and the engine skips the sections out of view
// on every frame. Memoised on the text, so a key beside it renders none of it.
import { memo, useEffect, useMemo, useRef } from 'react';
import { MessageMarkdown } from '../../ui/markdown/MessageMarkdown';
import { CodeViewersWhenSeen } from '../../ui/markdown/CodeBlock';
import { markdownSections, sectionKeys } from './markdownSections';

export const MarkdownPreview = memo(function MarkdownPreview({ text }: { text: string }) {
  // The keys last drawn, so an edited section is updated where it stands.
  const drawn = useRef<[string, string][]>([]);
  const sections = useMemo(() => sectionKeys(markdownSections(text), drawn.current), [text]);
  useEffect(() => {
    drawn.current = sections;
  }, [sections]);
  return (
    // Laid out alone: beside the editor, every key would lay it out again.
    <div className="h-full overflow-auto px-6 py-5 [contain:strict]" data-testid="markdown-preview">
      <article className="mx-auto max-w-[760px] text-[14px] leading-[1.75]">
        {text.trim() ? (
          <CodeViewersWhenSeen.Provider value>
            {sections.map(([key, section]) => (
              <div key={key} className="[contain-intrinsic-size:auto_240px] [content-visibility:auto]">
                <MessageMarkdown content={section} />
              </div>
            ))}
          </CodeViewersWhenSeen.Provider>
        ) : (
          <p className="text-muted">This file is empty.</p>
        )}
      </article>
    </div>
  );
});
