// Mermaid renders one diagram at a time, configured afresh each time, from a
// library loaded on the first diagram of the page.
type Mermaid = typeof import('mermaid').default;

let library: Promise<Mermaid> | null = null;
let chain: Promise<unknown> = Promise.resolve();
let counter = 0;

// Tests swap the loader; the app loads the real library.
let load: () => Promise<Mermaid> = () => import('mermaid').then((m) => m.default);
export function setDiagramLoader(loader: () => Promise<Mermaid>) {
  load = loader;
  library = null;
}

export function renderDiagram(code: string, theme: 'dark' | 'light'): Promise<string> {
  const run = chain.then(async () => {
    // A failed load stays failed for the page's life.
    library ??= load();
    const mermaid = await library;
    mermaid.initialize({ startOnLoad: false, securityLevel: 'strict', theme: theme === 'dark' ? 'dark' : 'default', fontFamily: 'inherit' });
    const id = `nolari-mermaid-${++counter}`;
    try {
      const { svg } = await mermaid.render(id, code);
      return svg;
    } finally {
      document.getElementById(id)?.remove();
      document.getElementById(`d${id}`)?.remove();
    }
  });
  chain = run.catch(() => {});
  return run;
}
