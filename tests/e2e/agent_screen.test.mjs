// The agent's screenshots through the real app: a known picture on the X
// screen, the model's capture_screen, and the image in the next step.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { startDesktop, appBinary } from './harness/desktop.mjs';
import { startBackend } from './harness/fake_backend.mjs';
import { call, say, signIn, signInReplies, fallbackReplies, runAgent, stepBodies, functionResponses, inlineImages } from './harness/agent.mjs';

const fakes = join(dirname(appBinary()), 'tests', 'fakes');
// What screen-pattern paints, quadrant by quadrant.
const QUADRANTS = [[220, 30, 30], [30, 200, 60], [40, 60, 220], [250, 250, 250]];

// Starts the test window and waits for its "ready" line.
function showPattern(env) {
  const child = spawn(join(fakes, 'screen-pattern'), [], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.on('line', (l) => l === 'ready' && resolve(child));
    child.on('exit', (code) => reject(new Error(`screen-pattern exited ${code}`)));
  });
}

// Size and colours at points of a JPEG, decoded by libjpeg-turbo.
function probe(mimeType, data, points) {
  const out = execFileSync(join(fakes, 'jpeg-probe'), points.map(([x, y]) => `${x},${y}`), {
    input: `data:${mimeType};base64,${data}`,
  });
  return JSON.parse(out);
}

describe('agent screenshots', { timeout: 120000 }, () => {
  let desktop, backend, pattern;

  before(async () => {
    desktop = await startDesktop({ launch: false });
    backend = await startBackend(desktop, [...signInReplies(), ...fallbackReplies()]);
    await desktop.launchApp();
    await signIn(desktop);
    pattern = await showPattern(desktop.env);
  });
  after(async () => {
    pattern?.kill();
    await desktop?.stop();
    await backend?.stop();
  });

  it('capture_screen gives the model a JPEG of the screen at 1280 px, colours in place', async () => {
    await backend.script([call(['capture_screen'], ['get_screen_context']), say('Seen.'), ...signInReplies(), ...fallbackReplies()]);
    const run = await runAgent(desktop, 'look at the screen');
    assert.equal(run.ok?.text, 'Seen.', JSON.stringify(run).slice(0, 500));
    const bodies = await stepBodies(backend);
    const [capture, context] = functionResponses(bodies[1]);
    assert.deepEqual(capture, {
      name: 'capture_screen',
      response: { result: 'screenshot captured - use normalized 0-1000 x/y relative to this image for the next click/scroll' },
    });
    assert.equal(context.name, 'get_screen_context');
    assert.deepEqual(Object.keys(context.response).filter((k) => k !== 'run_status').sort(),
      ['activeApp', 'activeWindow', 'cursor', 'elementName', 'elementRole', 'elementValue', 'foregroundApp', 'foregroundWindow']);
    assert.equal(typeof context.response.cursor.x, 'number');

    const images = inlineImages(bodies[1]);
    assert.equal(images.length, 1);
    assert.equal(images[0].mimeType, 'image/jpeg');
    assert.equal(images[0].caption, 'Screenshot after the action:');
    // The e2e screen is 1600 x 1000: the model's copy is 1280 x 800.
    const centres = [[320, 200], [960, 200], [320, 600], [960, 600]];
    const seen = probe(images[0].mimeType, images[0].data, centres);
    assert.equal(seen.width, 1280);
    assert.equal(seen.height, 800);
    seen.at.forEach((rgb, q) =>
      rgb.forEach((v, k) => assert.ok(Math.abs(v - QUADRANTS[q][k]) <= 12, `quadrant ${q}: ${rgb} vs ${QUADRANTS[q]}`)));
  });
});
