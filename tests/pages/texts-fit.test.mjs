// Every page, at its window's real size, in Portuguese, English and Spanish:
// no text on screen is cut (an ellipsis, a clamp, a box too narrow for it) or
// runs out of a box that clips it. Each page opens once; the language changes
// live, the way the settings change it, and each view is checked per language.
//
// Texts that come from outside the program may be cut on purpose: an element
// showing one carries `data-user-text` (the clipboard cards' content, a file's
// name, size and date, the account's name and e-mail, a device's name), and the
// check leaves it out. The data below keeps the other outside texts short.
// Scrollbars are drawn with their room taken, as in the program's windows.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, until, drawScrollbars } from './harness.mjs';
import { openMorvek, keyOf, SETTINGS as MORVEK_SETTINGS } from './morvek-env.mjs';
import { openSpotlight, show } from './spotlight-env.mjs';

const LANGS = ['pt', 'en', 'es'];
// Bounded waits for states, generous for a loaded machine.
const WAIT = { timeout: 60_000 };
drawScrollbars();

/**
 * Runs in the page: the texts on screen that are cut or run out of a box that
 * clips them, as "where: what (by N px)". A box that scrolls does not cut what
 * it scrolls; an element too small to see (a screen-reader label) is not read.
 */
function findCuts() {
  const SLACK = 1;
  const found = [];
  const name = (el) => {
    let s = el.tagName.toLowerCase();
    if (el.id) s += '#' + el.id;
    else if (el.classList.length) s += '.' + [...el.classList].join('.');
    return s;
  };
  const path = (el) => {
    const parts = [];
    for (let e = el; e && e !== document.body && parts.length < 3; e = e.parentElement) parts.unshift(name(e));
    return parts.join(' > ');
  };
  const shown = (el) => el.checkVisibility({ opacityProperty: true, visibilityProperty: true, contentVisibilityAuto: true });
  const report = (el, text, what, by) => found.push(`${path(el)} "${text.slice(0, 60)}": ${what} (by ${Math.ceil(by)} px)`);
  const clips = (v) => v === 'hidden' || v === 'clip';
  const scrolls = (v) => v === 'auto' || v === 'scroll';
  const canvas = document.createElement('canvas').getContext('2d');

  // The box of the element's own text (its text nodes, not its children).
  const textBox = (el) => {
    const range = document.createRange();
    let box = null;
    for (const n of el.childNodes) {
      if (n.nodeType !== 3 || !n.nodeValue.trim()) continue;
      range.selectNodeContents(n);
      for (const r of range.getClientRects()) {
        if (r.width === 0 && r.height === 0) continue;
        box = box ? { left: Math.min(box.left, r.left), top: Math.min(box.top, r.top), right: Math.max(box.right, r.right), bottom: Math.max(box.bottom, r.bottom) }
          : { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      }
    }
    return box;
  };

  // Walks up the boxes that can clip `el`: an absolutely placed element is
  // clipped only from its containing block up, a fixed one only by the window.
  function outOfClips(el, text, box) {
    let axisX = true;
    let axisY = true;
    let pos = getComputedStyle(el).position;
    for (let a = el.parentElement; a && a !== document.documentElement && (axisX || axisY); a = a.parentElement) {
      const s = getComputedStyle(a);
      const contains = pos === 'fixed' ? s.transform !== 'none' || s.filter !== 'none' || /paint|layout|strict|content/.test(s.contain)
        : pos === 'absolute' ? s.position !== 'static' || s.transform !== 'none' : true;
      if (!contains) continue;
      pos = s.position;
      const r = a.getBoundingClientRect();
      const left = r.left + a.clientLeft;
      const top = r.top + a.clientTop;
      if (axisX && clips(s.overflowX)) {
        const over = Math.max(left - box.left, box.right - (left + a.clientWidth));
        if (over > SLACK) report(el, text, `runs out of ${name(a)} sideways`, over);
      }
      if (axisY && clips(s.overflowY)) {
        const over = Math.max(top - box.top, box.bottom - (top + a.clientHeight));
        if (over > SLACK) report(el, text, `runs out of ${name(a)} upright`, over);
      }
      // What a box scrolls to is reachable; the boxes above it clip the scroller, not the text.
      if (scrolls(s.overflowX)) axisX = false;
      if (scrolls(s.overflowY)) axisY = false;
    }
    // The window clips whatever no scroller above has taken.
    const over = Math.max(axisX ? Math.max(-box.left, box.right - innerWidth) : 0, axisY ? Math.max(-box.top, box.bottom - innerHeight) : 0);
    if (over > SLACK) report(el, text, 'runs out of the window', over);
  }

  for (const el of document.body.querySelectorAll('*')) {
    if (el.closest('script, style, template, option, [inert], [data-user-text]')) continue;
    const own = [...el.childNodes].filter((n) => n.nodeType === 3 && n.nodeValue.trim()).map((n) => n.nodeValue.trim()).join(' ');
    const hint = (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA') && !el.value && el.placeholder ? el.placeholder : '';
    if (!own && !hint) continue;
    if (!shown(el)) continue;
    const rect = el.getBoundingClientRect();
    if (rect.width <= 2 || rect.height <= 2) continue;
    const s = getComputedStyle(el);
    if (hint) {
      canvas.font = s.font;
      const room = el.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      const need = canvas.measureText(hint).width;
      if (need - room > SLACK) report(el, hint, 'placeholder cut', need - room);
      continue;
    }
    if (!scrolls(s.overflowX) && s.overflowX !== 'visible' && el.scrollWidth - el.clientWidth > SLACK) {
      report(el, own, s.textOverflow === 'ellipsis' ? 'ends in an ellipsis' : 'cut sideways', el.scrollWidth - el.clientWidth);
    }
    if (!scrolls(s.overflowY) && s.overflowY !== 'visible' && el.scrollHeight - el.clientHeight > SLACK) {
      report(el, own, 'cut upright', el.scrollHeight - el.clientHeight);
    }
    const box = textBox(el);
    if (box) outOfClips(el, own, box);
  }
  return found;
}

// Switches the page's language the way a change in the settings does, and
// waits for the page to have drawn it.
async function useLanguage(h, lang) {
  await h.page.evaluate((l) => window.I18n.use(l), lang);
  await until(() => h.page.evaluate((l) => document.documentElement.lang === (l === 'pt' ? 'pt-BR' : l), lang), WAIT);
  await frame(h);
}
const frame = (h) => h.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

/**
 * Checks each view of a page in every language. views: [[name, async (h) => brings the view]].
 * Returns the problems found, one line each.
 */
async function walk(h, page, views) {
  const problems = [];
  for (const lang of LANGS) {
    await useLanguage(h, lang);
    for (const [view, bring] of views) {
      await bring(h);
      await frame(h);
      for (const p of await h.page.evaluate(findCuts)) problems.push(`${page} ${lang}, ${view}: ${p}`);
    }
  }
  return problems;
}

const NOW = Date.now();
const SIGNED_OUT = { signed_in: false, user: null, sync: { enabled: false, last_sync: null, pending_choice: false } };

// Clipboard history with four-digit counts on the chips: every item and the files past 999,
// all favourites, which the history's limit never trims.
function bigHistory() {
  const clips = [];
  const kinds = ['text', 'link', 'color'];
  for (let i = 0; i < 1012; i++) {
    const type = i < 1000 ? 'file' : kinds[i % kinds.length];
    const item = { id: i + 1, type, text: type === 'color' ? '#1e90ff' : type === 'link' ? 'https://example.org/' + i : 'item ' + i, fav: true, ts: NOW - i * 1000 };
    if (type === 'file') item.files = [{ name: 'a.txt', dir: false }];
    clips.push(item);
  }
  return clips;
}

// The windows are independent: their pages load side by side.
describe('texts fit their boxes', { concurrency: true }, () => {
  test('the morvek page: every tab, the clipboard with four-digit counts', async () => {
    const h = await openMorvek({
      settings: { language: 'pt', notes_widget: 'always' },
      data: {
        version: 1,
        todos: [{ id: 90001, text: 'Buy milk', date: keyOf(new Date()), time: '10:00', done: false }],
        notes: [{ id: 90002, title: 'Groceries', html: '<p>eggs</p>', pinned: false, created: NOW, updated: NOW }],
        clips: bigHistory(),
        apps: [{ id: 'term.desktop', name: 'Terminal' }],
        files: [{ id: 90004, path: '/h/report.txt', name: 'report.txt', addedAt: 1000, pinned: false }],
      },
      invoke: {
        get_language: { pref: 'pt', lang: 'pt' }, get_app_icons: ({ ids }) => ids.map(() => null), launch_app: null, list_apps: [],
        inspect_files: ({ paths }) => paths.map((p) => ({ path: p, name: p.split('/').pop(), exists: true, isDirectory: false, size: 10, createdAtMs: 1, modifiedAtMs: 1 })),
        read_file_image_preview: null,
      },
    });
    const tab = (name) => async (x) => { await x.page.click(`.nav-btn[data-tab="${name}"]`); };
    const problems = await walk(h, 'morvek', [
      ['Home', tab('home')], ['Quick', tab('quick')], ['Files', tab('files')], ['Clipboard', tab('clipboard')],
    ]);
    assert.deepEqual(problems, []);
    assert.equal(await h.page.evaluate(() => document.getElementById('cn-file').textContent), '1000');
    await h.close();
  });

  test('the settings page: every section, signed out', async () => {
    const state = {
      ...MORVEK_SETTINGS, language: 'pt', start_with_windows: false, media_pill: true, media_home_player: true, media_pill_title: false,
      clip_capture: true, clip_panel: true, clip_panel_secs: 5, clip_limit: 200, spotlight: true, spotlight_shortcut: 'Alt+Space',
      spotlight_scope: 'everywhere', spotlight_files: true, spotlight_contents: true, spotlight_tools: true, spotlight_dictionary: true,
      spotlight_timers: true, spotlight_morvek_data: true, spotlight_web: true, fps_mode: true, fps_activation: 'auto',
      fps_position: 'left', fps_metric: 'usage', fps_show_ram: false, fps_target: 0, fps_opacity: 70, fps_temp_warn: 80,
      fps_temp_crit: 90, fps_hide_from_capture: true, fps_shortcut: 'Alt+Shift+F',
    };
    const h = await openPage('settings.html', {
      viewport: { width: 780, height: 540 },
      storage: { 'morvek-lang': 'pt', 'settings-tab': 'geral' },
      invoke: {
        get_settings: () => ({ ...state }), get_language: { pref: 'pt', lang: 'pt' }, hide: null, take_settings_tab: null,
        account_get: SIGNED_OUT, account_refresh: SIGNED_OUT, devices_list: { devices: [] },
        calendar_status: { available: true, connected: false, profile_authorized: false },
        fps_sessions: [{ game: 'Doom', outcome: 'unexpected', stutters: 2, fps: 60, low1: 40, low01: 30, seconds: 30, exitCode: null, maxGpuTemp: 70, endedAt: NOW, diagnosis: '' }],
      },
    });
    await h.page.waitForFunction(() => !document.getElementById('account-section').classList.contains('loading'), null, WAIT);
    const tabs = await h.page.evaluate(() => [...document.querySelectorAll('[role="tab"][data-tab]')].map((t) => t.id));
    assert.ok(tabs.includes('tab-geral') && tabs.includes('tab-fps-reports'));
    const problems = await walk(h, 'settings', tabs.map((id) => [id, async (x) => { await x.page.click('#' + id); }]));
    assert.deepEqual(problems, []);
    await h.close();
  });

  test('the launcher', async () => {
    const h = await openSpotlight({ invoke: { get_language: { pref: 'pt', lang: 'pt' } } });
    await show(h);
    assert.deepEqual(await walk(h, 'launcher', [['opened', async () => {}]]), []);
    await h.close();
  });

  // [page, window size, commands, views]
  const WINDOWS = [
    ['login.html', [600, 700], { take_login_mode: null, close_login: null, start_drag: null, open_url: null }, [
      ['sign in', async (h) => { await h.waitForCall('take_login_mode', WAIT); await h.page.evaluate(() => document.querySelector('[data-switch="login"]').click()); }],
      ['register', async (h) => { await h.page.evaluate(() => document.querySelector('[data-switch="register"]').click()); }],
    ]],
    ['update.html', [580, 600], { updates_pending: null, close_update_window: null, open_url: null, start_drag: null,
      updates_check: { available: false, version: '1.3.5', current: '1.3.5', notes: '' } }, [
      ['checked', async (h) => { await h.waitForCall('updates_check', WAIT); }],
    ]],
    ['calendar-event.html', [540, 560], { take_calendar_event_date: '2025-03-01', account_get: SIGNED_OUT,
      calendar_status: { available: true, connected: false }, close_calendar_event: null, open_settings_tab: null, start_drag: null }, [
      ['new event', async (h) => { await h.waitForCall('calendar_status', WAIT); }],
    ]],
    ['hud.html', [430, 470], { fps_hud_state: { position: 'left', name: 'game', shortcut: 'Alt+Shift+F', fps: 100, avg_fps: 97.6, frame_ms: 10.04,
      low1: 80, low01: 62, target: 100, opacity: 80, metric: 'usage', show_ram: true, ready: true, cpu_temp: 70, gpu_temp: 66, gpu_usage: 50,
      cpu_usage: 40, ram_usage: 55, vram_used_mb: 2048, vram_total_mb: 8192, temp_warn: 80, temp_crit: 90, expanded: true } }, [
      ['shown', async (h) => { await h.page.waitForFunction(() => document.getElementById('hud').classList.contains('visible'), null, WAIT); }],
    ]],
    // The side window is a pill until the pointer comes, then the native side grows it to its card.
    ['side.html', [112, 38], {}, [
      ['pill', async (h) => { await h.page.setViewportSize({ width: 112, height: 38 }); }],
      ['card', async (h) => { await h.page.setViewportSize({ width: 330, height: 452 }); }],
    ]],
  ];

  // The splash is a picture with no text of its own, so it is not walked.
  test('the small windows: sign-in, update, new event, game HUD, side morvek', async () => {
    const opened = await Promise.all(WINDOWS.map(([page, [width, height], invoke]) => openPage(page, {
      viewport: { width, height }, storage: { 'morvek-lang': 'pt' },
      invoke: { get_language: { pref: 'pt', lang: 'pt' }, get_settings: { ...MORVEK_SETTINGS, language: 'pt' }, set_drawn: null, set_side_expanded: null, ...invoke },
    })));
    const problems = [];
    for (const [i, [page, , , views]] of WINDOWS.entries()) {
      problems.push(...await walk(opened[i], page, views));
      await opened[i].close();
    }
    assert.deepEqual(problems, []);
  });
});
