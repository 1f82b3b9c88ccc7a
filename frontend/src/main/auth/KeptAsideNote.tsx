// A settings file that could not be read is kept aside at start, and the app
// then starts signed out with none of it: the user is told where it went.
import { useEffect, useState } from 'react';
import { configKeptAside, cx } from '../../shortcuts';

export function keptAsideText(path: string): string {
  return `The settings file could not be read, so it was kept as ${path} and Nolari Zuvavez started with new settings.`;
}

export function KeptAsideNote({ className }: { className?: string }) {
  const [path, setPath] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    configKeptAside().then(
      (kept) => alive && setPath(kept),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);
  if (!path) return null;
  return (
    <p data-testid="settings-kept-aside" className={cx('break-words text-[12px] text-warning', className)}>
      {keptAsideText(path)}
    </p>
  );
}
