// A part of a window that throws is replaced by its fallback; the rest of the
// window, and the other bots, go on.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PageBoundary, PanelBoundary } from '../../src/shell/ErrorBoundary';
import { RoleBot } from '../../src/ocellaBot';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// Throws while `failures.left` is above zero, then renders.
function Flaky({ failures }: { failures: { left: number } }) {
  if (failures.left > 0) {
    failures.left--;
    throw new Error('broken part');
  }
  return <p>part works</p>;
}

const quietConsole = () => vi.spyOn(console, 'error').mockImplementation(() => {});

describe('error boundaries', () => {
  it.each([
    ['a window', PageBoundary, 'Something went wrong in this window.', 'Reload'],
    ['a panel', (p: { children: React.ReactNode }) => <PanelBoundary name="dock">{p.children}</PanelBoundary>, 'This panel stopped working.', 'Reload this panel'],
  ])('%s that throws shows its fallback and leaves its neighbours standing', (_what, Boundary, text, button) => {
    const logged = quietConsole();
    render(
      <div>
        <Boundary>
          <Flaky failures={{ left: 99 }} />
        </Boundary>
        <p>neighbour</p>
      </div>,
    );
    expect(screen.getByRole('alert').textContent).toContain(text);
    expect(screen.getByRole('button', { name: button })).toBeTruthy();
    expect(screen.getByText('neighbour')).toBeTruthy();
    expect(logged.mock.calls.some((c) => String(c[0]).includes('stopped working'))).toBe(true);
  });

  it('"Reload this panel" mounts the panel afresh', () => {
    quietConsole();
    // React renders a failing component twice before it gives up.
    const failures = { left: 2 };
    render(
      <PanelBoundary name="agents view">
        <Flaky failures={failures} />
      </PanelBoundary>,
    );
    expect(screen.queryByText('part works')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Reload this panel' }));
    expect(screen.getByText('part works')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a bot whose canvas throws leaves no bot and keeps the view around it', () => {
    quietConsole();
    // Drawn at once, in its still pose, so the canvas is used during mounting.
    vi.stubGlobal('matchMedia', (q: string) => ({ matches: q.includes('reduced-motion'), media: q, addEventListener() {}, removeEventListener() {} }));
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => {
      throw new Error('canvas lost');
    });
    render(
      <PageBoundary>
        <RoleBot kind="nolari" size={40} />
        <p>the view</p>
      </PageBoundary>,
    );
    expect(screen.getByText('the view')).toBeTruthy();
    expect(document.querySelector('canvas')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
