// jsdom has no layout: observers that only report sizes are stubbed.
if (!('ResizeObserver' in globalThis)) {
  class ResizeObserver {
    observe() {}
    unobserve() {}
    disconnect() {}
  }
  (globalThis as unknown as { ResizeObserver: typeof ResizeObserver }).ResizeObserver = ResizeObserver;
}

// jsdom has no text layout; the code viewer measures ranges after drawing.
if (typeof Range !== 'undefined' && !Range.prototype.getClientRects) {
  const empty = { length: 0, item: () => null, [Symbol.iterator]: function* () {} } as unknown as DOMRectList;
  Range.prototype.getClientRects = () => empty;
  Range.prototype.getBoundingClientRect = () => new DOMRect(0, 0, 0, 0);
}

// The test runs share the machine with the native and end-to-end suites: give
// asynchronous queries time beyond the one-second default before they fail.
import { configure } from '@testing-library/react';
configure({ asyncUtilTimeout: 5000 });

// jsdom has no canvas: answer as a page whose canvas is blocked, without
// jsdom's "not implemented" notice for every bot drawn.
if (typeof HTMLCanvasElement !== 'undefined') {
  HTMLCanvasElement.prototype.getContext = (() => null) as unknown as HTMLCanvasElement['getContext'];
}

// Drafts live for the page's lifetime; each test is a page of its own.
import { afterEach } from 'vitest';
import { clearDrafts } from '../src/shell/drafts';
afterEach(() => clearDrafts());
