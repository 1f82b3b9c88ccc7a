import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import '../shortcuts/styles.css';
import { startPulseClock } from './pulse';
import { PageBoundary } from './ErrorBoundary';

// Renders a window's interface into the page's #root.
export function mount(app: ReactNode): void {
  const root = document.getElementById('root');
  if (!root) throw new Error('page has no #root element');
  startPulseClock();
  createRoot(root).render(
    <StrictMode>
      <PageBoundary>{app}</PageBoundary>
    </StrictMode>,
  );
}
