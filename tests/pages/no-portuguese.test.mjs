// In English and in Spanish no page shows a Portuguese text: every text on
// screen that is still a Portuguese dictionary key (or reads like one of its
// patterns), or that carries letters only Portuguese uses, skipped the
// translation. Each page is walked through its views with English data.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { openPage, until, UI_ROOT } from './harness.mjs';
import { openMorvek, keyOf } from './morvek-env.mjs';
import { openSpotlight, show, type } from './spotlight-env.mjs';
import { SETTINGS } from './morvek-env.mjs';

const dicts = (() => {
  const win = {};
  win.window = win;
  const ctx = vm.createContext(win);
  for (const f of ['i18n/en.js', 'i18n/es.js']) vm.runInContext(fs.readFileSync(path.join(UI_ROOT, f), 'utf8'), ctx);
  return win.__I18N;
})();

const escape = (t) => t.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
// Texts that give the Portuguese away in `lang`: keys translated otherwise,
// and the patterns of keys with placeholders.
function detector(lang) {
  const dict = dicts[lang];
  const own = new Set(Object.values(dict).map((v) => v.replace(/\s+/g, ' ').trim()));
  const exact = new Set();
  const patterns = [];
  for (const [k, v] of Object.entries(dict)) {
    if (k === v) continue;
    if (/\{[A-Za-z0-9_]+\}/.test(k)) {
      const re = '^' + k.split(/\{[A-Za-z0-9_]+\}/).map(escape).join('.+?') + '$';
      if (!/^\^\.\+\?\$$/.test(re)) patterns.push(new RegExp(re));
    } else if (!own.has(k)) {
      exact.add(k);
    }
  }
  return (text) => {
    if (own.has(text)) return false;
    return exact.has(text) || patterns.some((re) => re.test(text)) || /[ãõçâêôÃÕÇÂÊÔ]/.test(text);
  };
}

/** Texts on screen: rendered text nodes, the chosen option of selects, placeholders of empty fields. */
function onScreen(h) {
  return h.page.evaluate(() => {
    const out = new Set();
    const shown = (el) => el && el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true }) && el.getClientRects().length > 0;
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      const text = n.textContent.replace(/\s+/g, ' ').trim();
      if (!text || !el || el.closest('script, style, option, [data-user-text]')) continue;
      if (shown(el)) out.add(text);
      // a whole element's text, for texts built from several nodes
      const whole = el.textContent.replace(/\s+/g, ' ').trim();
      if (whole && shown(el) && el.children.length === 0) out.add(whole);
    }
    for (const s of document.querySelectorAll('select')) {
      if (shown(s) && s.selectedOptions[0]) out.add(s.selectedOptions[0].textContent.replace(/\s+/g, ' ').trim());
    }
    for (const i of document.querySelectorAll('input[placeholder], textarea[placeholder], [contenteditable][data-placeholder]')) {
      const p = i.getAttribute('placeholder') || i.getAttribute('data-placeholder');
      if (shown(i) && !i.value && p) out.add(p.trim());
    }
    return [...out];
  });
}

async function expectNone(h, lang, where) {
  const isPt = detector(lang);
  const found = (await onScreen(h)).filter(isPt);
  assert.deepEqual(found, [], `${lang}, ${where}: Portuguese on screen`);
}

const NOW = Date.now();
const today = keyOf(new Date());
const MORVEK_DATA = {
  version: 1,
  todos: [{ id: 1, text: 'Buy milk', date: today, time: '10:00', done: false }],
  notes: [{ id: 2, title: 'Groceries', html: '<p>eggs</p>', pinned: false, created: NOW, updated: NOW }],
  clips: [{ id: 3, type: 'text', text: 'hello world', fav: false, ts: NOW - 1000 }],
  apps: [{ id: 'term.desktop', name: 'Terminal' }],
  files: [{ id: 4, path: '/h/report.txt', name: 'report.txt', addedAt: 1000, pinned: false }],
};

for (const lang of ['en', 'es']) {
  const language = { get_language: { pref: lang, lang } };
  const storage = { 'morvek-lang': lang };
  const waitLang = (h) => until(() => h.page.evaluate((l) => document.documentElement.lang === l, lang));

  test(`${lang}: the morvek page, every tab and the notes`, async () => {
    const h = await openMorvek({
      storage, settings: { language: lang, notes_widget: 'always' }, data: MORVEK_DATA,
      invoke: {
        ...language, get_app_icons: ({ ids }) => ids.map(() => null), launch_app: null, list_apps: [],
        inspect_files: ({ paths }) => paths.map((p) => ({ path: p, name: p.split('/').pop(), exists: true, isDirectory: false, size: 10, createdAtMs: 1, modifiedAtMs: 1 })),
        read_file_image_preview: null,
      },
    });
    await waitLang(h);
    await expectNone(h, lang, 'Home');
    await h.page.click('.tf-btn[data-view="done"]');
    await expectNone(h, lang, 'Home, done tasks');
    for (const tab of ['quick', 'files', 'clipboard']) {
      await h.page.click(`.nav-btn[data-tab="${tab}"]`);
      await expectNone(h, lang, tab);
    }
    await h.page.click('.note-card');
    await expectNone(h, lang, 'a note open');
    await h.page.click('#npv-edit');
    await expectNone(h, lang, 'a note in the editor');
    await h.close();
  });

  test(`${lang}: the settings page, every section and the game reports`, async () => {
    const state = { ...SETTINGS, language: lang, fps_shortcut: 'Alt+Shift+F', spotlight_shortcut: 'Alt+Space', fps_activation: 'auto', fps_position: 'left', fps_metric: 'usage', fps_opacity: 70 };
    const h = await openPage('settings.html', {
      viewport: { width: 900, height: 700 }, storage,
      invoke: { get_settings: () => ({ ...state }), ...language, hide: null,
        fps_sessions: [{ game: 'Doom', outcome: 'unexpected', stutters: 2, fps: 60, low1: 40, low01: 30, seconds: 30, exitCode: null, maxGpuTemp: 70, endedAt: NOW, diagnosis: '' }] },
    });
    await waitLang(h);
    const tabs = await h.page.evaluate(() => [...document.querySelectorAll('[role="tab"][data-tab]')].map((t) => t.id));
    assert.ok(tabs.includes('tab-fps-reports'));
    for (const id of tabs) {
      await h.page.click('#' + id);
      if (id === 'tab-fps-reports') await h.waitForCall('fps_sessions');
      await expectNone(h, lang, id);
    }
    await h.page.click('#tab-fps-reports');
    await h.page.click('.fps-report-row');
    await expectNone(h, lang, 'a game report open');
    await h.page.keyboard.press('Escape');
    await h.page.selectOption('#fps-report-filter', 'normal');
    await h.page.waitForSelector('.fps-report-empty');
    await expectNone(h, lang, 'no report in the filter');
    await h.close();
  });

  test(`${lang}: the launcher`, async () => {
    const h = await openSpotlight({ storage, settings: { language: lang }, invoke: language });
    await waitLang(h);
    await show(h);
    await expectNone(h, lang, 'opened');
    await type(h, 'term');
    await until(() => h.page.evaluate(() => document.querySelectorAll('#list > .row').length > 0));
    await expectNone(h, lang, 'with results');
    await h.close();
  });

  // The splash is a picture only and loads no translation script.
  for (const page of ['login.html', 'calendar-event.html', 'update.html', 'hud.html', 'splash.html', 'side.html']) {
    test(`${lang}: ${page}`, async () => {
      const h = await openPage(page, { storage, invoke: { ...language, get_settings: { ...SETTINGS, language: lang } } });
      if (page !== 'splash.html') await waitLang(h);
      await expectNone(h, lang, page);
      await h.close();
    });
  }
}
