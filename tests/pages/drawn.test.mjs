import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, until } from './harness.mjs';

// The transparent windows' pages tell the native side what they draw, in
// physical pixels with the corner radii, so that without a compositor each
// window is cut to it. Each page at its window's size, at a pixel ratio of 2.
const PAGES = [
  { page: 'login.html', element: 'card', viewport: { width: 600, height: 700 } },
  { page: 'calendar-event.html', element: 'event-form', viewport: { width: 540, height: 560 } },
  { page: 'update.html', element: 'card', viewport: { width: 580, height: 600 } },
  { page: 'splash.html', element: 'card', viewport: { width: 880, height: 600 } },
  { page: 'side.html', element: 'side', viewport: { width: 112, height: 38 } },
];

// The element's box in the page, without transforms, and its radii.
const layoutOf = (h, id) => h.page.evaluate((id) => {
  const e = document.getElementById(id);
  let x = 0, y = 0;
  for (let p = e; p; p = p.offsetParent) { x += p.offsetLeft; y += p.offsetTop; }
  const cs = getComputedStyle(e);
  return [x, y, e.offsetWidth, e.offsetHeight,
    [cs.borderTopLeftRadius, cs.borderTopRightRadius, cs.borderBottomRightRadius, cs.borderBottomLeftRadius].map(parseFloat)];
}, id);
const physical = (b, s) => [b[0] * s, b[1] * s, b[2] * s, b[3] * s, b[4].map((r) => r * s)];

for (const c of PAGES) {
  test(`${c.page} reports the box it draws in physical pixels`, async () => {
    const h = await openPage(c.page, { viewport: c.viewport, deviceScaleFactor: 2, invoke: { set_drawn: null } });
    await h.waitForCall('set_drawn');
    const want = physical(await layoutOf(h, c.element), 2);
    await until(() => JSON.stringify(h.callsOf('set_drawn').at(-1)) === JSON.stringify({ rects: [want] }),
      { timeout: 60_000, message: `${c.page} reporting ${JSON.stringify(want)}` });
    await h.close();
  });
}

test('the side page reports its box again as it opens', async () => {
  const h = await openPage('side.html', { viewport: { width: 330, height: 452 }, invoke: { set_drawn: null } });
  await h.waitForCall('set_drawn');
  await h.page.evaluate(() => document.getElementById('side').classList.add('open'));
  // The box grows over a transition; the last report is the open box.
  await until(async () => {
    const last = h.callsOf('set_drawn').at(-1).rects[0];
    return last[2] === 330 && last[3] === 452 && last[4].join() === '0,0,26,26';
  }, { timeout: 60_000, message: 'the open box' });
  await h.close();
});
