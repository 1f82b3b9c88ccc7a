// The native API for bundled code: a thin layer over window.__TROVIK__, read
// on each call because the native side injects it independently of the bundle.
import type {
  Channel as ChannelInstance,
  ChannelConstructor,
  EventCallback,
  EventTarget,
  InvokeArgs,
  ListenOptions,
  TrovikApi,
  UnlistenFn,
  WebviewHandle,
  WindowHandle,
} from './types';

export type * from './types';

// Functions that return a promise reject rather than throw when it is missing.
function api(): TrovikApi {
  const trovik = window.__TROVIK__;
  if (!trovik) throw new Error('window.__TROVIK__ is missing: the page is not running in the app');
  return trovik;
}

export async function invoke<T>(cmd: string, args: InvokeArgs = {}, options?: unknown): Promise<T> {
  return api().core.invoke<T>(cmd, args, options);
}

export function convertFileSrc(path: string, protocol?: string): string {
  return api().core.convertFileSrc(path, protocol);
}

export { convertFileSrc as fileSrcUrl };

export type Channel<T = unknown> = ChannelInstance<T>;

// `new Channel(h)` builds the injected class's instance, so it serialises as the native side expects.
export const Channel = function Channel(onmessage?: (message: unknown) => void) {
  return new (api().core.Channel)(onmessage);
} as unknown as ChannelConstructor;

export async function listen<T>(event: string, handler: EventCallback<T>, options?: ListenOptions): Promise<UnlistenFn> {
  return api().event.listen(event, handler, options);
}

export async function once<T>(event: string, handler: EventCallback<T>, options?: ListenOptions): Promise<UnlistenFn> {
  return api().event.once(event, handler, options);
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  return api().event.emit(event, payload);
}

export async function emitTo(target: string | EventTarget, event: string, payload?: unknown): Promise<void> {
  return api().event.emitTo(target, event, payload);
}

export function getCurrentWindow(): WindowHandle {
  return api().window.getCurrentWindow();
}

export const Window = {
  getByLabel: (label: string): WindowHandle => api().window.Window.getByLabel(label),
  getAll: (): WindowHandle[] => api().window.Window.getAll(),
};

export function getCurrentWebview(): WebviewHandle {
  return api().webview.getCurrentWebview();
}

export async function getVersion(): Promise<string> {
  return api().app.getVersion();
}

export async function getName(): Promise<string> {
  return api().app.getName();
}
