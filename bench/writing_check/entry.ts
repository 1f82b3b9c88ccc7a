// What the writing-check bench runs in Node: the interface's own check, and a
// bare nspell pass over the same dictionary as its baseline.
import { checkText } from '../../frontend/src/sync/checkText';
import { loadSpeller } from '../../frontend/src/sync/SpellCore';
import { COMMON_WORDS } from '../../frontend/src/sync/tables/words';

export { checkText, loadSpeller, COMMON_WORDS };

export async function bareSpeller() {
  const [{ default: nspell }, aff, dic] = await Promise.all([
    import('nspell'),
    import('dictionary-en/index.aff?raw'),
    import('dictionary-en/index.dic?raw'),
  ]);
  return nspell(aff.default, dic.default);
}

// The same token pattern as the spelling pass; `correct` on every token and
// `suggest` on the token and its lower-case form where it is not known.
export function bareSpellPass(speller: { correct(w: string): boolean; suggest(w: string): string[] }, text: string): number {
  let unknown = 0;
  for (const m of text.matchAll(/[A-Za-z][A-Za-z'’]*[A-Za-z]|[A-Za-z]/g)) {
    const token = m[0].replace(/’/g, "'");
    if (speller.correct(token)) continue;
    unknown++;
    speller.suggest(token);
    speller.suggest(token.toLowerCase());
  }
  return unknown;
}
