// Home tasks, the data store's load and save, and the battery pill.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openMorvek, hasClass, text, keyOf } from './morvek-env.mjs';
import { deferred, reject } from './harness.mjs';

const today = () => keyOf(new Date());

async function typeTask(h, words, digits) {
  await h.page.click('#btn-open-task-bar');
  await h.page.fill('#task-bar-input', words);
  await h.page.click('#task-bar-time-val');
  if (digits) await h.page.keyboard.type(digits);
}

// [typed keys, field shows, stored time or null for refused]
const TIMES = [
  ['0905', '09:05', '09:05'],
  ['905', '90:5', null],
  ['2400', '24:00', null],
  ['1260', '12:60', null],
  ['23591', '23:59', '23:59'],
  ['7a:3b0', '73:0', null],
  ['', '', 'now'],
];
test('the time field of a new task, as a table', async () => {
  const h = await openMorvek({ clock: true, clockAt: new Date(2026, 11, 14, 8, 6, 30) });
  await h.page.clock.setFixedTime(new Date(2026, 11, 14, 8, 7));
  for (const [keys, shown, stored] of TIMES) {
    await typeTask(h, 'tarefa ' + keys, keys);
    assert.equal(await h.page.inputValue('#task-bar-time-val'), shown, keys);
    const before = await h.page.evaluate(() => window.MV.store.data.todos.length);
    await h.page.press('#task-bar-time-val', 'Enter');
    const todos = await h.page.evaluate(() => window.MV.store.data.todos);
    if (stored === null) {
      assert.equal(todos.length, before, keys);
      assert.equal(await text(h, '#toast-text'), 'Horário inválido');
      assert.ok(await hasClass(h, 'task-bar', 'show'), 'the bar keeps its contents');
      await h.page.fill('#task-bar-time-val', '');
      await h.page.keyboard.press('Escape');
    } else {
      assert.equal(todos.length, before + 1, keys);
      assert.equal(todos.at(-1).time, stored === 'now' ? '08:07' : stored, keys);
      assert.equal(todos.at(-1).date, '2026-12-14');
      assert.equal(todos.at(-1).text, ('tarefa ' + keys).trim());
      assert.ok(!(await hasClass(h, 'task-bar', 'show')));
      assert.equal(await text(h, '#toast-text'), 'Tarefa criada!');
    }
  }
  await h.close();
});

test('adding, completing and deleting save once after the debounce; paging follows the new task', async () => {
  const pending = Array.from({ length: 5 }, (_, i) => ({ id: 100 + i, text: '<b>p' + i + '</b>', date: today(), time: '10:0' + i, done: false }));
  const h = await openMorvek({ clock: true, data: { version: 1, todos: pending } });
  const pages = () => h.page.evaluate(() => document.querySelectorAll('.todo-page').length);
  assert.equal(await pages(), 2);
  assert.equal(await text(h, '#todo-count-badge'), '0/5');
  assert.equal(await h.page.evaluate(() => document.querySelector('.todo-item .txt').textContent), '<b>p0</b>', 'text stays text');
  await typeTask(h, 'sexta', '');
  await h.page.press('#task-bar-input', 'Enter');
  assert.equal(await h.page.evaluate(() => window.MV.tasks.st.page), 1, 'the page of the new task');
  await h.page.clock.runFor(200);
  assert.equal(h.saved.length, 0);
  await h.page.clock.runFor(100);
  assert.equal(h.saved.length, 1);
  assert.equal(h.saved[0].todos.length, 6);
  assert.equal(h.saved[0].version, 1);
  // Complete the first of page 2: the row flashes, folds and the task flips at 780 ms.
  await h.page.evaluate(() => window.MV.tasks.setTodoPage(1, false));
  await h.page.click('.todo-page[data-page="1"] .todo-item .txt');
  await h.page.clock.runFor(800);
  assert.equal(await text(h, '#toast-text'), 'Tarefa concluída!');
  assert.equal(await text(h, '#todo-count-badge'), '1/6');
  assert.equal(await h.page.evaluate(() => window.MV.tasks.st.page), 1);
  await h.page.hover('.todo-page[data-page="1"] .todo-item');
  await h.page.click('.todo-page[data-page="1"] .todo-item .del');
  await h.page.clock.runFor(800);
  assert.equal(await text(h, '#toast-text'), 'Tarefa excluída');
  assert.equal(await h.page.evaluate(() => window.MV.tasks.st.page), 0, 'clamped to the last page');
  await h.page.clock.runFor(1000);
  assert.equal(h.saved.at(-1).todos.length, 5);
  assert.ok(!h.saved.at(-1).todos.some((t) => t.text === 'sexta'));
  assert.equal(h.saved.at(-1).todos.find((t) => t.text === '<b>p4</b>').done, true);
  await h.close();
});

test('saves are one at a time: a change in flight gives exactly one more, badge at least 700 ms', async () => {
  const gate = deferred();
  let calls = 0;
  const h = await openMorvek({ clock: true, invoke: { save_data: async () => { calls++; if (calls === 1) await gate.promise; return null; } } });
  const add = (t) => h.page.evaluate((x) => { window.MV.store.data.todos.push({ id: window.MV.store.newId(), text: x, date: '2026-01-01', time: '', done: false }); window.MV.store.queueSave(); }, t);
  await add('a'); await h.page.clock.runFor(40); await add('b'); await h.page.clock.runFor(40); await add('c');
  await h.page.clock.runFor(260);
  assert.equal(calls, 1);
  assert.ok(await hasClass(h, 'sync-badge', 'show'));
  await add('d');
  await h.page.clock.runFor(300);
  assert.equal(calls, 1, 'waits for the write in flight');
  gate.resolve();
  // The page has the answer before its clock moves on.
  await h.waitForAnswer('save_data');
  await h.page.clock.runFor(700);
  assert.equal(calls, 2);
  const second = h.callsOf('save_data')[1].data.todos.map((t) => t.text);
  assert.deepEqual(second, ['a', 'b', 'c', 'd']);
  assert.ok(await hasClass(h, 'sync-badge', 'show'));
  await h.page.clock.runFor(720);
  assert.ok(!(await hasClass(h, 'sync-badge', 'show')));
  assert.equal(calls, 2);
  await h.close();
});

test('a failed save shows its toast and is not retried', async () => {
  const h = await openMorvek({ clock: true, invoke: { save_data: reject('disco cheio') } });
  await typeTask(h, 'x', '');
  await h.page.press('#task-bar-input', 'Enter');
  await h.page.clock.runFor(300);
  assert.equal(await text(h, '#toast-text'), 'Erro ao salvar os dados');
  await h.page.clock.runFor(5000);
  assert.equal(h.callsOf('save_data').length, 1);
  await h.close();
});

test('after a refused save the page says once that the data are saved, when the program\'s retry or the next save lands', async () => {
  let full = true;
  const h = await openMorvek({ clock: true, invoke: { save_data: () => { if (full) throw 'disco cheio'; return null; } } });
  const toast = async () => ((await hasClass(h, 'toast', 'show')) ? text(h, '#toast-text') : '');
  const addTask = async (words) => {
    await typeTask(h, words, '');
    await h.page.press('#task-bar-input', 'Enter');
    await h.page.clock.runFor(300);
  };
  // The program writes the refused document on its own and says data_saved.
  await addTask('a');
  assert.equal(await toast(), 'Erro ao salvar os dados');
  await h.page.clock.runFor(2000);
  assert.equal(await toast(), '');
  full = false;
  await h.emit('data_saved');
  assert.equal(await toast(), 'Dados salvos');
  await h.page.clock.runFor(2000);
  await h.emit('data_saved');
  assert.equal(await toast(), '', 'said once');
  // The next save of the page lands.
  full = true;
  await h.page.clock.runFor(1000);
  await addTask('b');
  assert.equal(await toast(), 'Erro ao salvar os dados');
  full = false;
  await h.page.clock.runFor(2000);
  await addTask('c');
  assert.equal(await toast(), 'Dados salvos');
  await h.page.clock.runFor(2000);
  await addTask('d');
  assert.notEqual(await toast(), 'Dados salvos', 'a save after a save that landed says nothing of it');
  await h.close();
});

test('changes recovered at start are said once the pill is in place; later, at once', async () => {
  const h = await openMorvek({ clock: true, intro: true });
  const toast = async () => ((await hasClass(h, 'toast', 'show')) ? text(h, '#toast-text') : '');
  // Told while the introduction runs: held until it ends.
  await h.emit('data_recovered');
  assert.equal(await toast(), '');
  await h.emit('morvek_intro');
  await h.page.clock.runFor(3000);
  assert.equal(await toast(), '');
  await h.page.clock.runFor(400);
  assert.equal(await toast(), 'Dados salvos');
  await h.page.clock.runFor(2000);
  assert.equal(await toast(), '', 'said once');
  await h.emit('data_recovered');
  assert.equal(await toast(), 'Dados salvos');
  await h.close();
});

test('bad stored lists load what is valid and never break the page', async () => {
  const big = 'x'.repeat(200000);
  const data = {
    version: 1,
    todos: [
      { id: 5, text: 'ok', date: today(), time: '09:00', done: 1, extra: 'kept' },
      { id: 5, text: 'same id', date: today() },
      { id: '7', text: 'numeric text id', date: today() },
      { id: 0, text: 'zero id', date: today() },
      { id: -3, text: 'negative', date: today(), time: 9 },
      { text: 'one-digit month', date: '2026-1-05' },
      { text: 42, date: today() },
      'not an object', null, [1, 2],
      { id: 9, text: big, date: today() },
    ],
    files: [{ path: '/home/u/a.txt' }, { name: 'no path' }, { path: '' }],
    apps: [{ id: 'a', name: 'App' }, { id: 1, name: 'x' }],
    calendarEvents: [{ title: 'T', date: '2026-12-24' }, { title: 1, date: 'x' }],
    clips: [{ id: 1, type: 'text', text: 'hi' }],
    notes: 'not an array',
    unknown: { kept: false },
  };
  const h = await openMorvek({ clock: true, data });
  const todos = await h.page.evaluate(() => window.MV.store.data.todos);
  assert.deepEqual(todos.map((t) => t.text.slice(0, 15)), ['ok', 'same id', 'numeric text id', 'zero id', 'negative', 'x'.repeat(15)]);
  assert.equal(todos[0].done, true);
  assert.equal(todos[0].extra, 'kept');
  assert.equal(todos[2].id, 7);
  assert.equal(todos[4].time, '');
  assert.equal(new Set(todos.map((t) => t.id)).size, todos.length, 'ids are unique');
  assert.ok(todos.every((t) => typeof t.id === 'number' && t.id > 0));
  assert.deepEqual(await h.errors(), []);
  // The dropped file is written back at once.
  await h.page.clock.runFor(300);
  assert.equal(h.saved.length, 1);
  const doc = h.saved[0];
  assert.deepEqual(doc.files.map((f) => [f.path, f.name]), [['/home/u/a.txt', 'a.txt']]);
  assert.deepEqual(doc.apps, [{ id: 'a', name: 'App' }]);
  assert.deepEqual(doc.calendarEvents, [{ title: 'T', date: '2026-12-24' }]);
  // The clipboard's normaliser fills in what the stored item lacks.
  assert.deepEqual(doc.clips.map(({ id, type, text, fav }) => ({ id, type, text, fav })), [{ id: 1, type: 'text', text: 'hi', fav: false }]);
  assert.equal(typeof doc.clips[0].ts, 'number');
  assert.deepEqual(doc.notes, []);
  assert.ok(!('unknown' in doc));
  await h.close();
});

test('a list whose validation throws keeps its stored member; the others load', async () => {
  const h = await openMorvek();
  const out = await h.page.evaluate(() => {
    const S = window.MV.store;
    S.define('clips', () => { throw new Error('normaliser failed'); });
    const r = S.applyLoaded({ clips: [{ odd: true }], apps: [{ id: 'a', name: 'A' }] });
    return { failed: r.failed, doc: S.snapshot() };
  });
  assert.equal(out.failed, true);
  assert.deepEqual(out.doc.clips, [{ odd: true }]);
  assert.deepEqual(out.doc.apps, [{ id: 'a', name: 'A' }]);
  await h.close();
});

// [load_data reply, toast expected]
const LOADS = [
  [null, false],
  [{}, false],
  [reject('permissão negada'), true],
];
for (const [reply, toast] of LOADS) {
  test(`start-up load replying ${JSON.stringify(reply)}`, async () => {
    // A paused clock keeps the toast up however slow the machine is.
    const h = await openMorvek({ data: reply, clock: true });
    assert.equal(await text(h, '#toast-text') === 'Não foi possível ler os dados salvos' && await hasClass(h, 'toast', 'show'), toast);
    assert.equal(await h.page.evaluate(() => window.MV.store.state.dataReady), true);
    await h.close();
  });
}

test('new ids start above the largest loaded id, whatever the clock says', async () => {
  const ahead = Date.now() + 10 * 365 * 86400000;
  const h = await openMorvek({ data: { version: 1, todos: [{ id: ahead, text: 'from a clock ahead', date: today() }],
    notes: [{ id: ahead + 5, html: '<p>n</p>' }] } });
  await typeTask(h, 'new', '');
  await h.page.press('#task-bar-input', 'Enter');
  const ids = await h.page.evaluate(() => window.MV.store.data.todos.map((t) => t.id));
  assert.equal(ids[1], ahead + 6);
  const two = await h.page.evaluate(() => [window.MV.store.newId(), window.MV.store.newId()]);
  assert.ok(two[1] > two[0]);
  await h.close();
});

test('the day strip marks tasks and events and selects days', async () => {
  const d = new Date(); d.setDate(d.getDate() + 2);
  const later = keyOf(d);
  const h = await openMorvek({ data: { version: 1, todos: [{ id: 1, text: 'a', date: later }, { id: 2, text: 'b', date: today(), done: true }],
    calendarEvents: [{ title: 'E', date: later }] } });
  const cell = (k) => h.page.evaluate((key) => document.querySelector(`.cal-day-cell[data-key="${key}"]`).className, k);
  assert.equal(await h.page.evaluate(() => document.querySelectorAll('.cal-day-cell').length), 241);
  assert.match(await cell(today()), /today/);
  assert.match(await cell(today()), /active/);
  assert.doesNotMatch(await cell(today()), /has-tasks/);
  assert.match(await cell(later), /has-tasks/);
  assert.match(await cell(later), /has-events/);
  await h.page.click(`.cal-day-cell[data-key="${later}"]`);
  assert.match(await cell(later), /active/);
  assert.equal(await text(h, '#todo-count-badge'), '0/1');
  await h.page.click('#cal-month-block');
  assert.match(await cell(today()), /active/);
  assert.equal(await text(h, '#todo-count-badge'), '1/1');
  await h.close();
});

// [reply, shown, text, classes]
const BATTERY = [
  [{ present: false, percent: 0, charging: false }, false],
  [{ present: true, percent: 20, charging: false }, true, '20%', ['low'], 'Bateria', 3.7],
  [{ present: true, percent: 21, charging: false }, true, '21%', [], 'Bateria', 3.885],
  [{ present: true, percent: 5, charging: true }, true, '5%', ['charging'], 'Bateria carregando', 1.5],
  [{ present: true, percent: 100, charging: false }, true, '100%', [], 'Bateria', 18.5],
];
for (const [reply, shown, label, classes, title, width] of BATTERY) {
  test(`battery pill for ${JSON.stringify(reply)}`, async () => {
    const h = await openMorvek({ invoke: { get_battery: reply } });
    await h.waitForCall('get_battery');
    const got = await h.page.evaluate(() => {
      const p = document.getElementById('battery-pill');
      return { shown: p.classList.contains('show'), text: document.getElementById('battery-num').textContent,
        low: p.classList.contains('low'), charging: p.classList.contains('charging'), title: p.getAttribute('data-tip'), label: p.getAttribute('aria-label'),
        width: Number(document.getElementById('batt-fill').getAttribute('width')) };
    });
    assert.equal(got.shown, shown);
    if (!shown) { assert.equal(got.text, '--%'); return h.close(); }
    assert.equal(got.text, label);
    assert.deepEqual(['low', 'charging'].filter((c) => got[c]), classes);
    assert.equal(got.title, title);
    assert.equal(got.label, title);
    assert.ok(Math.abs(got.width - width) < 1e-9);
    await h.close();
  });
}

test('the pill follows the readings the program sends; the page does not ask again on its own', async () => {
  let reply = { present: true, percent: 50, charging: false };
  const h = await openMorvek({ clock: true, invoke: { get_battery: () => reply } });
  await h.waitForCall('get_battery');
  const asked = h.callsOf('get_battery').length;
  reply = reject('falhou');
  await h.page.clock.runFor(60000);
  assert.equal(h.callsOf('get_battery').length, asked);
  assert.equal(await text(h, '#battery-num'), '50%');
  await h.emit('battery_changed', { present: true, percent: 49, charging: true });
  assert.equal(await text(h, '#battery-num'), '49%');
  assert.equal(await hasClass(h, 'battery-pill', 'charging'), true);
  await h.emit('battery_changed', { present: false, percent: 0, charging: false });
  assert.equal(await hasClass(h, 'battery-pill', 'show'), false);
  await h.close();
});
