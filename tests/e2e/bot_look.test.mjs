// Each bot look, drawn by this tree's renderer in the main window's page with
// a fixed seed, no pointer and its frame loop stepped at 1/60 s, matches the
// reference picture kept for it: at the first frame and after ten seconds,
// the same ink (intersection over union at least 0.95) in the same colours
// (at most 8/255 apart per channel on average over the ink).
//
// A bot keeps its body's images while its pose moves little and moves them
// with the pose; every look, at frames across 25 s of motion, matches the
// frame drawn with all its images made afresh for that pose: the same ink
// (intersection over union at least 0.95) in the same colours (at most 6/255
// apart per channel on average over the ink). Kept images land within half a
// pixel of their place and their lighting within a step of the table's.
//
// The references are re-made with BOT_LOOK_WRITE=1 (it writes
// tests/e2e/fixtures/bots/ instead of comparing); BOT_LOOK_ONLY=name,name
// draws only those looks, and BOT_LOOK_MISSED=folder keeps the pictures of
// the looks that missed.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { compareLook, drawKeptAndAfresh, drawLook, installLookPage, readPng, referencePath, REFERENCE_DIR, writePng } from './harness/bot_look.mjs';
import { FRAMES, LOOKS, SEED } from './bot_look/looks.mjs';

const WRITE = process.env.BOT_LOOK_WRITE === '1';
// A folder to keep the pictures of the looks that missed, to look at.
const MISSED = process.env.BOT_LOOK_MISSED;
// Some looks only, by name (comma-separated).
const ONLY = process.env.BOT_LOOK_ONLY?.split(',');

describe('bot looks against their reference pictures', { timeout: 900000 }, () => {
  let desktop;
  const main = () => desktop.page('main');

  before(async () => {
    desktop = await startDesktop();
    await installLookPage(main());
    if (WRITE) mkdirSync(REFERENCE_DIR, { recursive: true });
  });
  after(async () => {
    await desktop?.stop();
  });

  it('every look at its first frame and after ten seconds', async () => {
    const misses = [];
    for (const look of LOOKS.filter((l) => !ONLY || ONLY.includes(l.name))) {
      const shots = await drawLook(main(), look, SEED, FRAMES);
      shots.forEach((shot, k) => {
        const path = referencePath(look, FRAMES[k]);
        if (WRITE) return writePng(path, shot);
        assert.ok(existsSync(path), `a reference for ${look.name} at frame ${FRAMES[k]}`);
        const { iou, colour } = compareLook(shot, readPng(path));
        const worst = Math.max(...colour);
        if (iou >= 0.95 && worst <= 8) return;
        if (MISSED) writePng(join(MISSED, basename(path)), shot);
        misses.push(`${look.name} frame ${FRAMES[k]}: IoU ${iou.toFixed(3)}, colour ${colour.map((c) => c.toFixed(1)).join('/')}`);
      });
    }
    assert.deepEqual(misses, []);
  });

  it('every look drawn from its kept images matches it drawn afresh', async () => {
    const frames = [0, 7, 45, 120, 333, 600, 901, 1500];
    const misses = [];
    for (const look of LOOKS.filter((l) => !ONLY || ONLY.includes(l.name))) {
      const shots = await drawKeptAndAfresh(main(), look, SEED, frames);
      shots.forEach(([kept, afresh], k) => {
        const { iou, colour } = compareLook(kept, afresh);
        if (iou < 0.95 || Math.max(...colour) > 6) misses.push(`${look.name} frame ${frames[k]}: IoU ${iou.toFixed(3)}, colour ${colour.map((c) => c.toFixed(1)).join('/')}`);
      });
    }
    assert.deepEqual(misses, []);
  });
});
