// The native command table against the page's wrappers: every declared
// command has a wrapper, except the few no page calls and those only the
// static pages call.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const FRONTEND = join(dirname(fileURLToPath(import.meta.url)), '../..');
const SHORTCUTS = join(FRONTEND, 'src/shortcuts');
const source = (file: string) => readFileSync(join(SHORTCUTS, file), 'utf8');
const sourcesUnder = (dir: string, ext: RegExp) =>
  readdirSync(join(FRONTEND, dir), { recursive: true, encoding: 'utf8' })
    .filter((file) => ext.test(file) && !file.endsWith('contract.ts'))
    .map((file) => readFileSync(join(FRONTEND, dir, file), 'utf8'));
const namedIn = (texts: string[], name: string) => texts.some((text) => text.includes(`'${name}'`));

// Declared commands no page calls.
const NEVER_CALLED = [
  'ask_at_cursor',
  'bridge_status',
  'capture_at_cursor',
  'capture_region',
  'capture_screen',
  'fs_parent_dir',
  'get_backend_url',
  'get_cursor_position',
  'get_history_stats',
  'project_notes_read',
  'session_save',
  'set_ai_active',
  'set_backend_url',
  'test_backend',
];
// Called only from the static pages, whose calls tsconfig.static.json checks
// against the same declarations.
const STATIC_PAGES_ONLY = [
  'ask_about_hover',
  'collapse_overlay',
  'copy_text',
  'expand_overlay',
  'hide_overlay',
  'meeting_context_append',
  'open_in_main',
  'overlay_pill_size',
  'project_notes_append',
  'resolve_mention',
];
const UNWRAPPED = [...NEVER_CALLED, ...STATIC_PAGES_ONLY];

// Answers the native side passes on from the backend as they came.
const PASSED_THROUGH = ['get_history_stats', 'memory_api', 'session_get', 'writing_api'];

function declaredCommands(): string[] {
  const text = source('contract.ts');
  const block = text.slice(text.indexOf('export interface CommandArgs {'), text.indexOf('export interface CommandResults'));
  return [...block.matchAll(/^ {2}(\w+): /gm)].map((m) => m[1]);
}

function declaredResults(): Map<string, string> {
  const text = source('contract.ts');
  const block = text.slice(text.indexOf('export interface CommandResults {'));
  return new Map([...block.matchAll(/^ {2}(\w+): (.*);$/gm)].map((m) => [m[1], m[2]]));
}

const wrappedCommands = () => new Set([...source('commands.ts').matchAll(/command\('(\w+)'\)/g)].map((m) => m[1]));

describe('the bindings against the native command declarations', () => {
  it('wrap every declared command but the unwrapped ones', () => {
    const declared = declaredCommands();
    expect(declared.length).toBeGreaterThan(UNWRAPPED.length);
    const wrapped = wrappedCommands();
    expect(declared.filter((c) => !wrapped.has(c) && !UNWRAPPED.includes(c))).toEqual([]);
    expect([...wrapped].filter((c) => !declared.includes(c))).toEqual([]);
  });

  it('list as unwrapped only declared commands that have no wrapper', () => {
    const declared = declaredCommands();
    const wrapped = wrappedCommands();
    expect(UNWRAPPED.filter((c) => !declared.includes(c) || wrapped.has(c))).toEqual([]);
  });

  it('list a name as called only from the static pages, or never called, only where that holds', () => {
    const staticPages = sourcesUnder('static', /\.js$/);
    const bundled = sourcesUnder('src', /\.tsx?$/);
    expect(STATIC_PAGES_ONLY.filter((c) => !namedIn(staticPages, c) || namedIn(bundled, c))).toEqual([]);
    expect(NEVER_CALLED.filter((c) => namedIn(staticPages, c) || namedIn(bundled, c))).toEqual([]);
  });

  it('declare a result shape for every command whose answer is not passed through', () => {
    const results = declaredResults();
    expect(results.size).toBe(declaredCommands().length);
    const open = [...results].filter(([, type]) => /\bunknown\b/.test(type)).map(([name]) => name);
    expect(open).toEqual(PASSED_THROUGH);
  });
});
