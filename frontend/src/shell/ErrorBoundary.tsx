// Keeps a throw in one part of a window from unmounting the rest of it.
import { Component, Fragment, type ErrorInfo, type ReactNode } from 'react';

interface ErrorBoundaryProps {
  // What stands in for the part that threw; `retry` mounts it afresh.
  fallback: (retry: () => void) => ReactNode;
  // Names the part in the log.
  name: string;
  children?: ReactNode;
}

interface ErrorBoundaryState {
  failed: boolean;
  attempt: number;
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { failed: false, attempt: 0 };

  static getDerivedStateFromError(): Partial<ErrorBoundaryState> {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error(`${this.props.name} stopped working:`, error, info.componentStack);
  }

  private retry = () => this.setState((s) => ({ failed: false, attempt: s.attempt + 1 }));

  render() {
    if (this.state.failed) return this.props.fallback(this.retry);
    // A new key remounts the part, so it starts from a clean state.
    return <Fragment key={this.state.attempt}>{this.props.children}</Fragment>;
  }
}

function FailedPart({ text, action, onAction, name }: { text: string; action: string; onAction: () => void; name: string }) {
  return (
    <div role="alert" data-failed-part={name} className="flex h-full w-full flex-col items-center justify-center gap-3 p-6 text-center text-sm text-primary">
      <p>{text}</p>
      <button type="button" className="rounded-md border border-default px-3 py-1.5 hover:bg-hover" onClick={onAction}>
        {action}
      </button>
    </div>
  );
}

// A whole window's interface: the user can only reload the page.
export function PageBoundary({ children }: { children: ReactNode }) {
  return (
    <ErrorBoundary
      name="window"
      fallback={() => (
        <FailedPart name="window" text="Something went wrong in this window." action="Reload" onAction={() => window.location.reload()} />
      )}
    >
      {children}
    </ErrorBoundary>
  );
}

// One panel of a window; the rest of the window goes on.
export function PanelBoundary({ name, children }: { name: string; children: ReactNode }) {
  return (
    <ErrorBoundary
      name={name}
      fallback={(retry) => <FailedPart name={name} text="This panel stopped working." action="Reload this panel" onAction={retry} />}
    >
      {children}
    </ErrorBoundary>
  );
}
