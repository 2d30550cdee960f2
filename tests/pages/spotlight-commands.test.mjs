// Launcher commands: durations, alarm times, and what each command reaches
// on the native side.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openModules } from './spotlight-answers.mjs';
import { openSpotlight, show, type, titles, rows, key } from './spotlight-env.mjs';
import { reject } from './harness.mjs';

test('parseDuration and fmtDuration', async () => {
  const h = await openModules();
  const durations = [
    ['90', 5400000], ['1h30', 5400000], ['1,5 h', 5400000], ['1.5h', 5400000], ['45 s', 45000], ['0,5 s', null],
    ['2 min 10 s', 130000], ['10 minutos', 600000], ['1 hora', 3600000], ['2 horas 5 min', 7500000], ['1', 60000],
    ['3 segundos', 3000], ['1 seg', 1000], ['5 mins', 300000], ['2 hrs', 7200000], ['1,25', 75000],
    ['abc', null], ['', null], ['0', null], ['0,01', null],
  ];
  const got = await h.page.evaluate((list) => list.map(([t]) => window.SpotCommands.parseDuration(t)), durations);
  assert.deepEqual(got, durations.map((d) => d[1]));
  const shown = await h.page.evaluate(() => [5400000, 90000, 45000, 0, 3600000, 3661000, -5, 1499, 86400000, 59999]
    .map((ms) => window.SpotCommands.fmtDuration(ms)));
  assert.deepEqual(shown, ['1 h 30 min', '1 min 30 s', '45 s', '0 s', '1 h', '1 h 1 min', '0 s', '1 s', '24 h', '1 min']);
  await h.close();
});

test('parseAlarm: forms, am and pm, limits, today or tomorrow', async () => {
  const h = await openModules();
  const rows = [
    // text, label, tomorrow (at 08:00) or null when refused
    ['7', '07:00', true], ['7pm', '19:00', false], ['7 pm', '19:00', false], ['25:00', null], ['7:60', null],
    ['12am', '00:00', true], ['12pm', '12:00', false], ['as 9h30', '09:30', false], ['at 8', '08:00', true],
    ['8:01', '08:01', false], ['para 23:59', '23:59', false], ['a las 10', '10:00', false], ['a la 1', '01:00', true],
    ['15h', '15:00', false], ['0', '00:00', true], ['7:5', null], ['abc', null], ['', null],
  ];
  const got = await h.page.evaluate((list) => {
    const now = new Date(2026, 11, 14, 8, 0, 0).getTime();
    return list.map(([t]) => {
      const a = window.SpotCommands.parseAlarm(t, now);
      if (!a) return null;
      const d = new Date(a.due);
      return [a.label, a.tomorrow, d.getDate(), d.getHours() * 60 + d.getMinutes(), d.getSeconds()];
    });
  }, rows);
  assert.deepEqual(got, rows.map(([, label, tomorrow]) => {
    if (label === null) return null;
    const [hh, mm] = label.split(':').map(Number);
    return [label, tomorrow, tomorrow ? 15 : 14, hh * 60 + mm, 0];
  }));
  await h.close();
});

// ---- on the launcher page ----

const MIN = 60000;

async function pageNow(h) { return h.page.evaluate(() => Date.now()); }

test('timer, alarm, Pomodoro and stopwatch commands reach the native side, then close', async () => {
  const h = await openSpotlight({ clock: true, invoke: { spotlight_timer_add: 7, spotlight_widget: null } });
  await show(h);
  // 08:00 local today, so "alarme 7" is tomorrow and "alarm 7pm" today.
  await h.page.evaluate(() => {
    const d = new Date();
    d.setHours(8, 0, 0, 0);
    return d.getTime();
  }).then((t) => h.page.clock.setSystemTime(t));
  const rows = [
    // query, row title, [calls after Enter as [name, args]] (due as an offset from now)
    ['timer 90', 'Iniciar timer de 1 h 30 min', [['spotlight_timer_add', { label: 'Timer de 1 h 30 min', due: 90 * MIN }],
      ['spotlight_widget', { action: 'flash:Timer de 1 h 30 min iniciado' }]]],
    ['temporizador 45 s', 'Iniciar timer de 45 s', [['spotlight_timer_add', { label: 'Timer de 45 s', due: 45000 }],
      ['spotlight_widget', { action: 'flash:Timer de 45 s iniciado' }]]],
    ['timer 1,5 h', 'Iniciar timer de 1 h 30 min', [['spotlight_timer_add', { label: 'Timer de 1 h 30 min', due: 90 * MIN }],
      ['spotlight_widget', { action: 'flash:Timer de 1 h 30 min iniciado' }]]],
    ['alarme 7', 'Alarme para 07:00 (amanhã)', [['spotlight_timer_add', { label: 'Alarme 07:00', due: 23 * 60 * MIN }],
      ['spotlight_widget', { action: 'flash:Alarme das 07:00 definido' }]]],
    ['alarm 7pm', 'Alarme para 19:00', [['spotlight_timer_add', { label: 'Alarme 19:00', due: 11 * 60 * MIN }],
      ['spotlight_widget', { action: 'flash:Alarme das 19:00 definido' }]]],
    ['pomodoro', 'Iniciar / pausar o Pomodoro', [['spotlight_widget', { action: 'pomodoro_toggle' }],
      ['spotlight_widget', { action: 'flash:Pomodoro' }]]],
    ['cronometro', 'Iniciar / pausar o cronômetro', [['spotlight_widget', { action: 'stopwatch_toggle' }],
      ['spotlight_widget', { action: 'flash:Cronômetro' }]]],
  ];
  for (const [q, title, calls] of rows) {
    h.calls.length = 0;
    await type(h, q);
    assert.equal((await titles(h))[0], title, q);
    const now = await pageNow(h);
    await key(h, 'Enter');
    await h.waitForCall('spotlight_close');
    const got = h.calls.filter((c) => c.name === 'spotlight_timer_add' || c.name === 'spotlight_widget')
      .map((c) => [c.name, c.name === 'spotlight_timer_add' ? { ...c.args, due: c.args.due - now } : c.args]);
    assert.deepEqual(got, calls, q);
  }
  // The second row of a widget command resets.
  for (const [q, action, flash] of [['focus', 'pomodoro_reset', 'flash:Pomodoro zerado'], ['stopwatch', 'stopwatch_reset', 'flash:Cronômetro zerado']]) {
    h.calls.length = 0;
    await type(h, q);
    await key(h, 'ArrowDown');
    await key(h, 'Enter');
    await h.waitForCall('spotlight_close');
    assert.deepEqual(h.callsOf('spotlight_widget'), [{ action }, { action: flash }], q);
  }
  await h.close();
});

test('a refused timer shows its reason in the chip and the launcher stays open', async () => {
  const h = await openSpotlight({ clock: true, invoke: { spotlight_timer_add: reject('Limite de 20 timers ativos'), spotlight_widget: null } });
  await show(h);
  await type(h, 'timer 5');
  await key(h, 'Enter');
  await h.waitForCall('spotlight_timer_add');
  await h.page.waitForFunction(() => document.getElementById('chip').textContent.includes('Limite de 20 timers ativos'));
  assert.deepEqual(h.callsOf('spotlight_close'), []);
  assert.deepEqual(h.callsOf('spotlight_widget'), []);
  await h.close();
});

test('running timers: listed with the time left, Enter cancels and the list updates in place', async () => {
  let list = null;
  const h = await openSpotlight({
    clock: true,
    invoke: {
      spotlight_timer_list: () => list,
      spotlight_timer_cancel: (args) => { list = list.filter((t) => t.id !== args.id); return null; },
    },
  });
  const now = await pageNow(h);
  list = [{ id: 4, label: 'Alarme 19:00', due: now + 125 * MIN }, { id: 3, label: 'Timer de 5 min', due: now + 5 * MIN - 1000 }];
  await show(h);
  await type(h, 'timers');
  await h.page.waitForFunction(() => document.body.textContent.includes('Timer de 5 min'));
  const listed = (await rows(h)).filter((r) => !r.head && !r.title.startsWith('Pesquisar na web')).map((r) => [r.title, r.sub, r.kind]);
  assert.deepEqual(listed, [['Timer de 5 min', 'Termina em 4 min 59 s · ↵ cancela', 'Ativo'],
    ['Alarme 19:00', 'Termina em 2 h 5 min · ↵ cancela', 'Ativo']]);
  await key(h, 'Enter');
  await h.waitForCall('spotlight_timer_cancel');
  assert.deepEqual(h.callsOf('spotlight_timer_cancel'), [{ id: 3 }]);
  await h.page.waitForFunction(() => !document.body.textContent.includes('Timer de 5 min'));
  assert.deepEqual((await titles(h))[0], 'Alarme 19:00');
  await key(h, 'Enter');
  await h.page.waitForFunction(() => document.body.textContent.includes('Nenhum timer ativo'));
  assert.deepEqual(h.callsOf('spotlight_close'), [], 'the launcher stays open');
  // The hint does nothing when chosen.
  h.calls.length = 0;
  await key(h, 'Enter');
  assert.deepEqual(h.calls.filter((c) => c.name !== 'spotlight_timer_list'), []);
  await h.close();
});

test('settings command; settings that turn the timers and widgets off', async () => {
  const off = { spotlight_timers: false, spotlight_tools: false, spotlight_dictionary: false, spotlight_files: false,
    spotlight_web: false, spotlight_morvek_data: false };
  const rows = [
    // settings, query, titles of the command rows
    [{}, 'settings', ['Configurações do DevoduZor']],
    [off, 'configuracoes', ['Configurações do DevoduZor']],
    [off, 'timer 5', []],
    [off, 'focus', []],
    [{ show_widgets: false }, 'focus', []],
    [{ show_widgets: false }, 'timer 5', ['Iniciar timer de 5 min']],
    [{}, 'timer 0,5 s', []],
    [{}, 'alarme 25:00', []],
    [{}, 'focus', ['Iniciar / pausar o Pomodoro', 'Zerar o Pomodoro']],
  ];
  for (const [settings, q, want] of rows) {
    const h = await openSpotlight({ settings, invoke: { open_settings_window: null } });
    await show(h);
    await type(h, q);
    const got = await h.page.evaluate(() => window.SP.S.items.filter((t) => t.type === 'cmd').map((t) => t.title));
    assert.deepEqual(got, want, `${JSON.stringify(settings)} ${q}`);
    if (q === 'settings') {
      await key(h, 'Enter');
      await h.waitForCall('open_settings_window');
      assert.deepEqual(h.callsOf('spotlight_close'), [], 'the page leaves the launcher open');
    }
    await h.close();
  }
});

test('commands follow the interface language', async () => {
  const h = await openSpotlight({ storage: { 'morvek-lang': 'en' } });
  await show(h);
  await type(h, 'timer 10 min');
  assert.equal((await titles(h))[0], 'Start a 10 min timer');
  await type(h, 'spotlight');
  assert.equal((await titles(h))[0], 'DevoduZor Settings');
  await h.close();
});
