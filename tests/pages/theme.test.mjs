import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, reject, deferred, until } from './harness.mjs';

// A page that follows the theme: theme.js first in the head, a probe that notes the
// theme before the body exists, two wordmarks and a few elements with titles.
const FIXTURE = `<!doctype html>
<html lang="pt-BR"><head><meta charset="utf-8">
<script src="theme.js"></script>
<script>window.__firstPaint = document.documentElement.getAttribute('data-theme');</script>
<title>Fixture</title>
</head><body>
<img class="brand-logo" id="logo1" src="img/morvek.png" alt="">
<img class="brand-logo" id="logo2" src="img/morvek.png" alt="">
<img id="other" src="img/pdf.png" alt="">
<button id="icon" title="Fechar"><svg viewBox="0 0 10 10"><title>x</title><path d="M0 0L10 10"/></svg></button>
<button id="text" title="Salvar">Salvar</button>
<button id="labelled" title="Fechar" aria-label="Fechar janela"></button>
<span id="tip" data-tip="Dica"></span>
</body></html>`;

const THEME = () => document.documentElement.getAttribute('data-theme');

async function state(h) {
  return h.page.evaluate(() => ({
    theme: document.documentElement.getAttribute('data-theme'),
    scheme: document.documentElement.style.colorScheme,
    first: window.__firstPaint,
    logos: [...document.querySelectorAll('img.brand-logo')].map((i) => i.getAttribute('src')),
    other: document.getElementById('other').getAttribute('src'),
    stored: (() => { try { return localStorage.getItem('morvek-theme'); } catch { return 'n/a'; } })(),
  }));
}

const FIRST_PAINT = [
  { stored: undefined, system: 'dark', want: 'dark' },
  { stored: 'dark', system: 'light', want: 'dark' },
  { stored: 'blue', system: 'light', want: 'dark' },
  { stored: 'Light', system: 'light', want: 'dark' },
  { stored: 'light', system: 'dark', want: 'light' },
  { stored: 'auto', system: 'light', want: 'light' },
  { stored: 'auto', system: 'dark', want: 'dark' },
];

for (const c of FIRST_PAINT) {
  test(`first paint: stored ${c.stored ?? 'nothing'}, system ${c.system} -> ${c.want}`, async () => {
    const h = await openPage('fixture.html', {
      html: FIXTURE, shell: false, colorScheme: c.system,
      storage: c.stored === undefined ? {} : { 'morvek-theme': c.stored },
    });
    const s = await state(h);
    assert.equal(s.first, c.want, 'theme set before the body is parsed');
    assert.equal(s.theme, c.want);
    assert.equal(s.scheme, c.want);
    const logo = c.want === 'light' ? 'img/morvek_escuro.png' : 'img/morvek.png';
    assert.deepEqual(s.logos, [logo, logo]);
    assert.equal(s.other, 'img/pdf.png', 'only brand-logo images are swapped');
    await h.close();
  });
}

test('storage that throws: first paint dark, the setting still applies', async () => {
  const h = await openPage('fixture.html', {
    html: FIXTURE, storage: 'broken', invoke: { get_settings: { theme: 'light' } },
  });
  assert.equal(await h.page.evaluate(() => window.__firstPaint), 'dark');
  await until(async () => (await h.page.evaluate(THEME)) === 'light', { message: 'light' });
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test('get_settings corrects the stored theme and stores the setting', async () => {
  const h = await openPage('fixture.html', {
    html: FIXTURE, storage: { 'morvek-theme': 'dark' }, invoke: { get_settings: { theme: 'light' } },
  });
  await until(async () => (await state(h)).stored === 'light', { message: 'stored light' });
  const s = await state(h);
  assert.equal(s.first, 'dark');
  assert.equal(s.theme, 'light');
  assert.deepEqual(h.callsOf('get_settings'), [{}]);
  await h.close();
});

test('a failed get_settings keeps the first-paint theme until an event arrives', async () => {
  const h = await openPage('fixture.html', {
    html: FIXTURE, storage: { 'morvek-theme': 'light' },
    invoke: { get_settings: reject('poisoned lock: another task failed inside') },
  });
  await h.waitForCall('get_settings');
  assert.equal((await state(h)).theme, 'light');
  await h.emit('settings_changed', { theme: 'dark', language: 'auto' });
  assert.equal((await state(h)).theme, 'dark');
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test('settings_changed switches the theme live and announces it', async () => {
  const h = await openPage('fixture.html', {
    html: FIXTURE, storage: {}, invoke: { get_settings: { theme: 'dark' } },
  });
  await h.waitForCall('get_settings');
  await h.page.evaluate(() => {
    window.__themeEvents = [];
    window.addEventListener('morvek-theme', (e) => window.__themeEvents.push(e.detail));
  });
  const cases = [
    // payload theme, system, expected theme, expected stored preference
    [{ theme: 'light' }, 'dark', 'light', 'light'],
    [{ theme: 'auto' }, 'light', 'light', 'auto'],
    [{ theme: 'auto' }, 'dark', 'dark', 'auto'],
    [{ theme: 'sepia' }, 'light', 'dark', 'dark'],
    [{ language: 'en' }, 'light', 'dark', 'dark'],
    [{ theme: 'light', language: 'es' }, 'dark', 'light', 'light'],
  ];
  for (const [payload, system, want, stored] of cases) {
    await h.page.emulateMedia({ colorScheme: system });
    await h.emit('settings_changed', payload);
    const s = await state(h);
    assert.equal(s.theme, want, JSON.stringify(payload));
    assert.equal(s.stored, stored, JSON.stringify(payload));
    const logo = want === 'light' ? 'img/morvek_escuro.png' : 'img/morvek.png';
    assert.deepEqual(s.logos, [logo, logo]);
  }
  const events = await h.page.evaluate(() => window.__themeEvents);
  assert.ok(events.length >= cases.length, 'one morvek-theme event per apply at least');
  assert.equal(events.at(-1), 'light');
  await h.close();
});

test('an event for another key re-applies and rewrites the stored preference', async () => {
  const h = await openPage('fixture.html', {
    html: FIXTURE, storage: {}, invoke: { get_settings: { theme: 'light' } },
  });
  await until(async () => (await state(h)).stored === 'light', { message: 'stored light' });
  await h.page.evaluate(() => localStorage.setItem('morvek-theme', 'stale'));
  await h.emit('settings_changed', { theme: 'light', auto_hide: false });
  const s = await state(h);
  assert.equal(s.stored, 'light');
  assert.equal(s.theme, 'light');
  await h.close();
});

test('auto follows the system preference as it changes', async () => {
  const h = await openPage('fixture.html', {
    html: FIXTURE, colorScheme: 'light', storage: { 'morvek-theme': 'auto' },
    invoke: { get_settings: { theme: 'auto' } },
  });
  await h.waitForCall('get_settings');
  assert.equal((await state(h)).theme, 'light');
  await h.page.emulateMedia({ colorScheme: 'dark' });
  await until(async () => (await state(h)).theme === 'dark', { message: 'dark after the switch' });
  assert.deepEqual((await state(h)).logos, ['img/morvek.png', 'img/morvek.png']);
  await h.page.emulateMedia({ colorScheme: 'light' });
  await until(async () => (await state(h)).theme === 'light', { message: 'light again' });
  // with the preference "dark" the system has no say
  await h.emit('settings_changed', { theme: 'dark' });
  await h.page.emulateMedia({ colorScheme: 'light' });
  assert.equal((await state(h)).theme, 'dark');
  await h.close();
});

test('MorvekTheme.set/pref/resolved', async () => {
  const h = await openPage('fixture.html', {
    html: FIXTURE, colorScheme: 'light', shell: false, storage: {},
  });
  const r = await h.page.evaluate(() => {
    const out = [];
    for (const v of ['light', 'auto', 'dark', 'nonsense', undefined]) {
      MorvekTheme.set(v);
      out.push([MorvekTheme.pref(), MorvekTheme.resolved(), localStorage.getItem('morvek-theme')]);
    }
    return out;
  });
  assert.deepEqual(r, [
    ['light', 'light', 'light'],
    ['auto', 'light', 'auto'],
    ['dark', 'dark', 'dark'],
    ['dark', 'dark', 'dark'],
    ['dark', 'dark', 'dark'],
  ]);
  await h.close();
});

test('a reply held back still applies when it comes', async () => {
  const d = deferred();
  const h = await openPage('fixture.html', {
    html: FIXTURE, storage: {}, invoke: { get_settings: () => d.promise },
  });
  await h.waitForCall('get_settings');
  assert.equal((await state(h)).theme, 'dark');
  d.resolve({ theme: 'light' });
  await until(async () => (await state(h)).theme === 'light', { message: 'light' });
  await h.close();
});

test('title balloons are removed; labels are kept or copied', async () => {
  const h = await openPage('fixture.html', { html: FIXTURE, shell: false, storage: {} });
  const r = await h.page.evaluate(async () => {
    const get = (id) => {
      const el = document.getElementById(id);
      return { title: el.getAttribute('title'), label: el.getAttribute('aria-label') };
    };
    const late = document.createElement('button');
    late.id = 'late';
    document.body.appendChild(late);
    late.title = 'Depois';
    const nested = document.createElement('div');
    nested.innerHTML = '<span id="inner" title="Dentro"></span><svg><title>t</title></svg>';
    document.body.appendChild(nested);
    await new Promise((r) => setTimeout(r, 0));
    document.getElementById('text').setAttribute('title', 'De novo');
    await new Promise((r) => setTimeout(r, 0));
    return {
      icon: get('icon'), text: get('text'), labelled: get('labelled'), late: get('late'),
      inner: get('inner'),
      svgTitles: document.querySelectorAll('svg title').length,
      docTitle: document.title,
      tip: document.getElementById('tip').getAttribute('data-tip'),
      anyTitle: document.querySelectorAll('body [title]').length,
    };
  });
  assert.deepEqual(r.icon, { title: null, label: 'Fechar' });
  assert.deepEqual(r.text, { title: null, label: null });
  assert.deepEqual(r.labelled, { title: null, label: 'Fechar janela' });
  assert.deepEqual(r.late, { title: null, label: 'Depois' });
  assert.deepEqual(r.inner, { title: null, label: 'Dentro' });
  assert.equal(r.svgTitles, 0);
  assert.equal(r.docTitle, 'Fixture');
  assert.equal(r.tip, 'Dica');
  assert.equal(r.anyTitle, 0);
  await h.close();
});
