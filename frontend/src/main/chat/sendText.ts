// What a send puts into the text it hands to the native side, and the texts
// the thread shows for failures.
import { fsExtractText, fsReadDataUrl, getConversationMessages } from '../../shortcuts';
import { errorText } from '../../ui/errorText';
import type { ComposerAttachment } from './types';

const FRIENDLY: [string[], string][] = [
  [['not signed in'], "You're not signed in. Open Settings to sign in first."],
  [["can't reach", 'network', 'timed out', 'connect'], "Can't reach Nolari Vantor. Check your internet connection and try again."],
  [['empty response'], "The model didn't respond after several tries - it may be under heavy load. Try again in a moment."],
  [['step limit'], 'That task took more steps than I could finish in one go - try breaking it into smaller steps.'],
  [['daily message limit', 'daily limit'], "You've hit today's free message limit. It resets daily - try again tomorrow."],
  [
    ['referer', 'permission_denied', 'rejected every configured api key', 'api key not valid'],
    "The backend's Gemini API key is misconfigured (not something you can fix here) - let the app owner know it needs a working key.",
  ],
  [
    ['exceeded your current quota', 'check your plan and billing', 'quota_exceeded', 'resource_exhausted'],
    "The Gemini API quota/billing limit has been reached - this won't resolve by retrying. Check the plan/billing for the API key in use, or switch to a different key in Settings.",
  ],
  [['429', 'rate limit'], 'Too many requests right now - wait a few seconds and try again.'],
];

export function friendlyChatError(e: unknown): string {
  const text = errorText(e);
  const lower = text.toLowerCase();
  for (const [needles, shown] of FRIENDLY) if (needles.some((n) => lower.includes(n))) return shown;
  return text;
}

export function titleOf(text: string): string {
  const t = text.replace(/\s+/g, ' ').trim();
  if (!t) return 'New chat';
  return t.length > 60 ? `${t.slice(0, 59)}…` : t;
}

export function wantsWebSearch(task: string): boolean {
  const lower = task.toLowerCase();
  return lower.startsWith('search') || ['latest', 'current', 'today', 'news'].some((w) => lower.includes(w));
}

export function isLiveTask(task: string): boolean {
  return /^\s*\/live\b/i.test(task);
}

export function projectPrefix(path: string): string {
  return `[Project folder: ${path} - work inside this folder and use absolute paths under it for files and shell commands.]\n\n`;
}

const fence = (text: string) => '```\n' + text + '\n```';
const IMAGE_FILE = /\.(png|jpe?g|webp)$/i;
const DOC_LIMIT = 20_000;
const SNIPPET_LIMIT = 40_000;

export interface AttachmentContext {
  context: string;
  image: string | null;
}

export async function buildAttachmentContext(attachments: ComposerAttachment[]): Promise<AttachmentContext> {
  const entries: string[] = [];
  let image: string | null = null;
  for (const a of attachments) {
    switch (a.kind) {
      case 'image':
        if (image === null) image = a.dataUrl;
        break;
      case 'file':
        if (IMAGE_FILE.test(a.path)) {
          if (image !== null) {
            entries.push(`[Attached image: ${a.path} - not sent, only one image fits in a message]`);
            break;
          }
          try {
            image = String(await fsReadDataUrl(a.path));
            entries.push(`[Attached image: ${a.path}]`);
          } catch (e) {
            entries.push(`[Attached image: ${a.path} - could not read it: ${errorText(e)}]`);
          }
        } else {
          try {
            let text = String((await fsExtractText(a.path)) ?? '');
            if (text.length > DOC_LIMIT) text = `${text.slice(0, DOC_LIMIT)}\n… (truncated)`;
            entries.push(`[Attached file: ${a.path}]\n${fence(text)}`);
          } catch (e) {
            entries.push(
              `[Attached: ${a.path} - no text preview (${errorText(e)}). Use list_directory / read_file / open_app on this path if you need its contents.]`,
            );
          }
        }
        break;
      case 'snippet': {
        const text = a.text.length > SNIPPET_LIMIT ? `… (earlier output trimmed)\n${a.text.slice(-SNIPPET_LIMIT)}` : a.text;
        entries.push(`[${a.title}]\n${fence(text)}`);
        break;
      }
      case 'conversation':
        try {
          const msgs = await getConversationMessages(a.conversationId, 10);
          const lines = (Array.isArray(msgs) ? msgs : []).map((m) => `${m.role}: ${String(m.content ?? '').slice(0, 400)}`);
          entries.push(`[Attached conversation "${a.title}"]\n${lines.join('\n')}`);
        } catch (e) {
          entries.push(`[Attached conversation "${a.title}" - could not load it: ${errorText(e)}]`);
        }
        break;
    }
  }
  return { context: entries.join('\n\n'), image };
}

const CONTEXT_LINE = /^\s*(\[[A-Z][A-Z0-9 _-]*\]|Application:|Window:|Cursor position:|Hovered element:|URL:|Page:|Selected text)/;

// The native side stores the whole prompt; the thread shows what was typed.
export function cleanStoredUserMessage(stored: string): string {
  let text = stored.replace(/^\s*\[Project folder:[^\]]*\]\s*/, '');
  const task = text.lastIndexOf('[TASK]');
  if (task >= 0) text = text.slice(task + '[TASK]'.length);
  const asks = text.toLowerCase().lastIndexOf('asks:');
  if (asks >= 0) text = text.slice(asks + 'asks:'.length);
  else if (text.includes('[ZUVAVEZ HOVER CONTEXT]')) text = 'What is this?';
  text = text
    .split('\n')
    .filter((line) => !CONTEXT_LINE.test(line))
    .join('\n')
    .trim();
  return text || stored;
}
