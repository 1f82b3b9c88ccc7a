// The floor for drawing a conversation: react-markdown with remark-gfm and
// the app's own code card, in a plain scrolling column, nothing else.
import { createRoot } from 'react-dom/client';
import ReactMarkdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { CodeBlock } from '../../frontend/src/ui/markdown/CodeBlock';
import './bare.css';

interface Stored {
  id: string;
  role: string;
  content: string;
}

function Message({ m }: { m: Stored }) {
  if (m.role !== 'assistant') return <div className="self-end rounded-2xl bg-user-bubble px-3.5 py-2 text-[14px]">{m.content}</div>;
  return (
    <div className="text-[14px]">
      <ReactMarkdown
        remarkPlugins={[remarkGfm]}
        components={{
          code({ className, children }) {
            const lang = /language-(\S+)/.exec(className ?? '')?.[1];
            const text = String(children).replace(/\n$/, '');
            return lang || text.includes('\n') ? <CodeBlock code={text} language={lang ?? ''} /> : <code>{text}</code>;
          },
          pre: ({ children }) => <>{children}</>,
        }}
      >
        {m.content}
      </ReactMarkdown>
    </div>
  );
}

const root = createRoot(document.getElementById('root')!);

// Called by the bench: fetches the stored messages and draws them.
(window as unknown as { __drawConversation: (url: string) => Promise<void> }).__drawConversation = async (url) => {
  const messages: Stored[] = await (await fetch(url)).json();
  root.render(
    <div data-testid="thread" className="h-screen overflow-y-auto px-4 py-6">
      <div className="mx-auto flex max-w-[760px] flex-col gap-6">
        {messages.map((m) => (
          <Message key={m.id} m={m} />
        ))}
      </div>
    </div>,
  );
};
