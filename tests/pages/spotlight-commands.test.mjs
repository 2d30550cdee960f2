// Launcher commands: durations, alarm times, and what each command reaches
// on the native side.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openModules } from './spotlight-answers.mjs';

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
