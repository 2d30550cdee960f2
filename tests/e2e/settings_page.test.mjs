// The settings page in the real program: a switch flipped by the user is
// saved to settings.json and reaches the other open windows.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, waitFor } from './webdriver.mjs';

test('a switch on the settings page rewrites settings.json and reaches another window', async () => {
  const app = await launch();
  try {
    const file = join(app.dataDir, 'DEVODUZOR', 'settings.json');
    await app.switchTo('index.html');
    await app.execute(`window.__heard = []; window.__SHELL__.event.listen('settings_changed', (e) => window.__heard.push(e.payload));`);
    const opened = await app.invoke('open_settings_window', {});
    assert.ok(!('err' in opened), JSON.stringify(opened));
    await app.switchTo('settings.html');
    // Wait until the page has drawn the live record into its controls.
    const key = 'tab_active_name_only';
    const before = await waitFor(() => app.execute(
      `const i = document.querySelector('input[data-key="${key}"]');
       return i && !i.disabled && document.readyState === 'complete' ? { checked: i.checked } : null;`),
      { what: 'settings page drawn' });
    // Click the switch as a user would (the visible track, through its label).
    await app.execute(`document.querySelector('input[data-key="${key}"]').closest('label').click();`);
    const saved = await waitFor(() => existsSync(file) && JSON.parse(readFileSync(file, 'utf8'))[key] === !before.checked,
      { what: 'settings.json rewritten' });
    assert.ok(saved);
    await app.switchTo('index.html');
    const heard = await waitFor(() => app.execute(`return window.__heard.length ? window.__heard : null;`),
      { what: 'settings_changed in main' });
    assert.equal(heard[heard.length - 1][key], !before.checked);
  } finally {
    await app.close();
  }
});
