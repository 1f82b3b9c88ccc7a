// Shapes of the API that framework.js puts on window.__TROVIK__.

export type EventTarget =
  | { kind: 'Any' }
  | { kind: 'AnyLabel'; label: string }
  | { kind: 'Window'; label: string }
  | { kind: 'Webview'; label: string }
  | { kind: 'WebviewWindow'; label: string };

export interface Event<T> {
  event: string;
  id: number;
  payload: T;
}

// A handler may return a promise: a sender that waits on the page (the
// terminals' output) then waits until it settles.
export type EventCallback<T> = (event: Event<T>) => unknown;
export type UnlistenFn = () => Promise<void>;

export interface ListenOptions {
  // A string names a label of any kind.
  target?: string | EventTarget;
}

export type InvokeArgs = Record<string, unknown> | ArrayBuffer | ArrayBufferView;

export interface Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  toJSON(): string;
}

export interface ChannelConstructor {
  new <T = unknown>(onmessage?: (message: T) => void): Channel<T>;
}

export interface Size {
  width: number;
  height: number;
}

export interface Position {
  x: number;
  y: number;
}

export type ResizeDirection =
  | 'East'
  | 'North'
  | 'NorthEast'
  | 'NorthWest'
  | 'South'
  | 'SouthEast'
  | 'SouthWest'
  | 'West';

export interface WindowHandle {
  readonly label: string;
  show(): Promise<void>;
  hide(): Promise<void>;
  setFocus(): Promise<void>;
  minimize(): Promise<void>;
  unminimize(): Promise<void>;
  maximize(): Promise<void>;
  unmaximize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  center(): Promise<void>;
  startDragging(): Promise<void>;
  startResizeDragging(direction: ResizeDirection): Promise<void>;
  setSize(size: Size): Promise<void>;
  setPosition(position: Position): Promise<void>;
  setAlwaysOnTop(onTop: boolean): Promise<void>;
  setTitle(title: string): Promise<void>;
  innerSize(): Promise<Size>;
  outerSize(): Promise<Size>;
  innerPosition(): Promise<Position>;
  outerPosition(): Promise<Position>;
  isVisible(): Promise<boolean>;
  isMaximized(): Promise<boolean>;
  isMinimized(): Promise<boolean>;
  isFocused(): Promise<boolean>;
  title(): Promise<string>;
  scaleFactor(): Promise<number>;
  listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn>;
  once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn>;
}

export interface DragDropPayload {
  type: 'enter' | 'over' | 'drop' | 'leave';
  paths?: string[];
  position?: Position;
}

export interface WebviewHandle {
  readonly label: string;
  setZoom(scale: number): Promise<void>;
  onDragDropEvent(handler: EventCallback<DragDropPayload>): Promise<UnlistenFn>;
}

export interface TrovikApi {
  core: {
    invoke<T>(cmd: string, args?: InvokeArgs, options?: unknown): Promise<T>;
    convertFileSrc(path: string, protocol?: string): string;
    Channel: ChannelConstructor;
  };
  event: {
    listen<T>(event: string, handler: EventCallback<T>, options?: ListenOptions): Promise<UnlistenFn>;
    once<T>(event: string, handler: EventCallback<T>, options?: ListenOptions): Promise<UnlistenFn>;
    emit(event: string, payload?: unknown): Promise<void>;
    emitTo(target: string | EventTarget, event: string, payload?: unknown): Promise<void>;
  };
  window: {
    getCurrentWindow(): WindowHandle;
    Window: {
      getByLabel(label: string): WindowHandle;
      getAll(): WindowHandle[];
    };
  };
  webview: {
    getCurrentWebview(): WebviewHandle;
  };
  app: {
    getVersion(): Promise<string>;
    getName(): Promise<string>;
  };
}

declare global {
  interface Window {
    __TROVIK__?: TrovikApi;
  }
}
