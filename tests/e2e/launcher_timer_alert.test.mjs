// A due timer whose alert has to make the launcher's window: the real
// program creates the window, loads its page and the page shows the alert
// with the timer's label, however late the page starts listening.

import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, waitFor } from './webdriver.mjs';

let app;

after(async () => {
  if (app) await app.close();
});

const launcherOpen = async () => (await app.pages()).some((u) => u.endsWith('/spotlight.html'));

test('a timer that creates the launcher shows its alert there', async () => {
  app = await launch();
  await app.switchTo('index.html');
  // The launcher switched off has no window: the timer's alert will make it.
  assert.deepEqual((await app.invoke('set_setting', { key: 'spotlight', enabled: false })).err, undefined);
  await waitFor(async () => !(await launcherOpen()), { what: 'the launcher window gone' });
  await app.switchTo('index.html');

  const added = await app.invoke('spotlight_timer_add', { label: 'Chá verde', due: Date.now() + 1200 });
  assert.equal(typeof added.ok, 'number');
  await app.switchTo('spotlight.html');
  const alert = await waitFor(() => app.execute(`
    const box = document.getElementById('alertbox');
    const label = document.getElementById('al-label');
    return box && box.getClientRects().length && getComputedStyle(box).display !== 'none' ? label.textContent : null;`),
  { what: 'the alert on the launcher page' });
  assert.equal(alert, 'Chá verde');
  await app.invoke('spotlight_close', {});
});
