import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, reject, until } from './harness.mjs';

const cardClass = (h) => h.page.evaluate(() => document.getElementById('card').className);

// How the picture answers, and why the card opens.
const PICTURE = [
  { name: 'picture loads', route: null },
  { name: 'picture fails to load (404)', route: (r) => r.fulfill({ status: 404, body: '' }) },
  { name: 'picture is not an image', route: (r) => r.fulfill({ status: 200, contentType: 'image/png', body: 'nope' }) },
];

for (const c of PICTURE) {
  test(`splash: ${c.name} -> opens and reports splash_shown once`, async () => {
    const h = await openPage('splash.html', {
      clock: true,
      invoke: { splash_shown: null },
      routes: c.route ? { '**/img/splashmorvekwin.png': c.route } : {},
    });
    await h.page.clock.runFor(100);
    await h.waitForCall('splash_shown');
    assert.match(await cardClass(h), /\bin\b/);
    // the 1.5 s fallback and later frames do not report again
    await h.page.clock.runFor(3000);
    assert.equal(h.callsOf('splash_shown').length, 1);
    assert.deepEqual(h.callsOf('splash_shown'), [{}]);
    assert.deepEqual(await h.errors(), []);
    await h.close();
  });
}

test('splash: a picture that never arrives opens the card after 1.5 s', async () => {
  const h = await openPage('splash.html', {
    clock: 'paused', // real time on a slow machine must not reach the 1.5 s fallback first
    waitUntil: 'domcontentloaded',
    invoke: { splash_shown: null },
    routes: { '**/img/splashmorvekwin.png': () => {} }, // never answered
  });
  await h.page.clock.runFor(1000);
  assert.equal(h.callsOf('splash_shown').length, 0);
  assert.doesNotMatch(await cardClass(h), /\bin\b/);
  await h.page.clock.runFor(700);
  await h.waitForCall('splash_shown');
  assert.match(await cardClass(h), /\bin\b/);
  await h.page.clock.runFor(3000);
  assert.equal(h.callsOf('splash_shown').length, 1);
  await h.close();
});

test('splash: splash_close turns the card to its closing state', async () => {
  const h = await openPage('splash.html', { invoke: { splash_shown: null } });
  await h.waitForCall('splash_shown');
  assert.equal(await h.listeners('splash_close'), 1);
  await h.emit('splash_close', null);
  const cls = await cardClass(h);
  assert.match(cls, /\bout\b/);
  assert.doesNotMatch(cls, /\bin\b/);
  await h.close();
});

test('splash: a refused splash_shown is ignored', async () => {
  const h = await openPage('splash.html', { invoke: { splash_shown: reject('boom') } });
  await h.waitForCall('splash_shown');
  await until(async () => /\bin\b/.test(await cardClass(h)), { message: 'card open' });
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test('splash: without the shell the card still opens', async () => {
  const h = await openPage('splash.html', { shell: false });
  await until(async () => /\bin\b/.test(await cardClass(h)), { message: 'card open' });
  const r = await h.page.evaluate(() => ({
    lang: document.documentElement.lang,
    title: document.title,
    alt: document.getElementById('pic').alt,
    menuPrevented: !document.dispatchEvent(new MouseEvent('contextmenu', { cancelable: true, bubbles: true })),
  }));
  assert.deepEqual(r, { lang: 'pt-BR', title: 'DevoduZor', alt: 'DevoduZor', menuPrevented: true });
  assert.deepEqual(await h.errors(), []);
  await h.close();
});
