// The pill's clock, task notice and introduction.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openMorvek, collapsed, hasClass, text, keyOf } from './morvek-env.mjs';

const today = () => keyOf(new Date());
const withTasks = (n, done = false) => ({
  version: 1, todos: Array.from({ length: n }, (_, i) => ({ id: i + 1, text: 't' + i, date: today(), time: '', done })),
});
const showing = (h) => hasClass(h, 'pill-swap', 'show-tasks');

test('the task notice shows every interval while collapsed and uncovered, for its duration', async () => {
  let visible = true;
  const h = await openMorvek({ clock: true, data: withTasks(2), settings: { task_notice_interval: 1, task_notice_duration: 3 },
    invoke: { morvek_visible: () => visible } });
  await collapsed(h);
  await h.page.clock.runFor(60000);
  assert.ok(await showing(h));
  assert.equal(await text(h, '#pill-tasks'), 'Você tem 2 tarefas hoje');
  await h.page.clock.runFor(3100);
  assert.ok(!(await showing(h)));
  // Covered: no notice.
  visible = false;
  await h.page.clock.runFor(60000);
  assert.ok(!(await showing(h)));
  // Expanded: no notice either (and morvek_visible is not even asked).
  visible = true;
  await h.page.evaluate(() => window.MV.ui.expand(false));
  const asked = h.callsOf('morvek_visible').length;
  await h.page.clock.runFor(60000);
  assert.ok(!(await showing(h)));
  assert.equal(h.callsOf('morvek_visible').length, asked);
  // Switching the notice off while it shows removes it at once.
  await collapsed(h);
  await h.page.clock.runFor(60000);
  assert.ok(await showing(h));
  await h.emit('settings_changed', { ...h.settings, task_notice: false });
  assert.ok(!(await showing(h)));
  await h.close();
});

// [settings, stored tasks, notice expected, text]
const CASES = [
  [{}, withTasks(1), true, 'Você tem 1 tarefa hoje'],
  [{ dynamic_morvek: false }, withTasks(1), false],
  [{}, withTasks(3, true), false],
  [{ task_notice: false }, withTasks(1), false],
];
for (const [over, data, expected, message] of CASES) {
  test(`task notice with ${JSON.stringify(over)} and ${data.todos.length} ${data.todos[0].done ? 'done' : 'open'} task(s)`, async () => {
    const h = await openMorvek({ clock: true, data, settings: { task_notice_interval: 1, ...over } });
    await collapsed(h);
    await h.page.clock.runFor(61000);
    assert.equal(await showing(h), expected);
    if (message) assert.equal(await text(h, '#pill-tasks'), message);
    await h.close();
  });
}

test('a failing morvek_visible counts as covered', async () => {
  const h = await openMorvek({ clock: true, data: withTasks(1), settings: { task_notice_interval: 1 }, invoke: { morvek_visible: () => { throw new Error('x'); } } });
  await collapsed(h);
  await h.page.clock.runFor(61000);
  assert.ok(!(await showing(h)));
  await h.close();
});

test('without morvek_intro the pill shows its final state 25 s after loading', async () => {
  const h = await openMorvek({ clock: true, intro: true });
  assert.ok(await h.page.evaluate(() => document.body.classList.contains('booting')));
  await h.page.clock.runFor(24000);
  assert.ok(await h.page.evaluate(() => document.body.classList.contains('booting')));
  assert.ok(await hasClass(h, 'pill-view', 'intro'));
  await h.page.clock.runFor(1500);
  assert.ok(!(await h.page.evaluate(() => document.body.classList.contains('booting'))));
  assert.ok(!(await hasClass(h, 'pill-view', 'intro')));
  // A late morvek_intro does nothing.
  await h.emit('morvek_intro');
  assert.ok(!(await h.page.evaluate(() => document.body.classList.contains('dropping'))));
  await h.close();
});

test('morvek_intro drops the pill, rolls the cube and finishes once', async () => {
  const h = await openMorvek({ clock: true, intro: true });
  await h.emit('morvek_intro');
  assert.ok(await h.page.evaluate(() => document.body.classList.contains('dropping')));
  await h.page.clock.runFor(1100);
  assert.ok(!(await h.page.evaluate(() => document.body.className.match(/booting|dropping/))));
  await h.page.clock.runFor(1350);
  assert.ok(await hasClass(h, 'pill-cube', 'roll-target'));
  await h.page.clock.runFor(950);
  assert.ok(!(await hasClass(h, 'pill-cube', 'roll-target')));
  assert.ok(!(await hasClass(h, 'pill-view', 'intro')));
  await h.emit('morvek_intro');
  assert.ok(!(await h.page.evaluate(() => document.body.classList.contains('dropping'))));
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test('the clock reads HH:MM and the date labels follow the language', async () => {
  const h = await openMorvek({ clock: true });
  await h.page.clock.setFixedTime(new Date(2026, 8, 21, 7, 5, 0));
  await h.page.evaluate(() => window.MV.tasks.selectDate(new Date(2026, 8, 21), false));
  // The clock reads the time again at the next minute's turn.
  await h.page.clock.runFor(60000);
  const labels = (h) => h.page.evaluate(() => [document.getElementById('pill-time').textContent, document.getElementById('current-date-label').textContent]);
  assert.deepEqual(await labels(h), ['07:05', 'Seg, 21 de set']);
  await h.page.evaluate(() => window.I18n.use('en'));
  assert.deepEqual(await labels(h), ['07:05', 'Mon, Sep 21']);
  await h.page.evaluate(() => window.I18n.use('es'));
  assert.deepEqual(await labels(h), ['07:05', 'Lun, 21 de sep']);
  await h.close();
});

test('the clock changes at each minute\'s turn and is not rewritten in between', async () => {
  // Mid-July: no change of summer time in any zone near these minutes.
  const h = await openMorvek({ clock: true, clockAt: new Date(2026, 6, 15, 9, 58, 58, 500) });
  // The fake clock is paused one second after clockAt: 09:58:59.5.
  await h.page.evaluate(() => {
    window.__clockWrites = 0;
    new MutationObserver((records) => { window.__clockWrites += records.length; })
      .observe(document.getElementById('pill-time'), { childList: true, characterData: true, subtree: true });
  });
  assert.equal(await text(h, '#pill-time'), '09:58');
  await h.page.clock.runFor(400);
  assert.equal(await text(h, '#pill-time'), '09:58');
  await h.page.clock.runFor(200);
  assert.equal(await text(h, '#pill-time'), '09:59');
  await h.page.clock.runFor(59000);
  assert.equal(await text(h, '#pill-time'), '09:59');
  await h.page.clock.runFor(1000);
  assert.equal(await text(h, '#pill-time'), '10:00');
  // Ten more minutes: one write each, none for the seconds between.
  await h.page.clock.runFor(10 * 60000);
  assert.equal(await text(h, '#pill-time'), '10:10');
  assert.equal(await h.page.evaluate(() => window.__clockWrites), 12);
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test('the clock is read again when the page comes back (timers stand still while the machine sleeps)', async () => {
  const h = await openMorvek({ clock: true, clockAt: new Date(2026, 6, 15, 9, 58, 10) });
  assert.equal(await text(h, '#pill-time'), '09:58');
  // The wall clock moves on without the page's timers running.
  await h.page.clock.setSystemTime(new Date(2026, 6, 15, 11, 30, 20));
  await h.page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  assert.equal(await text(h, '#pill-time'), '11:30');
  await h.close();
});
