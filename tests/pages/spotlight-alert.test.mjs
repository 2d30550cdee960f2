// A timer's alert kept by the native side reaches a launcher page that
// started listening too late for the event, and is taken only once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { until } from './harness.mjs';
import { openSpotlight } from './spotlight-env.mjs';

const alertShown = (h) => h.page.evaluate(() => (document.getElementById('alertbox').hidden ? null : document.getElementById('al-label').textContent));

test('a page loaded by the alert\'s own show takes the kept alert and shows it', async () => {
  let kept = { label: 'Chá' };
  const h = await openSpotlight({ visible: true, invoke: { spotlight_take_alert: () => { const k = kept; kept = null; return k; } } });
  await until(() => alertShown(h), { message: 'the kept alert shown' });
  assert.equal(await alertShown(h), 'Chá');
  assert.equal(h.callsOf('spotlight_take_alert').length, 1);
  await h.close();
});

test('an alert that arrives by event is taken too, so no later load repeats it', async () => {
  const h = await openSpotlight({ invoke: { spotlight_take_alert: null } });
  await h.emit('spotlight_show');
  await h.emit('spotlight_timer_done', { label: 'Pão' });
  assert.equal(await alertShown(h), 'Pão');
  await h.waitForCall('spotlight_take_alert', { count: 2 });
  await h.close();
});
