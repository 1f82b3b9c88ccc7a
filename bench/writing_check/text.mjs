// A reproducible English-like text: sentences of common words, about 2 % of
// them misspelled by a swapped, dropped or doubled letter.
export function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function misspell(word, random) {
  const i = 1 + Math.floor(random() * (word.length - 2));
  switch (Math.floor(random() * 3)) {
    case 0:
      return word.slice(0, i) + word[i + 1] + word[i] + word.slice(i + 2);
    case 1:
      return word.slice(0, i) + word.slice(i + 1);
    default:
      return word.slice(0, i) + word[i] + word.slice(i);
  }
}

// `isWord` keeps a misspelling that happens to be a real word out.
export function benchText({ words: vocabulary, count, rate, seed, isWord }) {
  const random = mulberry32(seed);
  const pool = vocabulary.filter((w) => /^[a-z]+$/.test(w));
  const long = pool.filter((w) => w.length >= 4);
  const out = [];
  let misspelled = 0;
  let sentence = 0;
  let length = 8 + Math.floor(random() * 14);
  for (let n = 0; n < count; n++) {
    let word = pool[Math.floor(random() * pool.length)];
    if (random() < rate) {
      const base = long[Math.floor(random() * long.length)];
      const wrong = misspell(base, random);
      if (!isWord(wrong)) {
        word = wrong;
        misspelled++;
      }
    }
    if (sentence === 0) word = word[0].toUpperCase() + word.slice(1);
    sentence++;
    if (sentence >= length) {
      const end = random() < 0.1 ? '?' : '.';
      out.push(word + end + (random() < 0.15 ? '\n\n' : ' '));
      sentence = 0;
      length = 8 + Math.floor(random() * 14);
    } else {
      out.push(word + (random() < 0.06 ? ', ' : ' '));
    }
  }
  return { text: out.join('').trim(), misspelled };
}
