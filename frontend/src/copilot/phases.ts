// What the bar says while an answer has no text yet.
export const PHASE_MS = 1400;
export const SCREEN_PHASES = ['Capturing your screen', "Reading what's on it", 'Working it out', 'Writing'];
export const TALK_PHASES = ['Catching the last words', 'Reading the room', 'Thinking', 'Writing'];

export function phaseText(action: string, elapsedMs: number): string {
  const phases = action === 'screen' ? SCREEN_PHASES : TALK_PHASES;
  const phase = phases[Math.min(Math.floor(elapsedMs / PHASE_MS), phases.length - 1)];
  return elapsedMs > 2500 ? `${phase}… ${Math.floor(elapsedMs / 1000)}s` : `${phase}…`;
}

// Bar card titles: "summary" reads "Recap" here.
export function barCardTitle(action: string, label: string): string {
  return action === 'summary' ? 'Recap' : label;
}

export function withPageContext(question: string, page: { url: string; title: string; text: string; selection: string }): string {
  const head = `[Page from the browser: ${page.title || 'untitled'} (${page.url})]\n`;
  const selection = page.selection ? `Selected text:\n${page.selection}\n\n` : '';
  return `${head}${selection}${page.text}\n\nQuestion: ${question}`;
}
