// Pomodoro and stopwatch cards, their pill indicator and tray.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openMorvek, collapsed, hasClass, text } from './morvek-env.mjs';

const OPEN = { 'sv-widgets': JSON.stringify({ open: { pomodoro: true, stopwatch: true }, notesFlip: false }) };

test('fmtClock and fmtWatch', async () => {
  const h = await openMorvek();
  const got = await h.page.evaluate(() => {
    const W = window.MV.widgets;
    return [W.fmtClock(1), W.fmtClock(0), W.fmtClock(-5), W.fmtClock(59001), W.fmtClock(3600000), W.fmtClock(25 * 60000),
      W.fmtWatch(61234, true), W.fmtWatch(61234, false), W.fmtWatch(3723999, true), W.fmtWatch(9, true)];
  });
  assert.deepEqual(got, ['00:01', '00:00', '00:00', '01:00', '1:00:00', '25:00', '01:01.23', '01:01', '1:02:03.99', '00:00.00']);
  await h.close();
});

test('Pomodoro cycles: focus and short breaks, a long break after four, dots and auto start', async () => {
  const h = await openMorvek({ clock: true, storage: OPEN, settings: { pomodoro_focus: 1, pomodoro_short: 1, pomodoro_long: 2 } });
  const state = () => h.page.evaluate(() => {
    const p = window.MV.widgets.pomo;
    return [p.phase, p.count, document.querySelectorAll('#pm-dots .on').length, document.getElementById('pm-toggle').textContent];
  });
  const phases = [];
  for (let i = 0; i < 8; i++) {
    await h.page.click('#pm-toggle');
    const [phase] = await state();
    phases.push(phase);
    await h.page.clock.runFor(phase === 'long' ? 120250 : 60250);
  }
  assert.deepEqual(phases, ['focus', 'short', 'focus', 'short', 'focus', 'short', 'focus', 'long']);
  assert.deepEqual(await state(), ['focus', 0, 0, 'Iniciar']);
  assert.equal(h.callsOf('play_alert').length, 8);
  assert.equal(await text(h, '#toast-text'), 'Pausa terminou. Hora de focar');
  // Skipping a focus phase lights no dot; skipping the long break resets the count.
  await h.page.click('#pm-skip');
  assert.deepEqual((await state()).slice(0, 3), ['short', 0, 0]);
  await h.close();
});

test('Pomodoro with automatic start runs on, the pill keeps its indicator; pause and settings', async () => {
  const h = await openMorvek({ clock: true, storage: OPEN, settings: { pomodoro_focus: 1, pomodoro_auto: true, widget_sound: false } });
  await collapsed(h);
  await h.page.evaluate(() => window.MV.widgets.pomoToggle());
  assert.ok(await hasClass(h, 'morvek', 'timing'));
  await h.page.clock.runFor(30000);
  assert.equal(await text(h, '#pill-tm-time'), '00:30');
  const offset = await h.page.evaluate(() => Number(document.getElementById('pill-tm-prg').style.strokeDashoffset));
  assert.ok(Math.abs(offset - 50.27 * 0.5) < 0.5);
  await h.page.clock.runFor(30300);
  const p = await h.page.evaluate(() => ({ ...window.MV.widgets.pomo }));
  assert.equal(p.phase, 'short');
  assert.equal(p.running, true);
  assert.ok(await hasClass(h, 'morvek', 'timing'));
  assert.equal(h.callsOf('play_alert').length, 0, 'no sound when switched off');
  assert.ok(await hasClass(h, 'pill-swap', 'show-tasks'), 'the phase end flashes in the pill');
  assert.equal(await text(h, '#pill-tasks'), 'Foco concluído! Hora da pausa');
  // Paused: a new length keeps the paused time; stopped at the start, the new length shows.
  await h.page.evaluate(() => window.MV.widgets.pomoToggle());
  const left = await h.page.evaluate(() => window.MV.widgets.pomo.left);
  await h.emit('settings_changed', { ...h.settings, pomodoro_focus: 1, pomodoro_auto: true, widget_sound: false, pomodoro_short: 9 });
  assert.equal(await h.page.evaluate(() => window.MV.widgets.pomo.left), left);
  await h.page.evaluate(() => window.MV.widgets.pomoReset());
  await h.emit('settings_changed', { ...h.settings, pomodoro_focus: 45 });
  await h.page.evaluate(() => window.MV.ui.expand(false));
  assert.equal(await text(h, '#pm-time'), '45:00');
  assert.ok(!(await hasClass(h, 'morvek', 'timing')));
  await h.close();
});

test('a computer that sleeps through several phases ends only the current one', async () => {
  const h = await openMorvek({ clock: true, storage: OPEN, settings: { pomodoro_focus: 1, pomodoro_short: 1 } });
  await h.page.click('#pm-toggle');
  await h.page.clock.fastForward(10 * 60000);
  await h.page.clock.runFor(300);
  const p = await h.page.evaluate(() => ({ ...window.MV.widgets.pomo }));
  assert.deepEqual([p.phase, p.count, p.running], ['short', 1, false]);
  await h.close();
});

test('stopwatch: laps with splits, labels and reset', async () => {
  const h = await openMorvek({ clock: true, storage: OPEN });
  assert.equal(await h.page.evaluate(() => document.getElementById('sw-lap').disabled), true);
  await h.page.click('#sw-toggle');
  assert.equal(await text(h, '#sw-toggle'), 'Pausar');
  await h.page.clock.runFor(5000);
  await h.page.click('#sw-lap');
  await h.page.clock.runFor(7500);
  await h.page.click('#sw-lap');
  const laps = await h.page.evaluate(() => [...document.querySelectorAll('#sw-laps .lap')].map((r) => r.textContent));
  assert.deepEqual(laps, ['Volta 200:07.50 · 00:12', 'Volta 100:05.00 · 00:05']);
  await h.page.click('#sw-toggle');
  assert.equal(await text(h, '#sw-toggle'), 'Continuar');
  assert.equal(await text(h, '#sw-time'), '00:12.50');
  // The pill follows a running stopwatch while collapsed.
  await h.page.click('#sw-toggle');
  await collapsed(h);
  await h.page.clock.runFor(500);
  assert.ok(await hasClass(h, 'morvek', 'timing'));
  assert.equal(await text(h, '#pill-tm-time'), '00:13');
  await h.page.evaluate(() => window.MV.widgets.swReset());
  assert.ok(!(await hasClass(h, 'morvek', 'timing')));
  assert.equal(await text(h, '#sw-time'), '00:00.00');
  assert.equal(await text(h, '#sw-laps'), 'Sem voltas');
  await h.close();
});

test('tray: cards open and close, remembered in sv-widgets; widgets off resets and hides', async () => {
  const h = await openMorvek({ clock: true, storage: { 'sv-widgets': 'not json' } });
  const shown = () => h.page.evaluate(() => ['w-pomodoro', 'w-stopwatch', 'wdg-row'].map((id) => document.getElementById(id).classList.contains('show')));
  assert.deepEqual(await shown(), [false, false, false]);
  await h.page.click('#tray-open');
  await h.page.click('.tray-btn[data-w="pomodoro"]');
  assert.deepEqual(await shown(), [true, false, true]);
  assert.deepEqual(JSON.parse(await h.page.evaluate(() => localStorage.getItem('sv-widgets'))), { open: { pomodoro: true, stopwatch: false }, notesFlip: false });
  await h.page.click('.tray-btn[data-w="notes"]');
  assert.ok(await hasClass(h, 'notes', 'flip'));
  await h.page.click('#pm-toggle');
  assert.ok(await h.page.evaluate(() => document.querySelector('.tray-btn[data-w="pomodoro"]').classList.contains('run')));
  await h.emit('settings_changed', { ...h.settings, show_widgets: false });
  assert.deepEqual(await shown(), [false, false, false]);
  assert.equal(await h.page.evaluate(() => window.MV.widgets.pomo.running), false);
  assert.ok(await hasClass(h, 'tray', 'hidden-all'));
  assert.ok(!(await hasClass(h, 'notes', 'flip')), 'the inversion needs widgets');
  // The launcher still drives the Pomodoro with widgets off; no pill indicator then.
  await h.emit('spotlight_widget', 'pomodoro_toggle');
  assert.equal(await h.page.evaluate(() => window.MV.widgets.pomo.running), true);
  assert.ok(!(await hasClass(h, 'morvek', 'timing')));
  await h.emit('settings_changed', { ...h.settings, show_widgets: true });
  assert.deepEqual(await shown(), [true, false, true]);
  await h.close();
});

test('launcher actions and pill flashes', async () => {
  const h = await openMorvek({ clock: true });
  await collapsed(h);
  await h.emit('spotlight_widget', 'stopwatch_toggle');
  assert.equal(await h.page.evaluate(() => window.MV.widgets.sw.running), true);
  await h.emit('spotlight_widget', 'stopwatch_reset');
  assert.equal(await h.page.evaluate(() => window.MV.widgets.sw.running), false);
  await h.emit('spotlight_widget', 'flash:Olá');
  assert.ok(await hasClass(h, 'pill-swap', 'show-tasks'));
  assert.equal(await text(h, '#pill-tasks'), 'Olá');
  await h.page.clock.runFor(6100);
  assert.ok(!(await hasClass(h, 'pill-swap', 'show-tasks')));
  await h.emit('spotlight_widget', 'whatever');
  await h.emit('settings_changed', { ...h.settings, dynamic_morvek: false });
  await h.emit('spotlight_widget', 'flash:nada');
  assert.ok(!(await hasClass(h, 'pill-swap', 'show-tasks')));
  assert.deepEqual(await h.errors(), []);
  await h.close();
});
