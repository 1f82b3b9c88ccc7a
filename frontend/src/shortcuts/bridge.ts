// The framework's call and event functions as the pages use them, and the
// layer's small helpers.
import { getCurrentWindow, listen, type UnlistenFn, type WindowHandle } from '../platform';

export {
  Channel,
  convertFileSrc,
  emit,
  emitTo,
  getCurrentWebview,
  getCurrentWindow,
  getVersion,
  invoke,
  listen,
  once,
} from '../platform';
export type { UnlistenFn } from '../platform';

export const COPILOT_WINDOW = 'copilot';

// Hands the handler only the payload, and gives back what it returns;
// resolves to the unsubscribe function.
export function subscribe<T>(event: string, handler: (payload: T) => void | Promise<void>): Promise<UnlistenFn> {
  return listen<T>(event, (message) => handler(message.payload));
}

export function withTimeout<T>(promise: Promise<T>, ms: number, message = 'Request timed out.'): Promise<T> {
  // The timer is left to run: its late rejection has nothing left to settle.
  const timer = new Promise<never>((_, reject) => setTimeout(() => reject(new Error(message)), ms));
  return Promise.race([promise, timer]);
}

export function newId(): string {
  return crypto.randomUUID();
}

export { convertFileSrc as fileSrcUrl } from '../platform';

// The handle of this page's window. Looked up per call, so a page module that
// loads before the framework object (as in tests) still gets the real one.
export const currentWindow: WindowHandle = new Proxy({} as WindowHandle, {
  get(_target, prop) {
    const handle = getCurrentWindow() as unknown as Record<PropertyKey, unknown>;
    const value = handle[prop];
    return typeof value === 'function' ? (value as (...a: unknown[]) => unknown).bind(handle) : value;
  },
});
