// The launcher panel's shadow, drawn on a canvas behind the panel: it must
// look as the panel's CSS box-shadow does, at every height the list gives
// the panel, in both themes, and after the theme changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { until } from './harness.mjs';
import { openSpotlight, show } from './spotlight-env.mjs';

// Keeps a screenshot's pixels in the page under `name`, decoded there.
async function shoot(h, name) {
  const png = (await h.page.screenshot()).toString('base64');
  await h.page.evaluate(async ([b64, key]) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const img = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const c = new OffscreenCanvas(img.width, img.height);
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    (window.__shots ||= {})[key] = g.getImageData(0, 0, img.width, img.height).data;
  }, [png, name]);
}

// Blurs differ by a few levels from one drawing path to another, most at the
// rounded corners; a stale or misplaced shadow differs by far more, over
// thousands of pixels.
const CLOSE = { tol: 6, pixels: 300, max: 24 };
const close = (d) => d.n <= CLOSE.pixels && d.max <= CLOSE.max;

// Pixels of two kept screenshots differing by more than `tol` in a channel, and the largest difference.
function differ(h, a, b, tol) {
  return h.page.evaluate(([x, y, t]) => {
    const p = window.__shots[x];
    const q = window.__shots[y];
    let n = 0;
    let max = 0;
    for (let i = 0; i < p.length; i++) {
      const d = Math.abs(p[i] - q[i]);
      if (d > max) max = d;
      if (d > t) n++;
    }
    return { n, max };
  }, [a, b, tol]);
}

// Sets the panel's height as a list would, and waits for the shadow to follow.
async function panelHeight(h, px) {
  await h.page.evaluate((v) => { document.getElementById('panel').style.height = v ? v + 'px' : ''; }, px);
  await h.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

const HEIGHTS = [0, 150, 283, 284, 285, 430, 600];

for (const theme of ['dark', 'light']) {
  test(`the drawn shadow is the CSS shadow at every panel height (${theme} theme)`, async () => {
    const h = await openSpotlight({ settings: { theme } });
    await show(h);
    await h.page.evaluate(() => { document.getElementById('q').style.caretColor = 'transparent'; });
    assert.equal(await h.page.evaluate(() => document.documentElement.getAttribute('data-theme')), theme);
    assert.equal(await h.page.evaluate(() => getComputedStyle(document.getElementById('panel')).boxShadow), 'none',
      'the panel casts no CSS shadow while the canvas draws it');
    // The drawn shadows, going up and down across the height from which renderings are shared.
    const seen = new Set();
    for (const px of [...HEIGHTS, ...[...HEIGHTS].reverse()]) {
      await panelHeight(h, px);
      if (!seen.has(px)) {
        await shoot(h, `drawn-${px}`);
        seen.add(px);
        continue;
      }
      await shoot(h, 'again');
      assert.equal((await differ(h, `drawn-${px}`, 'again', 1)).n, 0, `height ${px} drawn again the same`);
    }
    // The same heights with the CSS shadow instead.
    await h.page.evaluate(() => {
      document.getElementById('panel-shadow').hidden = true;
      document.getElementById('panel').classList.remove('canvas-shadow');
    });
    for (const px of HEIGHTS) {
      await panelHeight(h, px);
      await shoot(h, 'css');
      const d = await differ(h, `drawn-${px}`, 'css', CLOSE.tol);
      assert.ok(close(d), `height ${px || 'as laid out'}: ${d.n} pixels differ from the CSS shadow (largest difference ${d.max})`);
    }
    await h.close();
  });
}

test('a theme change draws the new theme\'s shadow', async () => {
  const h = await openSpotlight({ settings: { theme: 'dark' } });
  await show(h);
  await h.page.evaluate(() => { document.getElementById('q').style.caretColor = 'transparent'; });
  await panelHeight(h, 430);
  await h.emit('settings_changed', { ...h.settings, theme: 'light' });
  await until(() => h.page.evaluate(() => document.documentElement.getAttribute('data-theme') === 'light'));
  await panelHeight(h, 430);
  await shoot(h, 'drawn');
  await h.page.evaluate(() => {
    document.getElementById('panel-shadow').hidden = true;
    document.getElementById('panel').classList.remove('canvas-shadow');
  });
  await panelHeight(h, 430);
  await shoot(h, 'css');
  const d = await differ(h, 'drawn', 'css', CLOSE.tol);
  assert.ok(close(d), `${d.n} pixels differ from the light theme's CSS shadow (largest difference ${d.max})`);
  await h.close();
});
