// Opens the launcher page with a fake native side: settings, an app list,
// the morvek's data and every command the page uses answered by default.
import { openPage, until } from './harness.mjs';

export const SETTINGS = {
  theme: 'dark', language: 'pt', show_widgets: true,
  spotlight: true, spotlight_files: true, spotlight_contents: true, spotlight_tools: true, spotlight_dictionary: true,
  spotlight_timers: true, spotlight_morvek_data: true, spotlight_web: true,
};

export const APPS = [
  { name: 'Visual Studio Code', id: 'code.desktop' },
  { name: 'Google Chrome', id: 'chrome.desktop' },
  { name: 'Calculadora', id: 'calc.desktop' },
  { name: 'Café Player', id: 'cafe.desktop' },
  { name: 'Terminal', id: 'term.desktop' },
  { name: 'Text Editor', id: 'text.desktop' },
  { name: 'Teams <b>x</b>', id: 'teams.desktop' },
];

export const DAY = 86400000;

/** The morvek data relative to `now` (Unix ms). */
export function morvekData(now) {
  return {
    clips: [
      { type: 'link', text: 'https://example.org/relatorio', fav: true, ts: now - 1000 },
      { type: 'text', text: 'texto <img src=x onerror="window.__pwned=1"> relatorio', fav: false, ts: now - 2000 },
      { type: 'color', text: '#ff8800', fav: false, ts: now - 3000 },
    ],
    notes: [
      { title: 'Compras', text: 'leite, pão e café para a semana', updated: now - 5000 },
      { title: '', text: 'relatorio trimestral: revisar números', updated: now - 6000 },
    ],
    todos: [
      { text: 'Enviar relatorio', date: '2026-12-15', time: '10:00', done: false },
      { text: 'Pagar café', date: '', time: '', done: true },
    ],
  };
}

/**
 * openSpotlight({ settings, apps, data, files, invoke, storage, clock }): the page loaded, its
 * start-up calls answered. files: (args) => reply of spotlight_files (default: no hits).
 */
export async function openSpotlight(opts = {}) {
  const settings = { ...SETTINGS, ...(opts.settings || {}) };
  const invoke = {
    get_settings: () => ({ ...settings }),
    list_apps: opts.apps || APPS,
    spotlight_refresh_apps: opts.apps || APPS,
    get_app_icons: (args) => args.ids.map(() => null),
    spotlight_warm: null,
    spotlight_files: opts.files || ((args) => ({ hits: [], seq: args.seq })),
    spotlight_preview: { kind: 'file', size: 10, modified: 0 },
    spotlight_data: opts.data || { clips: [], notes: [], todos: [] },
    spotlight_timer_list: [],
    spotlight_timer_add: 1,
    spotlight_timer_cancel: null,
    spotlight_widget: null,
    spotlight_close: null,
    launch_app: null, copy_clip: null, open_path: null, reveal_path: null, open_url: null, open_settings_window: null,
    ...(opts.invoke || {}),
  };
  const h = await openPage('spotlight.html', {
    viewport: { width: 904, height: 744 },
    ...opts,
    storage: { 'morvek-lang': 'pt', ...(opts.storage || {}) },
    clock: opts.clock ? 'paused' : false,
    invoke,
    // The launcher's window is prepared hidden, so its page loads unseen;
    // `visible` loads it as a window shown before its page was ready.
    initScript: opts.visible ? undefined : () => {
      Object.defineProperty(Document.prototype, 'visibilityState', { get: () => 'hidden', configurable: true });
    },
  });
  h.settings = settings;
  await h.waitForCall('list_apps');
  await until(() => h.page.evaluate(() => window.SP && window.SP.S.apps.length > 0 && window.SP.S.settings.spotlight === true));
  await h.page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; animation: none !important; }' });
  return h;
}

/** Shows the launcher as the native side does, and waits for the morvek data. */
export async function show(h) {
  const before = h.callsOf('spotlight_data').length;
  await h.emit('spotlight_show');
  await h.waitForCall('spotlight_data', { count: before + 1 });
  // The reply lands in a task of its own; two round trips let it run (no timer: the clock may be paused).
  await h.page.evaluate(() => 0);
  await h.page.evaluate(() => 0);
}

/** Types q into the field as a replacement of its text (one input event). */
export async function type(h, q) {
  await h.page.evaluate((text) => {
    const f = document.getElementById('q');
    f.value = text;
    f.dispatchEvent(new Event('input'));
  }, q);
}

/** The rows as the user reads them: {head} or {title, sub, kind, sel, cls}. */
export function rows(h) {
  return h.page.evaluate(() => [...document.querySelectorAll('#list > .head, #list > .row')].map((el) => (
    el.classList.contains('head') ? { head: el.textContent } : {
      title: (el.querySelector('.t, .big') || {}).textContent,
      sub: (el.querySelector('.s') || {}).textContent,
      kind: (el.querySelector('.kd') || {}).textContent,
      sel: el.classList.contains('sel'),
    })));
}

export const titles = async (h) => (await rows(h)).filter((r) => !r.head).map((r) => r.title);
export const heads = async (h) => (await rows(h)).filter((r) => r.head).map((r) => r.head);
export const selected = async (h) => (await rows(h)).find((r) => r.sel)?.title;
export const key = (h, k) => h.page.press('#q', k);

/** Selects the item with this title as the mouse would (navigated), in one step in the page. */
export async function pickTitle(h, title) {
  const ok = await h.page.evaluate((t) => {
    const i = SP.S.items.findIndex((it) => it.title === t);
    if (i < 0) return false;
    SP.S.sel = i;
    SP.S.navigated = true;
    SP.render();
    return true;
  }, title);
  if (!ok) throw new Error('no item titled ' + title);
}
