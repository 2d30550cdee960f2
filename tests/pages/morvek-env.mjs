// Opens the morvek page with a fake native side: settings, a stored
// document, and every command the page uses answered by default.
import { openPage, until } from './harness.mjs';

export const SETTINGS = {
  theme: 'dark', language: 'auto', always_on_top: true, smart_hide: true, auto_hide: true, side_morvek: false,
  dynamic_morvek: true, center_display: 'clock', expand_mode: 'hover', morvek_shortcut: false, rec_indicator: true,
  eyes_dance: true, eyes_react: true, eyes_sleep: true, eyes_typing: true, pill_weather: false, weather_location: '',
  temperature_unit: 'celsius', task_notice: true, task_notice_interval: 15, task_notice_duration: 4,
  tab_home: true, tab_quick: true, tab_files: true, tab_clipboard: true, tab_active_name_only: false,
  quick_apps_home: false, quick_dock: false, notes_widget: 'hover', show_widgets: true,
  pomodoro_focus: 25, pomodoro_short: 5, pomodoro_long: 15, pomodoro_cycles: 4, pomodoro_auto: false, widget_sound: true,
};

export const pad2 = (n) => String(n).padStart(2, '0');
export const keyOf = (d) => `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;

/**
 * openMorvek({ settings, data, invoke, clock, storage, ... }): the page after main_ready.
 * data: the reply of load_data (null by default). h.saved: every document passed to save_data.
 */
export async function openMorvek(opts = {}) {
  const saved = [];
  const settings = { ...SETTINGS, ...(opts.settings || {}) };
  const invoke = {
    get_settings: () => ({ ...settings }),
    load_data: opts.data === undefined ? null : opts.data,
    save_data: (args) => { saved.push(args.data); return null; },
    main_ready: null, set_hot: null, set_drawn: null, get_battery: { present: false, percent: 0, charging: false },
    get_foreground_state: { overApp: false, browser: false, maximized: false }, get_stealth: false,
    morvek_visible: true, get_recording_state: { recording: false }, open_settings_window: null, play_alert: null,
    open_url: null, set_panel_topmost: null, page_saved_for_quit: null,
    ...(opts.invoke || {}),
  };
  const h = await openPage('index.html', {
    viewport: { width: 960, height: 760 },
    ...opts,
    storage: { 'morvek-lang': 'pt', ...(opts.storage || {}) },
    clock: opts.clock ? 'paused' : false,
    invoke,
  });
  h.saved = saved;
  h.settings = settings;
  if (opts.waitReady !== false) await h.waitForCall('main_ready');
  // Settings land before main_ready in practice; wait for the page to have them.
  if (opts.waitReady !== false) await until(() => h.page.evaluate(() => window.MV && Object.keys(window.MV.settings).length > 0));
  // Transitions run on real time, not the fake clock: tests read final boxes.
  if (opts.motion !== true) {
    await h.page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; animation: none !important; }' });
  }
  // The introduction has its own tests; others start from its end.
  if (opts.intro !== true && opts.waitReady !== false) await h.page.evaluate(() => window.MV.clock.finishIntro());
  return h;
}

/**
 * Collapses the morvek as the native auto-collapse does: the pointer has left
 * it first. One left resting where the pill comes to be would open it again
 * on hover as soon as the browser notices the pill under it.
 */
export async function collapsed(h) {
  const { height } = h.page.viewportSize();
  await h.page.mouse.move(2, height - 2);
  await h.emit('collapse_morvek');
  await h.page.waitForFunction(() => document.getElementById('morvek').classList.contains('collapsed'));
}

export const hasClass = (h, id, cls) => h.page.evaluate(([i, c]) => document.getElementById(i).classList.contains(c), [id, cls]);
export const text = (h, sel) => h.page.evaluate((s) => document.querySelector(s).textContent, sel);
