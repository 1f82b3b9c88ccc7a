// The suggestion card shown over an underlined finding. Its buttons act on
// mouse press, so the editor keeps its focus.
import type { EditorView } from '@codemirror/view';
import { CATEGORY_LABELS, GROUP_COLORS, categoryGroup } from '../../sync';
import { addToDictionaryIn, ignoreIn, replaceIssue, turnRuleOffIn } from './actions';
import type { PlacedIssue } from './issueState';

const MAX_REPLACEMENTS = 5;

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function pressButton(label: string, className: string, act: () => void): HTMLButtonElement {
  const button = el('button', className, label);
  button.type = 'button';
  button.addEventListener('mousedown', (e) => {
    e.preventDefault();
    act();
  });
  return button;
}

export const replacementLabel = (value: string) => (value === '' ? 'Remove' : value);

export function issueCard(view: EditorView, issue: PlacedIssue): HTMLElement {
  const { match } = issue;
  const card = el('div', 'scrivo-card');
  card.dataset.testid = 'scrivo-card';
  const head = el('div', 'scrivo-card-head');
  const dot = el('span', 'scrivo-dot');
  dot.style.background = GROUP_COLORS[categoryGroup(match.category)];
  head.append(dot, el('span', '', CATEGORY_LABELS[match.category] ?? match.category));
  card.append(head);

  const message = el('p', 'scrivo-card-message');
  if (match.id === 'SPELLING' && match.replacements.length) message.append(el('s', 'scrivo-card-struck', issue.text), ' → ');
  message.append(match.message);
  card.append(message);

  const replacements = match.replacements.slice(0, MAX_REPLACEMENTS);
  if (replacements.length) {
    const row = el('div', 'scrivo-card-row');
    replacements.forEach((r) => row.append(pressButton(replacementLabel(r.value), 'dock-button', () => replaceIssue(view, issue, r.value))));
    row.firstElementChild?.setAttribute('data-brand', '');
    card.append(row);
  }

  const actions = el('div', 'scrivo-card-actions');
  actions.append(pressButton('Ignore', 'scrivo-card-link', () => ignoreIn(view, issue)));
  if (match.id === 'SPELLING') actions.append(pressButton('Add to dictionary', 'scrivo-card-link', () => addToDictionaryIn(view, issue)));
  else if (match.source === 'rules') actions.append(pressButton('Turn rule off', 'scrivo-card-link', () => turnRuleOffIn(view, issue)));
  card.append(actions);
  return card;
}
