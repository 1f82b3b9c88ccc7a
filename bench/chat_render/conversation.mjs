// The conversation both pages draw: 100 questions and 100 answers of mixed
// markdown (paragraphs, lists, tables, task lists, code in several languages,
// every tenth answer a diagram). The same every run.
export const MESSAGE_COUNT = 200;
export const LAST_MARKER = 'END-OF-CONVERSATION';

const LANGS = [
  ['python', 'def total(items):\n    return sum(i.price for i in items)  # {n}\n'],
  ['typescript', 'export function total(items: Item[]): number {\n  return items.reduce((s, i) => s + i.price, {n});\n}\n'],
  ['rust', 'fn total(items: &[Item]) -> u64 {\n    items.iter().map(|i| i.price).sum::<u64>() + {n}\n}\n'],
  ['json', '{\n  "id": {n},\n  "items": [1, 2, 3],\n  "ok": true\n}\n'],
  ['bash', 'for f in *.log; do\n  grep -c ERROR "$f" # {n}\ndone\n'],
];

function answer(n, count) {
  const [lang, code] = LANGS[n % LANGS.length];
  const parts = [
    `## Step ${n}`,
    `Here is **what changed** in round ${n}, with \`inline code\`, a [link](https://example.com/${n}) and ~~an old idea~~.`,
    `- first point of ${n}\n- second point\n  - a nested one\n- third point`,
    `| Name | Price | Qty |\n| --- | ---: | :-: |\n| apples | ${n}.50 | 3 |\n| pears | 2.25 | ${n % 7} |`,
    `- [x] done item ${n}\n- [ ] open item`,
    '```' + lang + '\n' + code.replaceAll('{n}', String(n)) + '```',
    `> A quoted remark for ${n}.`,
  ];
  if (n % 10 === 0) parts.push('```mermaid\ngraph TD\n  A[Start ' + n + '] --> B{Check}\n  B -->|yes| C[Ship]\n  B -->|no| D[Fix]\n```');
  if (n === count / 2 - 1) parts.push(LAST_MARKER);
  return parts.join('\n\n');
}

// Stored messages as the history service returns them, oldest first.
export function conversation(count = MESSAGE_COUNT) {
  const out = [];
  for (let n = 0; n < count / 2; n++) {
    out.push({ id: `u${n}`, role: 'user', content: `Question ${n}: what should change in part ${n}?`, created_at: '2026-12-28T10:00:00Z' });
    out.push({ id: `a${n}`, role: 'assistant', content: answer(n, count), created_at: '2026-12-28T10:00:01Z' });
  }
  return out;
}
