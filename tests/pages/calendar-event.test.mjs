// The add-event page: where the event goes, what is sent to the provider,
// the form's refusals, the pending day, the controls, and that a retry never
// makes the event twice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { openPage, reject, deferred, until } from './harness.mjs';

const SIGNED_IN = {
  signed_in: true, user: { email: 'ana@example.com', first_name: 'Ana', initial: 'A', last_name: 'Souza' },
  sync: { enabled: true, last_sync: null, pending_choice: false },
};
const SIGNED_OUT = { signed_in: false, user: null, sync: { enabled: false, last_sync: null, pending_choice: false } };
const CONNECTED = { available: true, connected: true, can_create: true, can_read_all: true, profile_authorized: true };
const READ_ONLY = { ...CONNECTED, can_create: false };
const NOT_CONNECTED = { available: true, connected: false };
const UUID_RE = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const LINES = {
  local: 'O evento ficará salvo neste computador.',
  google: 'O evento será sincronizado com seu Google Agenda.',
  reconnectLine: 'Reconecte o Google Agenda nas Configurações para autorizar novos eventos.',
  statusFailed: 'Não foi possível verificar o Google Agenda. Tente novamente em instantes.',
  accountFailed: 'Não foi possível verificar sua conta. Tente novamente em instantes.',
};
const CHECK_FORM = 'Confira o nome, a data e os horários.';
const UNAVAILABLE = 'Não foi possível verificar a agenda. Feche e abra o formulário para tentar novamente.';
const SAVE_FAILED = 'Não foi possível salvar o evento. Tente novamente.';

async function open(opts = {}) {
  const h = await openPage('calendar-event.html', {
    viewport: { width: 540, height: 560 },
    storage: { 'morvek-theme': opts.theme || 'dark', 'morvek-lang': 'pt' },
    invoke: {
      get_language: { pref: 'pt', lang: 'pt' },
      take_calendar_event_date: opts.day === undefined ? '2025-03-01' : opts.day,
      account_get: opts.account || SIGNED_OUT,
      calendar_status: opts.status || NOT_CONNECTED,
      calendar_create_event: (args) => ({ id: 'primary:evt-1', title: args.title, start: args.start, end: args.end }),
      calendar_event_saved: null, close_calendar_event: null, open_settings_tab: null, start_drag: null,
      ...(opts.invoke || {}),
    },
  });
  await h.waitForCall('take_calendar_event_date');
  if (opts.waitLine !== false) await until(async () => (await view(h)).destination === (opts.line || LINES.local), { message: 'destination line' });
  return h;
}

const view = (h) => h.page.evaluate(() => ({
  destination: document.getElementById('destination').textContent,
  reconnect: !document.getElementById('reconnect').hidden,
  error: document.getElementById('error').textContent,
  date: document.getElementById('date').value,
  saveDisabled: document.getElementById('save').disabled,
  focus: document.activeElement && document.activeElement.id,
  title: document.title,
  lang: document.documentElement.lang,
}));

async function fill(h, { title = 'Reunião de projeto', date, time = '', end = '' } = {}) {
  await h.page.fill('#title', title);
  if (date !== undefined) await h.page.fill('#date', date);
  await h.page.fill('#time', time);
  await h.page.fill('#end', end);
}

async function saveAndSettle(h) {
  const before = h.calls.length;
  await h.page.click('#save');
  // Settled: the button is enabled again after the calls it started.
  await until(async () => !(await view(h)).saveDisabled && h.calls.length >= before, { message: 'save settled' });
  await h.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
}

test('the page loads in Portuguese with the pending day and the title focused', async () => {
  const h = await open();
  const v = await view(h);
  assert.equal(v.title, 'Adicionar evento · DevoduZor');
  assert.equal(v.lang, 'pt-BR');
  assert.equal(v.date, '2025-03-01');
  assert.equal(v.focus, 'title');
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test('where the event goes follows the account and the calendar status', async () => {
  const rows = [
    ['signed out', { account: SIGNED_OUT, status: CONNECTED }, LINES.local, false],
    ['signed in, not connected', { account: SIGNED_IN, status: NOT_CONNECTED }, LINES.local, false],
    ['connected and may create', { account: SIGNED_IN, status: CONNECTED }, LINES.google, false],
    ['connected, may not create', { account: SIGNED_IN, status: READ_ONLY }, LINES.reconnectLine, true],
    ['status failed', { account: SIGNED_IN, invoke: { calendar_status: reject({ code: 'network', message: 'x' }) } }, LINES.statusFailed, false],
    ['status failed while signed out', { account: SIGNED_OUT, invoke: { calendar_status: reject('x') } }, LINES.local, false],
    ['account failed', { invoke: { account_get: reject('x') } }, LINES.accountFailed, false],
  ];
  for (const [why, opts, line, reconnect] of rows) {
    const h = await open({ ...opts, line });
    const v = await view(h);
    assert.equal(v.reconnect, reconnect, why);
    await h.close();
  }
});

test('signed out: the event is saved on this computer without the provider', async () => {
  const h = await open();
  await fill(h, { title: '  Dentista  ', time: '09:30', end: '10:00' });
  await saveAndSettle(h);
  assert.deepEqual(h.callsOf('calendar_create_event'), []);
  assert.deepEqual(h.callsOf('calendar_event_saved'), [{ event: { title: 'Dentista', date: '2025-03-01', time: '09:30', end: '10:00', local: true } }]);
  assert.equal(h.callsOf('close_calendar_event').length, 1);
  await h.close();
});

test('may create: a timed event without an end lasts an hour; an all-day event ends the next day', async () => {
  const h = await open({ account: SIGNED_IN, status: CONNECTED, line: LINES.google });
  await fill(h, { title: 'Reunião', time: '13:00' });
  await saveAndSettle(h);
  const [timed] = h.callsOf('calendar_create_event');
  assert.equal(timed.title, 'Reunião');
  assert.match(timed.start, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
  assert.equal(Date.parse(timed.end) - Date.parse(timed.start), 3600 * 1000);
  // The start is 13:00 on the chosen day in the page's own time zone.
  const local = await h.page.evaluate((s) => { const d = new Date(s); return [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes()]; }, timed.start);
  assert.deepEqual(local, [2025, 3, 1, 13, 0]);
  assert.match(timed.requestId, UUID_RE);
  assert.deepEqual(h.callsOf('calendar_event_saved')[0], { event: { title: 'Reunião', date: '2025-03-01', time: '13:00', end: '', local: false } });
  await h.close();

  const rows = [
    ['2025-12-31', '2026-01-01'],
    ['2024-02-28', '2024-02-29'],
    ['2025-02-28', '2025-03-01'],
    ['2025-03-30', '2025-03-31'],
  ];
  for (const [day, next] of rows) {
    const a = await open({ account: SIGNED_IN, status: CONNECTED, line: LINES.google, day });
    await fill(a, { title: 'Feriado' });
    await saveAndSettle(a);
    const [sent] = a.callsOf('calendar_create_event');
    assert.deepEqual({ title: sent.title, start: sent.start, end: sent.end }, { title: 'Feriado', start: day, end: next }, day);
    assert.equal(a.callsOf('calendar_event_saved')[0].event.local, false);
    await a.close();
  }

  const e = await open({ account: SIGNED_IN, status: CONNECTED, line: LINES.google });
  await fill(e, { title: 'Aula', time: '09:30', end: '11:15' });
  await saveAndSettle(e);
  const [withEnd] = e.callsOf('calendar_create_event');
  assert.equal(Date.parse(withEnd.end) - Date.parse(withEnd.start), 105 * 60 * 1000);
  await e.close();
});

test('connected without permission to create: saving is refused and settings can be opened', async () => {
  const h = await open({ account: SIGNED_IN, status: READ_ONLY, line: LINES.reconnectLine });
  await fill(h, { title: 'Reunião' });
  await h.page.click('#save');
  await until(async () => (await view(h)).error === 'Desconecte e conecte o Google Agenda novamente nas Configurações.', { message: 'refusal' });
  assert.deepEqual(h.callsOf('calendar_create_event'), []);
  assert.deepEqual(h.callsOf('calendar_event_saved'), []);

  const settings = deferred();
  h.script({ open_settings_tab: () => settings.promise });
  await h.page.click('#reconnect');
  await h.waitForCall('open_settings_tab');
  assert.deepEqual(h.callsOf('open_settings_tab'), [{ tab: 'integracoes' }]);
  assert.equal(h.callsOf('close_calendar_event').length, 0, 'closes only after settings opened');
  settings.resolve(null);
  await h.waitForCall('close_calendar_event');
  await h.close();
});

test('form errors are shown and nothing is sent', async () => {
  const rows = [
    ['end equal to start', { time: '10:00', end: '10:00' }],
    ['end before start', { time: '10:00', end: '09:59' }],
    ['end without start', { time: '', end: '10:00' }],
    ['title of spaces', { title: '    ' }],
  ];
  const h = await open({ account: SIGNED_IN, status: CONNECTED, line: LINES.google });
  for (const [why, f] of rows) {
    await fill(h, f);
    await h.page.click('#save');
    await until(async () => (await view(h)).error === CHECK_FORM, { message: why });
    await h.page.evaluate(() => { document.getElementById('error').textContent = ''; });
  }
  assert.deepEqual(h.callsOf('calendar_create_event'), []);
  assert.deepEqual(h.callsOf('calendar_event_saved'), []);
  await h.close();
});

test('statuses that could not be read block saving', async () => {
  const failed = await open({ account: SIGNED_IN, invoke: { calendar_status: reject('x') }, line: LINES.statusFailed });
  await fill(failed, { title: 'Reunião' });
  await failed.page.click('#save');
  await until(async () => (await view(failed)).error === UNAVAILABLE, { message: 'unavailable' });
  await failed.close();

  // Before the account and status have been read.
  const slow = deferred();
  const early = await open({ invoke: { account_get: () => slow.promise }, waitLine: false });
  await fill(early, { title: 'Reunião' });
  await early.page.click('#save');
  await until(async () => (await view(early)).error === UNAVAILABLE, { message: 'early save refused' });
  assert.deepEqual(early.callsOf('calendar_event_saved'), []);
  slow.resolve(SIGNED_OUT);
  await until(async () => (await view(early)).destination === LINES.local, { message: 'line once read' });
  await early.close();
});

test('the pending day is taken only in its exact shape; a later day replaces it', async () => {
  for (const day of ['2025-1-5', null, 20250105, '2025-01-05T00:00']) {
    const h = await open({ day });
    assert.equal((await view(h)).date, '', String(day));
    await h.close();
  }
  const h = await open({ invoke: { take_calendar_event_date: reject('x') } });
  assert.equal((await view(h)).date, '');
  await h.emit('calendar_event_date', '2025-07-04');
  assert.equal((await view(h)).date, '2025-07-04');
  await h.emit('calendar_event_date', '2025-7-4');
  assert.equal((await view(h)).date, '2025-07-04');
  await h.close();
});

test('close button, Cancelar and Escape close the window; the top bar drags it', async () => {
  const h = await open();
  await h.page.click('#close');
  await h.page.click('#cancel');
  await h.page.keyboard.press('Escape');
  await h.waitForCall('close_calendar_event', { count: 3 });
  await h.page.mouse.move(200, 50);
  const box = await h.page.locator('#top').boundingBox();
  await h.page.mouse.move(box.x + 60, box.y + box.height / 2);
  await h.page.mouse.down();
  await h.page.mouse.up();
  await h.waitForCall('start_drag');
  const dragsBefore = h.callsOf('start_drag').length;
  await h.page.click('#close');
  assert.equal(h.callsOf('start_drag').length, dragsBefore, 'a press on the close button does not drag');
  await h.close();
});

test('a retry after a failed provider call sends the same request id; a changed event gets a new one', async () => {
  let fails = 1;
  const h = await open({
    account: SIGNED_IN, status: CONNECTED, line: LINES.google,
    invoke: {
      calendar_create_event: (args) => (fails-- > 0 ? reject({ code: 'network', message: 'x' }) : { id: 'e', ...args }),
    },
  });
  await fill(h, { title: 'Reunião', time: '13:00' });
  await saveAndSettle(h);
  assert.equal((await view(h)).error, SAVE_FAILED);
  assert.deepEqual(h.callsOf('calendar_event_saved'), [], 'a failed provider call hands nothing over');
  await saveAndSettle(h);
  const sent = h.callsOf('calendar_create_event');
  assert.equal(sent.length, 2);
  assert.equal(sent[0].requestId, sent[1].requestId);
  assert.equal(h.callsOf('calendar_event_saved').length, 1);
  await h.close();

  fails = 1;
  const c = await open({
    account: SIGNED_IN, status: CONNECTED, line: LINES.google,
    invoke: { calendar_create_event: (args) => (fails-- > 0 ? reject('x') : { id: 'e', ...args }) },
  });
  await fill(c, { title: 'Reunião', time: '13:00' });
  await saveAndSettle(c);
  await fill(c, { title: 'Reunião geral', time: '13:00' });
  await saveAndSettle(c);
  const two = c.callsOf('calendar_create_event');
  assert.notEqual(two[0].requestId, two[1].requestId);
  await c.close();
});

test('once the provider has the event, a retry only hands it over again', async () => {
  let handOverFails = 1;
  const h = await open({
    account: SIGNED_IN, status: CONNECTED, line: LINES.google,
    invoke: { calendar_event_saved: () => (handOverFails-- > 0 ? reject('Evento inválido.') : null) },
  });
  await fill(h, { title: 'Reunião', time: '13:00' });
  await saveAndSettle(h);
  assert.equal((await view(h)).error, SAVE_FAILED);
  assert.equal(h.callsOf('close_calendar_event').length, 0, 'the window stays open');
  await saveAndSettle(h);
  assert.equal(h.callsOf('calendar_create_event').length, 1, 'the provider is called once');
  assert.equal(h.callsOf('calendar_event_saved').length, 2);
  assert.equal(h.callsOf('close_calendar_event').length, 1);
  assert.equal((await view(h)).error, '');
  await h.close();
});

test('a reconnect refusal asks for the reconnection; other failures ask to try again', async () => {
  const rows = [
    [reject({ code: 'google_reconnect', message: 'x', field: null }), 'Reconecte o Google Agenda nas Configurações.'],
    [reject({ code: 'local', message: 'Dados do evento inválidos.', field: null }), SAVE_FAILED],
    [reject('invalid args `title` for command `calendar_create_event`'), SAVE_FAILED],
  ];
  for (const [reply, text] of rows) {
    const h = await open({ account: SIGNED_IN, status: CONNECTED, line: LINES.google, invoke: { calendar_create_event: reply } });
    await fill(h, { title: 'Reunião' });
    await saveAndSettle(h);
    const v = await view(h);
    assert.equal(v.error, text);
    assert.equal(v.saveDisabled, false);
    assert.deepEqual(h.callsOf('calendar_event_saved'), []);
    await h.close();
  }
});

test('while a save runs the button is disabled and a second submit sends nothing', async () => {
  const held = deferred();
  const h = await open({ account: SIGNED_IN, status: CONNECTED, line: LINES.google, invoke: { calendar_create_event: () => held.promise } });
  await fill(h, { title: 'Reunião' });
  await h.page.click('#save');
  await h.waitForCall('calendar_create_event');
  assert.equal((await view(h)).saveDisabled, true);
  await h.page.evaluate(() => document.getElementById('event-form').requestSubmit());
  assert.equal(h.callsOf('calendar_create_event').length, 1);
  held.resolve({ id: 'e' });
  await h.waitForCall('close_calendar_event');
  await h.close();
});

test('dark and light looks are finished: card inside the window, readable text, nothing cut', async () => {
  const looks = {};
  for (const theme of ['dark', 'light']) {
    const h = await open({ theme, account: SIGNED_IN, status: READ_ONLY, line: LINES.reconnectLine });
    await fill(h, { title: 'Reunião de projeto', time: '09:30', end: '10:30' });
    await h.page.evaluate(() => { document.getElementById('error').textContent = 'Confira o nome, a data e os horários.'; });
    // The picture is for a person to look at: kept beside the test run's logs,
    // and not kept at all when there are none.
    const logs = process.env.LOGS;
    await h.page.screenshot(logs ? { path: path.join(logs, `dz-calendar-event-${theme}.png`) } : {});
    const m = await h.page.evaluate(() => {
      const card = document.querySelector('.card').getBoundingClientRect();
      const rgb = (c) => (c.match(/\d+(\.\d+)?/g) || []).slice(0, 3).map(Number);
      const lum = (c) => { const [r, g, b] = rgb(c).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; }); return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
      const cut = [...document.querySelectorAll('.card *')].filter((el) => {
        const r = el.getBoundingClientRect();
        return r.width > 0 && (r.right > card.right + 0.5 || r.bottom > card.bottom + 0.5) && !el.classList.contains('glow');
      }).map((el) => el.id || el.className);
      return {
        theme: document.documentElement.getAttribute('data-theme'),
        inside: card.left >= 0 && card.top >= 0 && card.right <= innerWidth && card.bottom <= innerHeight,
        width: card.width,
        bodyBg: getComputedStyle(document.body).backgroundColor,
        text: lum(getComputedStyle(document.querySelector('h1')).color),
        cut,
        logo: document.querySelector('img.brand-logo').getAttribute('src'),
      };
    });
    assert.equal(m.theme, theme);
    assert.ok(m.inside, `${theme}: card inside the window`);
    assert.ok(m.width <= 460, `${theme}: card at most 460 px wide`);
    assert.equal(m.bodyBg, 'rgba(0, 0, 0, 0)', 'transparent window');
    assert.deepEqual(m.cut, [], `${theme}: nothing spills out of the card`);
    looks[theme] = m;
    await h.close();
  }
  assert.ok(looks.dark.text > 0.8, 'light heading on the dark card');
  assert.ok(looks.light.text < 0.1, 'dark heading on the light card');
  assert.notEqual(looks.dark.logo, looks.light.logo);
});
