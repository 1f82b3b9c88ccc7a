// How an attachment is named and drawn in chips, in the composer and the thread.
import { FileText, MessageSquare, SquareTerminal } from 'lucide-react';
import type { ComposerAttachment } from './types';

export function attachmentLabel(a: ComposerAttachment): string {
  switch (a.kind) {
    case 'image':
    case 'file':
      return a.name;
    case 'snippet':
      return 'Terminal output';
    case 'conversation':
      return a.title;
  }
}

export function AttachmentIcon({ a, size = 13 }: { a: ComposerAttachment; size?: number }) {
  const Icon = a.kind === 'snippet' ? SquareTerminal : a.kind === 'conversation' ? MessageSquare : FileText;
  return <Icon size={size} aria-hidden className="shrink-0" />;
}

