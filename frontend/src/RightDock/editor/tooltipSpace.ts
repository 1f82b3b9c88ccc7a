// Tooltips of a dock editor stay inside the editor: its box clips them (the
// toolbar sits above it), so a card with no room above the word opens below.
import { tooltips } from '@codemirror/view';

export const tooltipsInEditor = tooltips({ tooltipSpace: (view) => view.scrollDOM.getBoundingClientRect() });
