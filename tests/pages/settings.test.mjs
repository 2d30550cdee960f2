import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, reject, deferred, answer, unreachable, until } from './harness.mjs';

const DEFAULTS = {
  theme: 'dark', language: 'auto', auto_hide: true, always_on_top: true, start_with_windows: false,
  task_notice: true, task_notice_interval: 15, task_notice_duration: 4, tab_home: true, tab_quick: true,
  tab_files: true, tab_clipboard: true, side_morvek: false, weather_location: '', temperature_unit: 'celsius',
  pill_weather: false, center_display: 'clock', media_pill: true, media_home_player: true,
  media_pill_title: false, rec_indicator: true, dynamic_morvek: true, eyes_dance: true, eyes_react: true,
  eyes_sleep: true, eyes_typing: true, quick_dock: false, notes_widget: 'hover', show_widgets: true,
  pomodoro_focus: 25, pomodoro_short: 5, pomodoro_long: 15, pomodoro_cycles: 4, pomodoro_auto: false,
  widget_sound: true, smart_hide: true, expand_mode: 'hover', morvek_shortcut: false, quick_apps_home: false,
  tab_active_name_only: false, clip_capture: true, clip_panel: true, clip_panel_secs: 5, clip_limit: 200,
  spotlight: true, spotlight_shortcut: 'Win+Space', spotlight_scope: 'everywhere', spotlight_files: true,
  spotlight_contents: true, spotlight_tools: true, spotlight_dictionary: true, spotlight_timers: true,
  spotlight_morvek_data: true, spotlight_web: true, fps_mode: true, fps_activation: 'auto',
  fps_position: 'left', fps_metric: 'usage', fps_show_ram: false, fps_target: 0, fps_opacity: 70,
  fps_temp_warn: 80, fps_temp_crit: 90, fps_hide_from_capture: true, fps_shortcut: 'Alt+Shift+F',
};
const rec = (over = {}) => ({ ...DEFAULTS, ...over });

// A fake native side: the setters store into `state` and answer the record.
function nativeSide(start = {}) {
  const state = rec(start);
  const setter = (args) => { state[args.key] = 'enabled' in args ? args.enabled : args.value; return { ...state }; };
  return {
    state,
    invoke: {
      get_settings: () => ({ ...state }),
      set_setting: setter, set_number_setting: setter, set_text_setting: setter,
      hide: null, start_drag: null, spotlight_record_shortcut: null,
    },
  };
}

async function open(start = {}, opts = {}) {
  const n = nativeSide(start);
  const h = await openPage('settings.html', {
    ...opts, invoke: { ...n.invoke, ...(opts.invoke || {}) }, storage: opts.storage || { 'morvek-lang': 'pt' },
  });
  h.native = n.state;
  await h.waitForCall('get_settings');
  await until(() => h.page.evaluate(() => document.querySelector('[data-key="tab_home"]').checked !== undefined));
  await h.page.waitForFunction(() => document.getElementById('shortcut-btn').textContent !== '');
  return h;
}

const status = (h) => h.page.evaluate(() => {
  const s = document.getElementById('status');
  return { text: s.textContent, error: s.classList.contains('error'), dyn: document.getElementById('dyn-status').textContent };
});
const disabled = (h, sel) => h.page.evaluate((s) => document.querySelector(s).disabled, sel);
const rowOff = (h, sel) => h.page.evaluate((s) => document.querySelector(s).closest('.row').classList.contains('off'), sel);
const idle = (h) => h.page.waitForFunction(() => !document.querySelector('[data-key="auto_hide"]').disabled);

test('every editable key has exactly one control, and each control commits through its command', async () => {
  const h = await open();
  const bound = await h.page.evaluate(() => {
    const out = [];
    for (const [attr, cmd] of [['data-key', 'set_setting'], ['data-num-key', 'set_number_setting'],
      ['data-text-key', 'set_text_setting'], ['data-seg-key', 'set_text_setting']]) {
      document.querySelectorAll(`[${attr}]`).forEach((el) => out.push({ key: el.getAttribute(attr), cmd }));
    }
    return out;
  });
  const keys = bound.map((b) => b.key);
  assert.equal(new Set(keys).size, keys.length, 'no key bound twice');
  const expected = Object.keys(DEFAULTS).filter((k) => !['fps_target', 'fps_temp_warn', 'fps_temp_crit', 'spotlight_shortcut'].includes(k));
  assert.deepEqual([...keys].sort(), [...expected].sort());
  assert.equal(keys.length, 61);
  for (const b of bound) {
    const t = typeof DEFAULTS[b.key];
    assert.equal(b.cmd, t === 'boolean' ? 'set_setting' : t === 'number' ? 'set_number_setting' : 'set_text_setting', b.key);
  }

  // one control of each kind, committed the way a user does it
  const cases = [
    [() => h.page.click('#tab-ilha'), () => h.page.click('[data-key="auto_hide"]'), 'set_setting', { key: 'auto_hide', enabled: false }],
    [() => h.page.click('#tab-ilha-widgets'), () => h.page.selectOption('[data-num-key="pomodoro_focus"]', '45'), 'set_number_setting', { key: 'pomodoro_focus', value: 45 }],
    [() => h.page.click('#tab-geral'), () => h.page.selectOption('[data-text-key="theme"]', 'light'), 'set_text_setting', { key: 'theme', value: 'light' }],
    [() => h.page.click('#tab-fps'), async () => { await h.page.fill('[data-text-key="fps_shortcut"]', ' ctrl+f9 '); await h.page.press('[data-text-key="fps_shortcut"]', 'Tab'); }, 'set_text_setting', { key: 'fps_shortcut', value: ' ctrl+f9 ' }],
  ];
  for (const [go, act, cmd, args] of cases) {
    await go();
    const before = h.callsOf(cmd).length;
    await act();
    await h.waitForCall(cmd, { count: before + 1 });
    assert.deepEqual(h.callsOf(cmd).at(-1), args);
    await idle(h);
  }
  await h.close();
});

test('segmented control saves a different value only', async () => {
  const h = await open();
  await h.page.click('#tab-ilha');
  await h.page.click('#dyn-open');
  await h.page.click('[data-seg-key] [data-value="clock"]');
  await h.page.click('[data-seg-key] [data-value="eyes"]');
  await h.waitForCall('set_text_setting');
  assert.deepEqual(h.callsOf('set_text_setting'), [{ key: 'center_display', value: 'eyes' }]);
  await idle(h);
  const sel = await h.page.evaluate(() => [...document.querySelectorAll('[data-seg-key] button')].map((b) => b.getAttribute('aria-selected')));
  assert.deepEqual(sel, ['false', 'true']);
  await h.close();
});

// [description, record overrides, { selector: [disabled, row dimmed] } ]
const RULES = [
  ['defaults', {}, {
    '[data-key="side_morvek"]': [true, false], '#side-blocked-hint': ['hidden', false],
    '[data-key="smart_hide"]': [false, false], '#weather-location': [true, true],
    '[data-text-key="temperature_unit"]': [true, true], '[data-key="eyes_react"]': [true, true],
    '[data-key="tab_home"]': [false, false], '#shortcut-default': [true, false],
    '[data-num-key="clip_panel_secs"]': [false, false],
  }],
  ['only Início on', { tab_quick: false, tab_files: false, tab_clipboard: false }, {
    '[data-key="tab_home"]': [true, false], '[data-key="tab_quick"]': [false, false],
  }],
  ['two tabs on', { tab_files: false, tab_clipboard: false }, {
    '[data-key="tab_home"]': [false, false], '[data-key="tab_quick"]': [false, false],
  }],
  ['always on top off', { always_on_top: false }, {
    '[data-key="side_morvek"]': [false, false], '#side-blocked-hint': ['hidden', true],
    '[data-key="smart_hide"]': [true, true], '#weather-location': [true, true],
  }],
  ['always on top on', { always_on_top: true, side_morvek: true }, {
    '#side-blocked-hint': ['hidden', false], '#weather-location': [true, true],
  }],
  ['weather in the pill', { pill_weather: true }, {
    '#weather-location': [false, false], '[data-text-key="temperature_unit"]': [false, false],
  }],
  ['side window on, not on top', { side_morvek: true, always_on_top: false }, {
    '#weather-location': [false, false],
  }],
  ['eyes with media off', { center_display: 'eyes', media_pill: false }, {
    '[data-key="eyes_dance"]': [true, false], '[data-key="eyes_react"]': [false, false],
    '[data-key="eyes_sleep"]': [false, false], '[data-key="eyes_typing"]': [false, false],
  }],
  ['clock shows', { center_display: 'clock' }, {
    '[data-key="eyes_dance"]': [true, true], '[data-key="eyes_typing"]': [true, true],
  }],
  ['clipboard off', { clip_capture: false }, {
    '[data-num-key="clip_limit"]': [true, true], '[data-key="clip_panel"]': [true, true],
    '[data-num-key="clip_panel_secs"]': [true, true],
  }],
  ['dynamic off alone', { dynamic_morvek: false }, {
    '[data-num-key="clip_limit"]': [false, false], '[data-key="clip_panel"]': [false, false],
    '[data-num-key="clip_panel_secs"]': [true, true], '#dyn-banner': ['hidden', false],
  }],
  ['copy panel off', { clip_panel: false }, { '[data-num-key="clip_panel_secs"]': [true, true] }],
  ['task notice off', { task_notice: false }, {
    '[data-num-key="task_notice_interval"]': [true, true], '[data-num-key="task_notice_duration"]': [true, true],
  }],
  ['launcher off', { spotlight: false, spotlight_shortcut: 'Alt+Space' }, {
    '[data-key="spotlight_files"]': [true, true], '[data-key="spotlight_web"]': [true, true],
    '[data-text-key="spotlight_scope"]': [true, true], '#shortcut-btn': [true, true],
    '#shortcut-default': [true, true], '[data-key="spotlight"]': [false, false],
  }],
  ['file search off', { spotlight_files: false, spotlight_shortcut: 'Alt+Space' }, {
    '[data-key="spotlight_contents"]': [true, true], '[data-key="spotlight_tools"]': [false, false],
    '[data-text-key="spotlight_scope"]': [false, false], '#shortcut-default': [false, false],
  }],
  ['widgets off', { show_widgets: false }, {
    '[data-num-key="pomodoro_focus"]': [true, true], '[data-key="pomodoro_auto"]': [true, true],
    '[data-key="widget_sound"]': [true, true], '[data-text-key="notes_widget"]': [false, false],
  }],
  ['quick dock on', { quick_dock: true }, { '[data-key="tab_quick"]': [false, true] }],
];

test('dependency rules', async () => {
  const h = await open();
  for (const [name, over, expect] of RULES) {
    await h.emit('settings_changed', rec(over));
    for (const [sel, [dis, dimmed]] of Object.entries(expect)) {
      if (dis === 'hidden') {
        assert.equal(await h.page.evaluate((s) => document.querySelector(s).hidden, sel), dimmed, `${name}: ${sel} hidden`);
        continue;
      }
      assert.equal(await disabled(h, sel), dis, `${name}: ${sel} disabled`);
      assert.equal(await rowOff(h, sel), dimmed, `${name}: ${sel} row dimmed`);
    }
  }
  // dock on: the Acesso Rápido description is replaced, and comes back
  await h.emit('settings_changed', rec({ quick_dock: true }));
  const desc = () => h.page.evaluate(() => document.querySelector('.row[data-row="tab_quick"] .row-desc').textContent);
  assert.equal(await desc(), 'Oculta enquanto a dock de Acesso Rápido estiver ligada.');
  assert.equal(await h.page.evaluate(() => document.getElementById('dyn-fields').classList.contains('dim')), false);
  await h.emit('settings_changed', rec({ dynamic_morvek: false }));
  assert.equal(await desc(), 'Atalhos para abrir seus aplicativos.');
  assert.equal(await h.page.evaluate(() => document.getElementById('dyn-fields').classList.contains('dim')), true);
  await h.close();
});

test('a number outside the list shows as an extra option; text values render', async () => {
  const h = await open({ clip_limit: 25, pomodoro_focus: 35, weather_location: 'Recife', fps_shortcut: 'Ctrl+F9' });
  const r = await h.page.evaluate(() => {
    const s = (k) => document.querySelector(`[data-num-key="${k}"]`);
    return {
      clip: [s('clip_limit').value, s('clip_limit').options[s('clip_limit').options.length - 1].textContent],
      focus: [s('pomodoro_focus').value, s('pomodoro_focus').options.length],
      region: document.getElementById('weather-location').value,
      fps: document.querySelector('[data-text-key="fps_shortcut"]').value,
    };
  });
  assert.deepEqual(r, { clip: ['25', '25'], focus: ['35', 8], region: 'Recife', fps: 'Ctrl+F9' });
  await h.close();
});

test('save flow: busy while in flight, saved status cleared after 1.4 s', async () => {
  const d = deferred();
  const h = await open({}, { clock: 'paused' });
  h.script({ set_setting: () => d.promise });
  await h.page.click('#tab-ilha');
  await h.page.click('[data-key="auto_hide"]');
  await h.waitForCall('set_setting');
  assert.equal((await status(h)).text, 'Salvando…');
  for (const sel of ['[data-key="morvek_shortcut"]', '[data-text-key="expand_mode"]', '#shortcut-btn', '[data-seg-key] button']) {
    assert.equal(await disabled(h, sel), true, sel);
  }
  d.resolve(rec({ auto_hide: false }));
  await until(async () => (await status(h)).text === 'Configuração salva', { message: 'saved' });
  assert.equal(await disabled(h, '[data-key="morvek_shortcut"]'), false);
  assert.equal(await h.page.evaluate(() => document.querySelector('[data-key="auto_hide"]').checked), false);
  assert.equal((await status(h)).dyn, 'Configuração salva', 'the sheet status repeats the page status');
  await h.page.clock.runFor(1500);
  assert.equal((await status(h)).text, '');
  await h.close();
});

const REFUSALS = [
  ['a native text', reject('Mantenha pelo menos uma aba ativa'), 'Mantenha pelo menos uma aba ativa'],
  ['an ApiError', reject({ code: 'x', message: 'Tente novamente.', field: null }), 'Tente novamente.'],
  ['no message', reject({ code: 'x' }), 'Algo deu errado. Tente novamente.'],
];
for (const [name, reply, shown] of REFUSALS) {
  test(`refused save (${name}): the control returns and the error stays`, async () => {
    const h = await open({ tab_quick: true, tab_files: false, tab_clipboard: false }, { clock: 'paused' });
    h.script({ set_setting: reply });
    await h.page.click('#tab-ilha-expandida');
    await h.page.click('[data-key="tab_quick"]');
    await h.waitForCall('get_settings', { count: 2 });
    await until(async () => (await status(h)).text === shown, { message: shown });
    const s = await status(h);
    assert.equal(s.error, true);
    assert.equal(await h.page.evaluate(() => document.querySelector('[data-key="tab_quick"]').checked), true);
    await h.page.clock.runFor(3000);
    assert.equal((await status(h)).text, shown, 'an error is not cleared by the timer');
    await h.close();
  });
}

test('a refused select returns to the stored value', async () => {
  const h = await open({ expand_mode: 'hover' });
  h.script({ set_text_setting: reject('Acesso negado. (os error 5)') });
  await h.page.click('#tab-ilha');
  await h.page.selectOption('[data-text-key="expand_mode"]', 'click');
  await h.waitForCall('get_settings', { count: 2 });
  await until(async () => (await status(h)).error, { message: 'error shown' });
  assert.equal(await h.page.inputValue('[data-text-key="expand_mode"]'), 'hover');
  await h.close();
});

test('a text field being typed in keeps its text when a record arrives', async () => {
  const h = await open({ pill_weather: true, weather_location: 'Recife' });
  await h.page.click('#tab-ilha');
  await h.page.fill('#weather-location', 'Olin');
  await h.emit('settings_changed', rec({ pill_weather: true, weather_location: 'Recife' }));
  assert.equal(await h.page.inputValue('#weather-location'), 'Olin');
  await h.close();
});

test('get_settings failing at load leaves its error and the markup state', async () => {
  const h = await openPage('settings.html', { invoke: { get_settings: reject('poisoned lock: another task failed inside') } });
  await until(async () => (await status(h)).error, { message: 'error shown' });
  assert.equal((await status(h)).text, 'poisoned lock: another task failed inside');
  await h.emit('settings_changed', rec({ auto_hide: false }));
  assert.equal(await h.page.evaluate(() => document.querySelector('[data-key="auto_hide"]').checked), false);
  await h.close();
});

// region typed, geocoding reply, saved value (null: nothing saved), status
const REGION = [
  ['Miami, Florida', answer({ results: [{ name: 'Miami' }] }), 'Miami, Florida', 'Miami'],
  ['Xyzzyville', answer({ generationtime_ms: 0.3 }), null, 'Xyzzyville'],
  ['Nowhere', answer({ results: [] }), null, 'Nowhere'],
  ['Recife', answer({ error: true, reason: 'bad' }, 400), 'Recife', 'Recife'],
  ['Recife', answer({ oops: 1 }, 500), 'Recife', 'Recife'],
  ['Recife', unreachable(), 'Recife', 'Recife'],
  ['São Paulo, SP', answer('not json'), 'São Paulo, SP', 'São Paulo'],
];
for (const [typed, reply, saved, town] of REGION) {
  test(`region check: "${typed}" -> ${saved === null ? 'not saved' : 'saved'}`, async () => {
    const h = await open({ pill_weather: true }, { web: { geocoding: reply } });
    await h.page.click('#tab-ilha');
    await h.page.fill('#weather-location', typed);
    await h.page.press('#weather-location', 'Enter');
    assert.notEqual(await h.page.evaluate(() => document.activeElement.id), 'weather-location', 'Enter leaves the field');
    if (saved === null) {
      await until(async () => (await status(h)).text === 'Região não encontrada. Confira o nome da cidade.', { message: 'not found' });
      assert.equal((await status(h)).error, true);
      assert.equal(await h.page.inputValue('#weather-location'), typed);
      assert.deepEqual(h.callsOf('set_text_setting'), []);
    } else {
      await h.waitForCall('set_text_setting');
      assert.deepEqual(h.callsOf('set_text_setting'), [{ key: 'weather_location', value: saved }]);
    }
    const u = new URL(h.requests[0]);
    assert.equal(u.host, 'geocoding-api.open-meteo.com');
    assert.equal(u.pathname, '/v1/search');
    assert.deepEqual(Object.fromEntries(u.searchParams), { name: town, count: '1', language: 'pt', format: 'json' });
    await h.close();
  });
}

test('region check: an empty region is saved without asking the service', async () => {
  const h = await open({ pill_weather: true, weather_location: 'Recife' }, { web: { geocoding: answer({ results: [] }) } });
  await h.page.click('#tab-ilha');
  await h.page.fill('#weather-location', '   ');
  await h.page.click('.panel-title >> visible=true');
  await h.waitForCall('set_text_setting');
  assert.deepEqual(h.callsOf('set_text_setting'), [{ key: 'weather_location', value: '   ' }]);
  assert.deepEqual(h.requests, []);
  await h.close();
});

// A geocoding service that holds every request until the test answers it, so
// the answers can arrive in any order.
function heldGeocoding() {
  const held = new Map(); // town -> the held reply
  let answered = 0;
  return {
    handler: ({ path }) => {
      const reply = deferred();
      held.set(new URL(path, 'https://x').searchParams.get('name'), reply);
      return reply.promise;
    },
    async answer(h, town, body) {
      await until(() => held.has(town), { message: `the request for ${town}` });
      held.get(town).resolve(answer(body));
      // let the page take the reply in before the test goes on
      await h.waitForAnswer('web_get', { count: ++answered });
    },
  };
}
const found = (town) => ({ results: [{ name: town }] });

// the order in which the geocoding answers arrive, the typed texts being 'Paris' then 'Lisboa'
for (const order of [['Paris', 'Lisboa'], ['Lisboa', 'Paris']]) {
  test(`region checks answered ${order.join(' then ')}: only the latest one saves`, async () => {
    const geo = heldGeocoding();
    const h = await open({ pill_weather: true }, { web: { geocoding: geo.handler } });
    await h.page.click('#tab-ilha');
    for (const town of ['Paris', 'Lisboa']) {
      await h.page.fill('#weather-location', town);
      await h.page.press('#weather-location', 'Enter');
    }
    for (const town of order) await geo.answer(h, town, found(town));
    await h.waitForCall('set_text_setting');
    await idle(h);
    assert.deepEqual(h.callsOf('set_text_setting'), [{ key: 'weather_location', value: 'Lisboa' }]);
    assert.equal(h.native.weather_location, 'Lisboa');
    assert.equal(await h.page.inputValue('#weather-location'), 'Lisboa');
    await h.close();
  });
}

test('a save asked for while another is in flight waits for it, and busy lasts until both end', async () => {
  const geo = heldGeocoding();
  const first = deferred();
  const second = deferred();
  const log = [];
  const h = await open({ pill_weather: true }, { web: { geocoding: geo.handler } });
  h.script({
    set_setting: async () => { log.push('set_setting'); const r = await first.promise; log.push('set_setting answered'); return r; },
    set_text_setting: async () => { log.push('set_text_setting'); return second.promise; },
  });
  await h.page.click('#tab-ilha');
  await h.page.fill('#weather-location', 'Recife');
  await h.page.press('#weather-location', 'Enter');
  await h.page.click('[data-key="auto_hide"]');
  await h.waitForCall('set_setting');
  await geo.answer(h, 'Recife', found('Recife'));
  first.resolve(rec({ pill_weather: true, auto_hide: false }));
  await h.waitForCall('set_text_setting');
  assert.deepEqual(log, ['set_setting', 'set_setting answered', 'set_text_setting'], 'the second save starts after the first has ended');
  assert.equal(await disabled(h, '[data-key="morvek_shortcut"]'), true, 'still busy while the second save is in flight');
  assert.equal((await status(h)).text, 'Salvando…');
  second.resolve(rec({ pill_weather: true, auto_hide: false, weather_location: 'Recife' }));
  await until(async () => (await status(h)).text === 'Configuração salva' && !(await disabled(h, '[data-key="morvek_shortcut"]')), { message: 'both saved' });
  await h.close();
});

test('a region check the service does not answer in time lets the region through', async () => {
  const h = await open({ pill_weather: true }, { clock: 'paused', web: { geocoding: () => deferred().promise } });
  await h.page.click('#tab-ilha');
  await h.page.fill('#weather-location', 'Recife');
  await h.page.press('#weather-location', 'Enter');
  await until(() => h.requests.length === 1, { message: 'the request' });
  await h.page.clock.runFor(5000);
  assert.equal((await status(h)).text, 'Verificando região…');
  assert.deepEqual(h.callsOf('set_text_setting'), []);
  await h.page.clock.runFor(5000);
  await h.waitForCall('set_text_setting');
  assert.deepEqual(h.callsOf('set_text_setting'), [{ key: 'weather_location', value: 'Recife' }]);
  await h.close();
});

test('recorder: labels, preview, refused combination, recorded text', async () => {
  const h = await open({ spotlight_shortcut: 'Ctrl+Period' }, {
    invoke: { spotlight_shortcut_label: (a) => (a.text === 'Alt+Space' ? 'Alt + Barra' : reject('x')) },
  });
  await h.page.click('#tab-spotlight');
  const label = () => h.page.textContent('#shortcut-btn');
  assert.equal(await label(), 'Ctrl + .');
  assert.equal(await disabled(h, '#shortcut-default'), false);
  await h.page.click('#shortcut-btn');
  await h.waitForCall('spotlight_record_shortcut');
  assert.deepEqual(h.callsOf('spotlight_record_shortcut'), [{ start: true }]);
  assert.equal(await label(), 'Pressione o atalho…');
  await h.emit('spotlight_shortcut_preview', { text: 'Ctrl+Shift' });
  assert.equal(await label(), 'Ctrl + Shift + …');
  await h.emit('spotlight_shortcut_preview', { text: '' });
  assert.equal(await label(), 'Pressione o atalho…');
  await h.emit('spotlight_shortcut_error', { message: 'Win + L é reservado pelo sistema' });
  assert.deepEqual(await status(h), { text: 'Win + L é reservado pelo sistema', error: true, dyn: 'Win + L é reservado pelo sistema' });
  await h.emit('spotlight_shortcut_error', {});
  assert.equal((await status(h)).text, 'Atalho inválido');
  await h.emit('spotlight_shortcut_recorded', { text: 'Alt+Space' });
  await h.waitForCall('set_text_setting');
  assert.deepEqual(h.callsOf('set_text_setting'), [{ key: 'spotlight_shortcut', value: 'Alt+Space' }]);
  assert.deepEqual(h.callsOf('spotlight_record_shortcut'), [{ start: true }], 'the native side stopped by itself');
  await until(async () => (await label()) === 'Alt + Barra', { message: 'native label' });
  // events outside a recording are ignored
  await h.emit('spotlight_shortcut_preview', { text: 'Ctrl' });
  await h.emit('spotlight_shortcut_recorded', { text: 'Ctrl+K' });
  assert.equal(await label(), 'Alt + Barra');
  assert.equal(h.callsOf('set_text_setting').length, 1);
  await h.close();
});

// how a recording ends without a combination: [name, action, invokes start:false]
const STOPS = [
  ['cancel from the native side', (h) => h.emit('spotlight_shortcut_recorded', { cancel: true }), false],
  ['a second click', (h) => h.page.click('#shortcut-btn'), true],
  ['the 15 s timer', (h) => h.page.clock.runFor(15100), true],
  ['losing the focus', (h) => h.page.evaluate(() => window.dispatchEvent(new Event('blur'))), true],
];
for (const [name, stop, tellsNative] of STOPS) {
  test(`recorder stops on ${name}: old label back, recorder error cleared`, async () => {
    // Paused: on a busy machine a running clock could pass the 15 s mark
    // between the 14 s check and the stop.
    const h = await open({}, { clock: 'paused' });
    await h.page.click('#tab-spotlight');
    await h.page.click('#shortcut-btn');
    await h.waitForCall('spotlight_record_shortcut');
    await h.emit('spotlight_shortcut_error', { message: 'Tecla não suportada' });
    await h.page.clock.runFor(14000);
    assert.equal(await h.page.textContent('#shortcut-btn'), 'Pressione o atalho…', 'still recording at 14 s');
    await stop(h);
    await until(async () => (await h.page.textContent('#shortcut-btn')) === 'Win + Espaço', { message: 'label back' });
    assert.equal((await status(h)).text, '');
    assert.deepEqual(h.callsOf('spotlight_record_shortcut'), tellsNative ? [{ start: true }, { start: false }] : [{ start: true }]);
    assert.deepEqual(h.callsOf('set_text_setting'), []);
    await h.close();
  });
}

test('"Padrão" saves Win+Space and is disabled when it already is', async () => {
  const h = await open({ spotlight_shortcut: 'Alt+Space' });
  await h.page.click('#tab-spotlight');
  await h.page.click('#shortcut-default');
  await h.waitForCall('set_text_setting');
  assert.deepEqual(h.callsOf('set_text_setting'), [{ key: 'spotlight_shortcut', value: 'Win+Space' }]);
  await idle(h);
  assert.equal(await disabled(h, '#shortcut-default'), true);
  await h.close();
});

test('language change relabels the shortcut in the new language', async () => {
  const h = await open();
  assert.equal(await h.page.textContent('#shortcut-btn'), 'Win + Espaço');
  const asked = h.callsOf('spotlight_shortcut_label').length;
  await h.page.evaluate(() => {
    window.tt = (k) => ({ 'Espaço': 'Space', 'Recolher submenu da Duza': 'Collapse' }[k] || k);
    window.dispatchEvent(new CustomEvent('morvek-language', { detail: 'en' }));
  });
  assert.equal(await h.page.textContent('#shortcut-btn'), 'Win + Space');
  assert.equal(h.callsOf('spotlight_shortcut_label').length, asked + 1, 'label asked for again');
  assert.equal(await h.page.getAttribute('#chev-ilha', 'aria-label'), 'Collapse');
  await h.close();
});

test('Escape: locked sheet stays, stacked sheet closes, Dynamic sheet closes, else hide', async () => {
  const h = await open();
  const addSheet = (locked) => h.page.evaluate((locked) => {
    const v = document.createElement('div');
    v.className = 'veil'; v.id = locked ? 'locked' : 'plain'; v.hidden = true;
    if (locked) v.setAttribute('data-locked', '');
    v.innerHTML = '<div class="sheet"><div class="sheet-head"><button data-close>x</button></div>'
      + '<div class="sheet-body"><input type="checkbox"><button id="' + v.id + '-a">A</button><select id="' + v.id + '-s"><option>1</option></select></div></div>';
    document.getElementById('main').appendChild(v);
    window.openModal(v);
  }, locked);
  const open_ = (id) => h.page.evaluate((id) => !document.getElementById(id).hidden, id);
  const focused = () => h.page.evaluate(() => document.activeElement && document.activeElement.id);

  await addSheet(true);
  assert.equal(await focused(), 'locked-s', 'first field that is not a checkbox');
  assert.equal(await h.page.evaluate(() => document.getElementById('sidebar').inert), true);
  await h.page.keyboard.press('Escape');
  assert.equal(await open_('locked'), true);
  await h.page.mouse.click(5, 60); // on the veil, outside the card
  assert.equal(await open_('locked'), true);
  // focus trap: Tab from the last wraps to the first, Shift+Tab from the first to the last
  await h.page.focus('#locked-s');
  await h.page.keyboard.press('Tab');
  assert.equal(await h.page.evaluate(() => document.activeElement.hasAttribute('data-close')), true);
  await h.page.keyboard.press('Shift+Tab');
  assert.equal(await focused(), 'locked-s');
  assert.deepEqual(h.callsOf('hide'), []);
  await h.page.evaluate(() => window.closeModal(document.getElementById('locked')));
  assert.equal(await h.page.evaluate(() => document.getElementById('sidebar').inert), false);

  await addSheet(false);
  await h.page.mouse.click(5, 60);
  assert.equal(await open_('plain'), false, 'a press on the veil closes an unlocked sheet');

  await h.page.click('#tab-fps');
  await h.page.click('#fps-info-open');
  assert.equal(await open_('fps-info-sheet'), true);
  await h.page.keyboard.press('Escape');
  assert.equal(await open_('fps-info-sheet'), false);

  await h.page.click('#tab-ilha');
  await h.page.click('#dyn-open');
  assert.equal(await focused(), 'dyn-close');
  await h.page.keyboard.press('Escape');
  assert.equal(await open_('dyn-sheet'), false);
  assert.equal(await focused(), 'dyn-open');
  assert.deepEqual(h.callsOf('hide'), []);

  await h.page.keyboard.press('Escape');
  await h.waitForCall('hide');
  await h.close();
});

test('Dynamic sheet: banner button enables it, another sheet closes it, close button hides', async () => {
  const h = await open({ dynamic_morvek: false });
  await h.page.click('#tab-ilha');
  await h.page.click('#dyn-open');
  await h.page.click('#dyn-enable');
  await h.waitForCall('set_setting');
  assert.deepEqual(h.callsOf('set_setting'), [{ key: 'dynamic_morvek', enabled: true }]);
  await idle(h);
  assert.equal(await h.page.evaluate(() => document.getElementById('dyn-banner').hidden), true);
  await h.page.evaluate(() => window.openModal(document.getElementById('fps-info-sheet')));
  assert.equal(await h.page.evaluate(() => document.getElementById('dyn-sheet').hidden), true);
  await h.page.evaluate(() => window.closeModal(document.getElementById('fps-info-sheet')));
  await h.page.click('#dyn-open');
  await h.page.click('#close-btn');
  await h.waitForCall('hide');
  assert.equal(await h.page.evaluate(() => document.getElementById('dyn-sheet').hidden), true);
  await h.close();
});

test('sidebar: first open, arrow keys, groups, collapse and what is remembered', async () => {
  const h = await open();
  const state = () => h.page.evaluate(() => ({
    tab: document.querySelector('.tab[aria-selected="true"]').dataset.tab,
    panels: [...document.querySelectorAll('.panel')].filter((p) => !p.hidden).map((p) => p.id),
    collapsed: document.getElementById('frame').classList.contains('collapsed'),
    ilha: !document.getElementById('group-ilha').classList.contains('closed'),
    fps: !document.getElementById('group-fps').classList.contains('closed'),
    tabbable: [...document.querySelectorAll('.tab')].filter((t) => t.tabIndex === 0).length,
  }));
  assert.deepEqual(await state(), { tab: 'geral', panels: ['panel-geral'], collapsed: false, ilha: true, fps: true, tabbable: 1 });
  await h.page.focus('#tab-geral');
  await h.page.keyboard.press('ArrowUp');
  assert.equal((await state()).tab, 'sobre', 'wraps to the end');
  await h.page.keyboard.press('ArrowDown');
  assert.equal((await state()).tab, 'geral');
  await h.page.keyboard.press('ArrowDown');
  await h.page.keyboard.press('ArrowLeft');
  assert.equal((await state()).ilha, false);
  assert.equal(await h.page.getAttribute('#chev-ilha', 'aria-label'), 'Expandir submenu da Duza');
  await h.page.keyboard.press('ArrowDown');
  assert.equal((await state()).tab, 'player', 'closed sub-tabs are skipped');
  await h.page.click('#chev-fps');
  await h.page.click('#collapse-btn');
  assert.equal(await h.page.getAttribute('#collapse-btn', 'aria-label'), 'Expandir menu lateral');
  await h.page.evaluate(() => window.selectTab('ilha-widgets'));
  const st = await state();
  assert.equal(st.ilha, true, 'selecting a sub-tab opens its group');
  assert.equal(await h.page.evaluate(() => document.getElementById('tab-ilha').classList.contains('parent-active')), true);
  await h.page.evaluate(() => window.selectTab('nope'));
  assert.equal((await state()).tab, 'geral');
  await h.page.evaluate(() => window.selectTab('clipboard'));
  const stored = await h.page.evaluate(() => ['settings-tab', 'settings-collapsed', 'settings-ilha-open', 'settings-fps-open'].map((k) => localStorage.getItem(k)));
  assert.deepEqual(stored, ['clipboard', '1', '1', '0']);
  await h.page.reload();
  assert.deepEqual(await state(), { tab: 'clipboard', panels: ['panel-clipboard'], collapsed: true, ilha: true, fps: false, tabbable: 1 });
  await h.close();
});

test('broken page storage: opens on Geral, expanded, groups open, still works', async () => {
  const h = await openPage('settings.html', { storage: 'broken', invoke: nativeSide().invoke });
  await h.waitForCall('get_settings');
  const r = await h.page.evaluate(() => ({
    tab: document.querySelector('.tab[aria-selected="true"]').dataset.tab,
    collapsed: document.getElementById('frame').classList.contains('collapsed'),
    closed: document.querySelectorAll('.group.closed').length,
  }));
  assert.deepEqual(r, { tab: 'geral', collapsed: false, closed: 0 });
  await h.page.click('#tab-player');
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test('tab hand-off, drag from the top bar, context menu', async () => {
  const h = await open({}, { invoke: { take_settings_tab: 'spotlight' } });
  await until(async () => (await h.page.evaluate(() => document.querySelector('.tab[aria-selected="true"]').dataset.tab)) === 'spotlight', { message: 'spotlight tab' });
  await h.emit('settings_tab', 'fps-reports');
  assert.equal(await h.page.evaluate(() => document.querySelector('.tab[aria-selected="true"]').dataset.tab), 'fps-reports');
  await h.page.mouse.click(400, 20);
  await h.waitForCall('start_drag');
  await h.page.click('#collapse-btn');
  assert.equal(h.callsOf('start_drag').length, 1, 'a press on a top-bar button does not drag');
  const prevented = await h.page.evaluate(() => !document.body.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })));
  assert.equal(prevented, true);
  await h.close();
});

// [how the control is reached and changed from the keyboard, the control that keeps the focus]
const KEYBOARD_SAVES = [
  ['a toggle and Space', async (h) => { await h.page.click('#tab-ilha'); await h.page.focus('[data-key="auto_hide"]'); await h.page.keyboard.press('Space'); }, '[data-key="auto_hide"]'],
  ['a select and the arrow keys', async (h) => { await h.page.click('#tab-ilha-widgets'); await h.page.focus('[data-num-key="pomodoro_short"]'); await h.page.keyboard.press('ArrowDown'); }, '[data-num-key="pomodoro_short"]'],
  ['a segment and Enter', async (h) => { await h.page.click('#tab-ilha'); await h.page.click('#dyn-open'); await h.page.focus('[data-seg-key] [data-value="eyes"]'); await h.page.keyboard.press('Enter'); }, '[data-seg-key] [data-value="eyes"]'],
];
for (const [name, act, sel] of KEYBOARD_SAVES) {
  test(`a save from the keyboard (${name}) leaves the focus on the control`, async () => {
    const d = deferred();
    const h = await open();
    h.script({ set_setting: () => d.promise, set_number_setting: () => d.promise, set_text_setting: () => d.promise });
    await act(h);
    await until(async () => (await status(h)).text === 'Salvando…', { message: 'saving' });
    d.resolve(rec());
    await until(async () => (await status(h)).text === 'Configuração salva', { message: 'saved' });
    assert.equal(await h.page.evaluate((s) => document.activeElement === document.querySelector(s), sel), true);
    await h.close();
  });
}

const GREYS = ['tab-sel', 'tab-hover', 'track', 'ctl', 'ctl-border', 'ctl-hover', 'head', 'btn', 'btn-hover',
  'seg', 'sheet', 'scroll', 'chev', 'icon', 'divider'];
// the light partner of a dark grey: the same hue with the lightness inverted
function invertLightness(hex) {
  const c = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  const k = 255 - Math.max(...c) - Math.min(...c);
  return '#' + c.map((v) => (v + k).toString(16).padStart(2, '0')).join('');
}

test('theme colours: the given roles, and each light grey is its dark partner inverted', async () => {
  const read = async (theme) => {
    const h = await open({}, { storage: { 'morvek-lang': 'pt', 'morvek-theme': theme }, invoke: { get_settings: rec({ theme }) } });
    const v = await h.page.evaluate((names) => {
      const cs = getComputedStyle(document.documentElement);
      return Object.fromEntries(names.map((n) => [n, cs.getPropertyValue('--' + n).trim().toLowerCase()]));
    }, [...GREYS, 'knob', 'bg', 'side', 'text', 'muted', 'accent', 'error']);
    await h.close();
    return v;
  };
  const dark = await read('dark');
  const light = await read('light');
  assert.deepEqual([dark.bg, dark.side, dark.text, dark.muted, dark.accent, dark.error, dark['tab-sel'], dark.track, dark.knob],
    ['#161618', '#131315', '#f2f2f3', '#77777c', '#0a7cff', '#ff6b6b', '#2a2a2d', '#303034', '#aaaaaa']);
  assert.deepEqual([light.bg, light.side, light.text, light.muted, light.accent, light.error, light['tab-sel'], light.track, light.knob],
    ['#f7f7f9', '#ffffff', '#18181b', '#66666d', '#0a7cff', '#ff6b6b', '#d2d2d5', '#cbcbcf', '#3a3a3a']);
  for (const name of GREYS) assert.equal(light[name], invertLightness(dark[name]), `--${name}`);
});

test('at the window size every sidebar entry shows without scrolling, expanded and on the rail', async () => {
  const h = await open({}, { viewport: { width: 780, height: 540 } });
  const fits = () => h.page.evaluate(() => {
    const s = document.getElementById('sidebar');
    const last = document.getElementById('tab-sobre').getBoundingClientRect();
    return s.scrollHeight <= s.clientHeight && last.bottom <= s.getBoundingClientRect().bottom;
  });
  assert.equal(await fits(), true, 'expanded');
  await h.page.click('#collapse-btn');
  await h.page.waitForFunction(() => document.getElementById('sidebar').getBoundingClientRect().width === 60);
  assert.equal(await fits(), true, 'rail');
  await h.close();
});

test('language names read the same in every language', async () => {
  for (const lang of ['pt', 'en', 'es']) {
    const h = await open({}, { storage: { 'morvek-lang': lang }, invoke: { get_language: { pref: lang, lang } } });
    await h.page.waitForFunction((lang) => document.documentElement.lang === (lang === 'pt' ? 'pt-BR' : lang), lang);
    const names = await h.page.evaluate(() => [...document.querySelectorAll('[data-text-key="language"] option')].slice(1).map((o) => o.textContent));
    assert.deepEqual(names, ['Português (Brasil)', 'English', 'Español'], lang);
    assert.equal(await h.page.evaluate(() => document.querySelectorAll('[data-i18n-skip], [data-i18n-html]').length), 0);
    await h.close();
  }
});

// Text from the native side lands as text, never as markup.
const MARKUP = '<img src=x onerror="window.__hit=1"><b>x</b>';
const OUTSIDE_TEXT = [
  ['a refused save', { set_setting: reject(MARKUP) }, async (h) => { await h.page.click('#tab-ilha'); await h.page.click('[data-key="auto_hide"]'); }, '#status'],
  ['an ApiError message', { set_setting: reject({ code: 'x', message: MARKUP }) }, async (h) => { await h.page.click('#tab-ilha'); await h.page.click('[data-key="auto_hide"]'); }, '#dyn-status'],
  ['a recorder error', {}, async (h) => { await h.page.click('#tab-spotlight'); await h.page.click('#shortcut-btn'); await h.emit('spotlight_shortcut_error', { message: MARKUP }); }, '#status'],
  ['a recorder preview', {}, async (h) => { await h.page.click('#tab-spotlight'); await h.page.click('#shortcut-btn'); await h.emit('spotlight_shortcut_preview', { text: MARKUP }); }, '#shortcut-btn'],
  ['a native shortcut label', { spotlight_shortcut_label: MARKUP }, async (h) => { await h.page.click('#tab-spotlight'); }, '#shortcut-btn'],
];
for (const [name, invoke, act, sel] of OUTSIDE_TEXT) {
  test(`${name} is shown as text`, async () => {
    const h = await open({}, { invoke });
    await act(h);
    await h.page.waitForFunction((s) => document.querySelector(s).textContent.includes('<img'), sel);
    const r = await h.page.evaluate((s) => ({ kids: document.querySelector(s).children.length, hit: window.__hit || 0 }), sel);
    assert.deepEqual(r, { kids: 0, hit: 0 });
    await h.close();
  });
}

test('the status shows in sight on a long panel and in the Dynamic Morvek sheet', async () => {
  const h = await open({}, { viewport: { width: 780, height: 540 }, invoke: { set_setting: reject('valor fora do limite') } });
  const inSight = (sel, box) => h.page.evaluate(([sel, box]) => {
    const r = document.querySelector(sel).getBoundingClientRect();
    const b = document.querySelector(box).getBoundingClientRect();
    return r.height > 0 && r.top >= b.top && r.bottom <= b.bottom && getComputedStyle(document.querySelector(sel)).visibility === 'visible';
  }, [sel, box]);
  await h.page.click('#tab-ilha');
  // the first toggle of the panel, at its top (a mouse click: no scrolling on the way)
  const box = await h.page.locator('[data-key="auto_hide"]').boundingBox();
  await h.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await until(async () => (await status(h)).error, { message: 'error shown' });
  assert.equal(await inSight('#status', '.content-col'), true);
  await h.page.click('#dyn-open');
  assert.equal(await inSight('#dyn-status', '#dyn-sheet .sheet'), true);
  await h.close();
});

// the sheet's body, the element given to openModal (or none), the id that takes the focus
const FIRST_FOCUS = [
  ['a field after a checkbox and a button', '<input type="checkbox"><button id="b">B</button><select id="f"><option>1</option></select>', null, 'f'],
  ['a text field after a disabled one and a button', '<input type="text" disabled><button id="b">B</button><input type="text" id="f">', null, 'f'],
  ['no field: the first button that does not close', '<input type="checkbox"><button data-close>x</button><button id="b">B</button>', null, 'b'],
  ['only a checkbox: the sheet itself', '<input type="checkbox">', null, 'card'],
  ['an element given', '<select id="f"><option>1</option></select><button id="b">B</button>', 'b', 'b'],
];
test('a sheet opens on its first field that is not a checkbox, else its first button that does not close', async () => {
  const h = await open();
  const got = [];
  for (const [, body, given] of FIRST_FOCUS) {
    got.push(await h.page.evaluate(([body, given]) => {
      const v = document.createElement('div');
      v.className = 'veil'; v.hidden = true;
      v.innerHTML = '<div class="sheet" id="card" tabindex="-1"><div class="sheet-head"><button data-close>x</button></div>'
        + '<div class="sheet-body">' + body + '</div></div>';
      document.getElementById('main').appendChild(v);
      window.openModal(v, given ? v.querySelector('#' + given) : null);
      const id = document.activeElement && document.activeElement.id;
      window.closeModal(v);
      v.remove();
      return id;
    }, [body, given]));
  }
  assert.deepEqual(got, FIRST_FOCUS.map((c) => c[3]), FIRST_FOCUS.map((c) => c[0]).join('; '));
  await h.close();
});

// errors the shell itself gives, worded as the native side words them
const SHELL_REFUSALS = [
  'command spotlight_record_shortcut not found',
  'command spotlight_record_shortcut missing required argument start',
  'command spotlight_record_shortcut cannot read argument start from a raw byte payload',
  'invalid argument start for command spotlight_record_shortcut: expected a boolean, got a string',
  'spotlight_record_shortcut not allowed: the page has no permission for this operation',
];
for (const [lang, generic, keyed] of [
  ['pt', 'Algo deu errado. Tente novamente.', 'Tecla não suportada'],
  ['en', 'Something went wrong. Please try again.', 'Key not supported'],
]) {
  test(`a refusal of the shell itself shows the generic failure (${lang})`, async () => {
    const h = await open({}, { storage: { 'morvek-lang': lang } });
    await h.page.click('#tab-spotlight');
    const cases = [...SHELL_REFUSALS.map((e) => [e, generic]), ['Tecla não suportada', keyed]];
    for (const [i, [error, shown]] of cases.entries()) {
      await h.page.evaluate(() => window.showStatus(''));
      h.script({ spotlight_record_shortcut: reject(error) });
      await h.page.click('#shortcut-btn');
      await h.waitForCall('spotlight_record_shortcut', { count: i + 1 });
      await until(async () => (await status(h)).text !== '', { message: error });
      assert.deepEqual(await status(h), { text: shown, error: true, dyn: shown }, error);
      assert.equal(await h.page.evaluate(() => document.getElementById('shortcut-btn').classList.contains('recording')), false);
    }
    // a save refused the same way
    h.script({ set_setting: reject('command set_setting not found') });
    await h.page.click('#tab-ilha');
    await h.page.click('[data-key="auto_hide"]');
    await until(async () => (await status(h)).error, { message: 'error shown' });
    assert.equal((await status(h)).text, generic);
    await h.close();
  });
}

// Whether the status band lies over any of the content inside `scroller`, at
// the top, the middle and the end of its scroll range.
async function bandCovers(h, band, scroller) {
  return h.page.evaluate(async ([band, scroller]) => {
    const b = document.querySelector(band).getBoundingClientRect();
    const box = document.querySelector(scroller);
    const hidden = [];
    for (const at of [0, 0.5, 1]) {
      box.scrollTop = (box.scrollHeight - box.clientHeight) * at;
      await new Promise((r) => requestAnimationFrame(r));
      const view = box.getBoundingClientRect();
      for (const el of box.querySelectorAll('.row, .hint, .section-title, .lead, .banner')) {
        const r = el.getBoundingClientRect();
        // the part in sight: the scroller clips what lies beyond its edges
        const top = Math.max(r.top, view.top);
        const bottom = Math.min(r.bottom, view.bottom);
        if (bottom <= top) continue;
        if (bottom > b.top && top < b.bottom) hidden.push(`${Math.round(at * 100)}%: ${el.textContent.slice(0, 30)}`);
      }
    }
    return hidden;
  }, [band, scroller]);
}

test('the status band hides no content of a long panel or of the Dynamic Morvek sheet', async () => {
  const h = await open({}, { viewport: { width: 780, height: 540 }, invoke: { set_setting: reject('valor fora do limite') } });
  await h.page.click('#tab-ilha');
  const box = await h.page.locator('[data-key="auto_hide"]').boundingBox();
  await h.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await until(async () => (await status(h)).error, { message: 'error shown' });
  assert.deepEqual(await bandCovers(h, '#status', '#content'), []);
  await h.page.click('#dyn-open');
  assert.deepEqual(await bandCovers(h, '#dyn-status', '#dyn-sheet .sheet-body'), []);
  await h.close();
});
