// Where the kernel offers no boundary around the agent's commands (forced
// here with the launcher's test switch), the Agent & safety page says so
// under the unrestricted card, and the page's own command tells the same.
import { describe, it, before } from 'node:test';
import assert from 'node:assert/strict';
import { screenshot, showSettingsPage, useSignedInPages } from './harness/pages.mjs';
import { pollUntil } from './harness/poll.mjs';

const LINE =
  'Commands run without the kernel boundary on this computer: Nolari Zuvavez asks before running programs it does not know.';

describe('no kernel boundary', { timeout: 240000 }, () => {
  let desktop;
  const app = useSignedInPages((d) => {
    d.env.TROVIK_BOUNDARY = 'none';
  });
  before(() => ({ desktop } = app));

  it('the Agent & safety page shows the line under the unrestricted card', async () => {
    assert.deepEqual(await app.invoke('guard_boundary'), { contained: false, boundary: 'no boundary' });
    await showSettingsPage(desktop, 'Agent & safety');
    const shown = await pollUntil(
      () =>
        app.main().exec(() => {
          const line = document.querySelector('[data-testid="no-boundary"]');
          const card = document.querySelector('[data-testid="unrestricted"]');
          return line && card && card.nextElementSibling === line ? line.textContent : null;
        }),
      { what: 'the no-boundary line after the unrestricted card' },
    );
    assert.equal(shown, LINE);
    await screenshot(desktop, 'boundary', 'no-boundary-line');
  });
});
