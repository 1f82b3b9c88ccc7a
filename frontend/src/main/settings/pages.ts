// The settings pages, their search and their grouping in the list.
import { Brain, Cable, Cpu, Info, Keyboard, Palette, Plug, Settings2, ShieldCheck, Sparkles, Waypoints } from 'lucide-react';
import type { ComponentType } from 'react';
import { readText, writeText } from '../../shortcuts';

export type SettingsPageId =
  | 'general'
  | 'appearance'
  | 'shortcuts'
  | 'models'
  | 'agent'
  | 'memory'
  | 'skills'
  | 'mcp'
  | 'browser'
  | 'api'
  | 'about';

export interface SettingsPage {
  id: SettingsPageId;
  label: string;
  icon: ComponentType<{ size?: number; className?: string }>;
  group: string;
  blurb: string;
  keywords: string;
}

export const settingsPages: SettingsPage[] = [
  {
    id: 'general',
    label: 'General',
    icon: Settings2,
    group: '',
    blurb: 'Your account and how Nolari Zuvavez runs on this computer.',
    keywords: 'account sign out taskbar tray start background launch screen share hide stealth working banner usage statistics privacy',
  },
  {
    id: 'appearance',
    label: 'Appearance',
    icon: Palette,
    group: '',
    blurb: 'Theme, glass and colour for this window, Nolari Ocella and the Navari bar.',
    keywords:
      'theme dark light system opacity transparent transparency glass blur clear solid accent colour color size zoom font ocella navari bar shine bot mascot avatar mood hat glasses character navari tessor helper fur light shading speed',
  },
  {
    id: 'shortcuts',
    label: 'Keyboard shortcuts',
    icon: Keyboard,
    group: '',
    blurb: 'The keys for this computer, and whether each one is free to use.',
    keywords: 'keyboard shortcuts hotkeys keys ctrl cmd command option mac windows linux',
  },
  {
    id: 'models',
    label: 'My AI model',
    icon: Cpu,
    group: 'AI',
    blurb: 'Run your own model on a free Kaggle GPU and pick which model answers.',
    keywords: 'model kaggle gpu gemini my ai own uncensored token hugging face temperature context',
  },
  {
    id: 'agent',
    label: 'Agent & safety',
    icon: ShieldCheck,
    group: 'AI',
    blurb: 'What the agent may do without asking, and the work it runs in the background.',
    keywords: 'agent safety guard approve read only deny allow hooks unrestricted commands background jobs',
  },
  {
    id: 'memory',
    label: 'Memory',
    icon: Brain,
    group: 'AI',
    blurb: 'What Nolari has learned about your projects, and how to forget it.',
    keywords: 'memory remember forget learned commands',
  },
  {
    id: 'skills',
    label: 'Skills',
    icon: Sparkles,
    group: 'AI',
    blurb: 'Step-by-step playbooks the agent can follow, including your own.',
    keywords: 'skills playbooks instructions',
  },
  {
    id: 'mcp',
    label: 'Tools & MCP',
    icon: Plug,
    group: 'AI',
    blurb: 'Connect other apps to the agent through MCP servers.',
    keywords: 'mcp servers tools integrations npx uvx json github filesystem',
  },
  {
    id: 'browser',
    label: 'Browser link',
    icon: Waypoints,
    group: 'Connections',
    blurb: 'Pair Nolari Tessor so the browser agent and Nolari Zuvavez can hand each other tasks.',
    keywords: 'browser extension nolari tessor pair pairing code link chrome',
  },
  {
    id: 'api',
    label: 'Agent API',
    icon: Cable,
    group: 'Connections',
    blurb: 'Let Claude Code, Cursor and other agents use your browser through Nolari.',
    keywords: 'agent api claude code cursor codex mcp token local server',
  },
  {
    id: 'about',
    label: 'About & updates',
    icon: Info,
    group: '',
    blurb: 'Version, updates, and quitting Nolari Zuvavez.',
    keywords: 'about version update updates release quit exit',
  },
];

export const SETTINGS_PAGE_KEY = 'trovik-settings-page';

export function isPageId(value: unknown): value is SettingsPageId {
  return settingsPages.some((p) => p.id === value);
}

export function storedPage(): SettingsPageId {
  const value = readText(SETTINGS_PAGE_KEY);
  return isPageId(value) ? value : 'general';
}

export function rememberPage(id: SettingsPageId): void {
  writeText(SETTINGS_PAGE_KEY, id);
}

export function searchPages(query: string, pages: SettingsPage[] = settingsPages): SettingsPage[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return pages;
  return pages.filter((p) => {
    const text = [p.label, p.blurb, p.keywords].join(' ').toLowerCase();
    return words.every((w) => text.includes(w));
  });
}

export interface PageGroup {
  group: string;
  pages: SettingsPage[];
}

// The ungrouped pages first, then each group in order of first appearance.
export function groupPages(pages: SettingsPage[]): PageGroup[] {
  const order: string[] = [];
  for (const p of pages) if (!order.includes(p.group)) order.push(p.group);
  order.sort((a, b) => (a === '' ? -1 : b === '' ? 1 : 0));
  return order.map((group) => ({ group, pages: pages.filter((p) => p.group === group) }));
}

export function pageById(id: SettingsPageId): SettingsPage {
  return settingsPages.find((p) => p.id === id) ?? settingsPages[0];
}
