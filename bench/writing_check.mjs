// The writing check over a 10,000-word text, in Node with the built bundle,
// beside a bare nspell pass over the same text and dictionary. Every round
// runs in a fresh process, so no suggestion is cached from an earlier one;
// building the speller is timed apart from both passes.
//
//   node bench/writing_check.mjs
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { performance } from 'node:perf_hooks';
import { benchText } from './writing_check/text.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..');
const WORDS = 10_000;
const RATE = 0.02;
const ROUNDS = 5;

async function child(bundle, mode, seed) {
  const m = await import(pathToFileURL(join(bundle, 'writing_check.mjs')).href);
  const bare = await m.bareSpeller();
  const { text, misspelled } = benchText({ words: m.COMMON_WORDS, count: WORDS, rate: RATE, seed, isWord: (w) => bare.correct(w) });
  const result = { mode, misspelled };
  if (mode === 'first') {
    // The first check of a page: the speller is built inside it.
    const t = performance.now();
    result.issues = (await m.checkText(text)).length;
    result.ms = performance.now() - t;
  } else if (mode === 'ours') {
    let t = performance.now();
    await m.loadSpeller();
    result.buildMs = performance.now() - t;
    t = performance.now();
    result.issues = (await m.checkText(text)).length;
    result.ms = performance.now() - t;
  } else {
    let t = performance.now();
    await m.bareSpeller();
    result.buildMs = performance.now() - t;
    t = performance.now();
    result.unknown = m.bareSpellPass(bare, text);
    result.ms = performance.now() - t;
  }
  process.stdout.write(JSON.stringify(result));
}

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const mid = (s.length - 1) / 2;
  return (s[Math.floor(mid)] + s[Math.ceil(mid)]) / 2;
};

function run(bundle, mode, seed) {
  const out = execFileSync(process.execPath, [fileURLToPath(import.meta.url), '--child', bundle, mode, String(seed)], { encoding: 'utf8' });
  return JSON.parse(out);
}

async function main() {
  const argv = process.argv.slice(2);
  if (argv[0] === '--child') return child(argv[1], argv[2], Number(argv[3]));

  const bundle = mkdtempSync(join(process.env.TROVIK_BENCH_TMP || tmpdir(), 'trovik-writing-bench-'));
  try {
    execFileSync(join(repo, 'frontend/node_modules/.bin/vite'), ['build', '--config', join(here, 'writing_check/vite.config.mjs')], {
      cwd: join(repo, 'frontend'),
      env: { ...process.env, TROVIK_BENCH_WRITING_OUT: bundle },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    const ours = [];
    const bare = [];
    for (let round = 0; round < ROUNDS; round++) {
      const seed = 1000 + round;
      // Alternating which goes first, against drift on a shared machine.
      const pair = round % 2 ? [run(bundle, 'bare', seed), run(bundle, 'ours', seed)] : [run(bundle, 'ours', seed), run(bundle, 'bare', seed)];
      for (const r of pair) (r.mode === 'ours' ? ours : bare).push(r);
    }
    const first = [0, 1, 2].map((i) => run(bundle, 'first', 1000 + i));

    const oursMs = median(ours.map((r) => r.ms));
    const bareMs = median(bare.map((r) => r.ms));
    const wps = (ms) => Math.round(WORDS / (ms / 1000));
    console.log(`writing check, ${WORDS.toLocaleString('en')} words, ~${RATE * 100} % misspelled (median of ${ROUNDS} fresh processes):`);
    console.log(`  misspellings per text: ${median(ours.map((r) => r.misspelled))}; findings: ${median(ours.map((r) => r.issues))}; words the bare pass did not know: ${median(bare.map((r) => r.unknown))}`);
    console.log(`  checkText            ${oursMs.toFixed(0).padStart(6)} ms  ${String(wps(oursMs)).padStart(7)} words/s`);
    console.log(`  bare nspell pass     ${bareMs.toFixed(0).padStart(6)} ms  ${String(wps(bareMs)).padStart(7)} words/s`);
    console.log(`  writing check ratio  ${(oursMs / bareMs).toFixed(2)}x the baseline's time (goal: at most 3x)`);
    console.log(`  speller build        ${median(ours.map((r) => r.buildMs)).toFixed(0).padStart(6)} ms ours, ${median(bare.map((r) => r.buildMs)).toFixed(0)} ms bare (kept out of both timings)`);
    console.log(`  first check of a page, speller build included: ${median(first.map((r) => r.ms)).toFixed(0)} ms`);
  } finally {
    rmSync(bundle, { recursive: true, force: true });
  }
}

await main();
