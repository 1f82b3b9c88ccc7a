// Typed calls of the framework's plugins (updater, process, opener, dialog),
// named and shaped as the native plugins take them.
import { Channel, invoke } from './index';

// ---- updater ----------------------------------------------------------------

export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string;
  rawJson: unknown;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown };

export interface UpdaterRequestOptions {
  // Milliseconds.
  timeout?: number;
  headers?: Record<string, string>;
}

export interface CheckOptions extends UpdaterRequestOptions {
  target?: string;
  allowDowngrades?: boolean;
}

function progressChannel(onEvent?: (event: DownloadEvent) => void): Channel<DownloadEvent> {
  const channel = new Channel<DownloadEvent>();
  if (onEvent) channel.onmessage = onEvent;
  return channel;
}

export function updaterCheck(options: CheckOptions = {}): Promise<UpdateMetadata | null> {
  return invoke<UpdateMetadata | null>('plugin:updater|check', { ...options });
}

export function updaterDownload(
  rid: number,
  onEvent?: (event: DownloadEvent) => void,
  options: UpdaterRequestOptions = {},
): Promise<void> {
  return invoke<void>('plugin:updater|download', { ...options, rid, onEvent: progressChannel(onEvent) });
}

export function updaterInstall(rid: number): Promise<void> {
  return invoke<void>('plugin:updater|install', { rid });
}

export function updaterDownloadAndInstall(
  rid: number,
  onEvent?: (event: DownloadEvent) => void,
  options: UpdaterRequestOptions = {},
): Promise<void> {
  return invoke<void>('plugin:updater|download_and_install', { ...options, rid, onEvent: progressChannel(onEvent) });
}

// Drops a checked update on the native side.
export function closeResource(rid: number): Promise<void> {
  return invoke<void>('plugin:resources|close', { rid });
}

// The result of a check, with the means to install it.
export class Update {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string;
  readonly rawJson: unknown;

  constructor(meta: UpdateMetadata) {
    this.rid = meta.rid;
    this.currentVersion = meta.currentVersion;
    this.version = meta.version;
    this.date = meta.date;
    this.body = meta.body;
    this.rawJson = meta.rawJson;
  }

  download(onEvent?: (event: DownloadEvent) => void, options?: UpdaterRequestOptions): Promise<void> {
    return updaterDownload(this.rid, onEvent, options);
  }

  install(): Promise<void> {
    return updaterInstall(this.rid);
  }

  downloadAndInstall(onEvent?: (event: DownloadEvent) => void, options?: UpdaterRequestOptions): Promise<void> {
    return updaterDownloadAndInstall(this.rid, onEvent, options);
  }

  close(): Promise<void> {
    return closeResource(this.rid);
  }
}

export async function check(options: CheckOptions = {}): Promise<Update | null> {
  const meta = await updaterCheck(options);
  return meta ? new Update(meta) : null;
}

// ---- process ----------------------------------------------------------------

export function relaunch(): Promise<void> {
  return invoke<void>('plugin:process|restart');
}

// ---- opener -----------------------------------------------------------------

export function openUrl(url: string, openWith?: string): Promise<void> {
  return invoke<void>('plugin:opener|open_url', openWith === undefined ? { url } : { url, with: openWith });
}

// ---- dialog -----------------------------------------------------------------

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  directory?: boolean;
  multiple?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

// A path, a list of paths (multiple), or null when cancelled.
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', { options });
}

export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { options });
}
