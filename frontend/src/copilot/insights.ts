// Reading the model's live insight: a topic, a next step and bullet points.

export interface ParsedInsight {
  topic: string;
  next: string;
  points: string[];
}

const LABELLED = /^(?:\*\*)?(topic|next)(?::\*\*|\*\*:|:)\s*(.*?)(?:\*\*)?$/i;
const BULLET = /^[-*•]\s*/;

const clean = (text: string) => text.replace(/\*\*/g, '').trim();

export function parseInsight(text: string): ParsedInsight {
  const out: ParsedInsight = { topic: '', next: '', points: [] };
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (!line) continue;
    const labelled = LABELLED.exec(line);
    if (labelled) {
      out[labelled[1].toLowerCase() as 'topic' | 'next'] = clean(labelled[2]);
    } else if (BULLET.test(line)) {
      const point = clean(line.replace(BULLET, ''));
      if (point) out.points.push(point);
    }
  }
  return out;
}

export const MAX_POINTS = 24;

// New points are appended unless already listed in another letter case.
export function mergePoints(list: readonly string[], fresh: readonly string[]): string[] {
  const seen = new Set(list.map((p) => p.toLowerCase()));
  const out = [...list];
  for (const p of fresh) {
    if (seen.has(p.toLowerCase())) continue;
    seen.add(p.toLowerCase());
    out.push(p);
  }
  return out.slice(-MAX_POINTS);
}
