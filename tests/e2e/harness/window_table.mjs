// The five windows as the product defines them: what the tests expect to see.
// Sizes are logical pixels (the test screen has scale 1).
export const WINDOW_TABLE = [
  {
    label: 'main',
    page: 'trovik://localhost/index.html',
    title: 'Nolari Zuvavez',
    size: [960, 700],
    min: [680, 460],
    max: null,
    resizable: true,
    maximizable: true,
    minimizable: true,
    taskbar: true,
    transparent: true,
    visibleAtStart: true,
  },
  {
    label: 'overlay',
    page: 'trovik://localhost/overlay.html',
    title: 'Nolari Ocella',
    size: [380, 64],
    min: [200, 40],
    max: [900, 900],
    resizable: true,
    maximizable: false,
    minimizable: false,
    taskbar: false,
    transparent: true,
    visibleAtStart: false,
  },
  {
    label: 'copilot',
    page: 'trovik://localhost/copilot.html',
    title: 'Nolari Navari',
    size: [680, 60],
    // The bar's page sets its own height to its content once it is shown.
    heightFromPage: true,
    min: null,
    max: null,
    resizable: false,
    maximizable: false,
    minimizable: false,
    taskbar: false,
    transparent: true,
    visibleAtStart: false,
  },
  {
    label: 'scrivo',
    page: 'trovik://localhost/scrivo.html',
    title: 'Nolari Scrivo',
    size: [460, 540],
    min: [360, 320],
    max: null,
    resizable: true,
    maximizable: true,
    minimizable: true,
    taskbar: false,
    transparent: false,
    visibleAtStart: false,
  },
  {
    label: 'shield',
    page: 'trovik://localhost/shield.html',
    title: 'Nolari Zuvavez Working',
    size: [460, 48],
    min: null,
    max: null,
    resizable: false,
    maximizable: true,
    minimizable: true,
    taskbar: false,
    transparent: true,
    visibleAtStart: false,
  },
];

export const LABELS = WINDOW_TABLE.map((w) => w.label);

export function windowSpec(label) {
  const spec = WINDOW_TABLE.find((w) => w.label === label);
  if (!spec) throw new Error(`no window ${label} in the table`);
  return spec;
}
