// A Word document as the native converter's escaped html.
import { docReadDocx } from '../../shortcuts';
import { friendlyReadError } from '../shared/format';
import { useKeyedLoader, useStatusReport, type StatusSink } from '../shared/hooks';
import { CantPreview, InfoBanner, Skeleton } from '../shared/pieces';

export function WordPreview({ path, onStatus }: { path: string; onStatus: StatusSink }) {
  const { data, error, loading } = useKeyedLoader(path, (p) => docReadDocx(p));
  useStatusReport(onStatus, data ? [`${data.words.toLocaleString()} words`, 'Read-only'] : null);
  if (loading) return <Skeleton />;
  if (error || !data) return <CantPreview path={path} title="Can't preview this document" detail={friendlyReadError(error ?? '')} />;
  if (!data.html.trim()) return <CantPreview path={path} title="Nothing to show" detail="This document has no readable text." />;
  return (
    <div className="flex h-full flex-col">
      {data.truncated && <InfoBanner>Long document - showing the beginning. Open it in Word for the rest.</InfoBanner>}
      <div className="min-h-0 flex-1 overflow-auto bg-tertiary p-6">
        {/* The html is built and escaped by the native reader; the page's policy runs no script in it. */}
        <article className="dock-doc mx-auto max-w-[780px] rounded bg-primary p-10 text-[14px] leading-[1.75] shadow-lg" data-testid="word-preview" dangerouslySetInnerHTML={{ __html: data.html }} />
      </div>
    </div>
  );
}
