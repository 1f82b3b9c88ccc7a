// The bots as the main window draws them: with the desktop's animations off
// (GTK's gtk-enable-animations, which WebKit reports as reduced motion) the
// Appearance page's preview stands in its still pose, and its silhouette for
// a flat finish is the shape's outline, rasterised here by ImageMagick.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { fallbackReplies, signIn, signInReplies } from './harness/agent.mjs';

const USER = { id: 'u-1', email: 'ada@example.com', name: 'Ada', picture: null, plan: 'pro' };
import { pollUntil } from './harness/poll.mjs';
import { inked, iouAligned } from './harness/masks.mjs';

// The outlines in their 100-unit box, as the shape table gives them.
const OUTLINES = {
  circle: 'M50 8A42 42 0 1 1 50 92A42 42 0 1 1 50 8Z',
  star: 'M45.77 9.7A5 5 0 0 1 54.23 9.7L65.02 26.81A4 4 0 0 0 67.42 28.55L87.02 33.53A5 5 0 0 1 89.63 41.57L76.7 57.12A4 4 0 0 0 75.78 59.94L77.11 80.12A5 5 0 0 1 70.26 85.09L51.48 77.59A4 4 0 0 0 48.52 77.59L29.74 85.09A5 5 0 0 1 22.89 80.12L24.22 59.94A4 4 0 0 0 23.3 57.12L10.37 41.57A5 5 0 0 1 12.98 33.53L32.58 28.55A4 4 0 0 0 34.98 26.81L45.77 9.7Z',
  cat: 'M50 20A36 36 0 1 1 50 92A36 36 0 1 1 50 20ZM24.72 44.64A4.5 4.5 0 0 1 17.35 40.67L20.21 16.66A4.5 4.5 0 0 1 26.86 13.26L42.3 21.83A4.5 4.5 0 0 1 43.02 29.21L24.72 44.64ZM82.65 40.67A4.5 4.5 0 0 1 75.28 44.64L56.98 29.21A4.5 4.5 0 0 1 57.7 21.83L73.14 13.26A4.5 4.5 0 0 1 79.79 16.66L82.65 40.67Z',
  cloud: 'M19 44A25 25 0 1 1 69 44A25 25 0 1 1 19 44ZM47 50A21 21 0 1 1 89 50A21 21 0 1 1 47 50ZM7 68A17 17 0 1 1 41 68A17 17 0 1 1 7 68ZM32 73A18 18 0 1 1 68 73A18 18 0 1 1 32 73ZM60 70A16 16 0 1 1 92 70A16 16 0 1 1 60 70Z',
};

// The outline filled as SVG fills a path (nonzero) at `unit` pixels per box
// unit on a side × side canvas: one byte of alpha per pixel.
function rasterise(path, side, unit) {
  return execFileSync(
    'convert',
    ['-size', `${side}x${side}`, 'xc:none', '-fill', 'white', '-stroke', 'none', '-draw', `fill-rule nonzero scale ${unit},${unit} path '${path}'`, '-alpha', 'extract', '-depth', '8', 'gray:-'],
    { maxBuffer: 1 << 24 },
  );
}

// In the page: the preview canvas's alpha, once it shows the asked shape.
function previewAlpha(shape) {
  const canvas = document.querySelector('canvas[aria-label="Your Nolari bot"]');
  if (!canvas || canvas.dataset.botAvatar !== shape || canvas.width === 0) return null;
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const alpha = [];
  for (let i = 3; i < data.length; i += 4) alpha.push(data[i]);
  return alpha.some((a) => a > 0) ? { side: canvas.width, cssWidth: canvas.getBoundingClientRect().width, alpha } : null;
}

function openAppearance() {
  window.dispatchEvent(new Event('nolari-open-settings'));
  const nav = document.querySelector('nav[aria-label="Settings pages"]');
  const button = nav && [...nav.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Appearance');
  if (!button) return false;
  button.click();
  return !!document.querySelector('[data-slot="bot-designer"] [role="tablist"][aria-label="Bot"]');
}

function storeStyle(style) {
  localStorage.setItem('trovik-bot-nolari', JSON.stringify(style));
  // As another window's save would arrive.
  window.dispatchEvent(new StorageEvent('storage', { key: 'trovik-bot-nolari' }));
  return true;
}

describe('bots in the main window with animations off', { timeout: 300000 }, () => {
  let desktop;
  let backend;
  const main = () => desktop.page('main');

  before(async () => {
    desktop = await startDesktop({ launch: false });
    mkdirSync(join(desktop.dirs.config, 'gtk-3.0'), { recursive: true });
    writeFileSync(join(desktop.dirs.config, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=false\n');
    backend = await startBackend(desktop, [
      ...signInReplies(),
      { method: 'GET', path: '/api/auth/me', status: 200, body: { success: true, user: USER }, times: 0 },
      ...fallbackReplies(),
    ]);
    await desktop.launchApp();
  });
  after(async () => {
    await desktop?.stop();
    await backend?.stop();
  });

  it('the welcome screen draws its bot', async () => {
    const ink = () =>
      main().exec(() => {
        const canvas = document.querySelector('[data-slot="role-bot"] canvas');
        if (!canvas || !canvas.width) return false;
        const d = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        for (let i = 3; i < d.length; i += 4) if (d[i] > 0) return true;
        return false;
      });
    await pollUntil(ink, { what: 'the welcome bot drawn' });
    assert.equal(await main().exec(() => matchMedia('(prefers-reduced-motion: reduce)').matches), true, 'the page sees reduced motion');
  });

  it("the preview's silhouette of a flat circle, star, cat and cloud is the shape's outline", async () => {
    await signIn(desktop);
    // The page reads the new session as it would at the next start.
    await main().exec(() => {
      window.__beforeReload = true;
      setTimeout(() => location.reload(), 0);
      return true;
    });
    await pollUntil(() => main().exec(() => !window.__beforeReload && !!window.__TROVIK__?.event).catch(() => false), { timeout: 30000, what: 'the reloaded main page' });
    await pollUntil(() => main().exec(openAppearance), { timeout: 30000, what: 'the Appearance page with the bot designer' });
    for (const shape of Object.keys(OUTLINES)) {
      await main().exec(storeStyle, { shape, shading: 'flat' });
      const got = await pollUntil(() => main().exec(previewAlpha, shape), { what: `the ${shape} preview drawn` });
      assert.equal(got.cssWidth, 72 * 1.5, 'a 72 px bot on a canvas half as large again');
      // The 100-unit box spans the bot's size.
      const unit = got.side / 1.5 / 100;
      const drawn = inked(got.alpha);
      const outline = inked(rasterise(OUTLINES[shape], got.side, unit));
      const { iou } = iouAligned(drawn, outline, got.side);
      assert.ok(iou >= 0.95, `${shape}: intersection over union ${iou.toFixed(3)}`);
    }
  });
});
