// The calendar of the Home tab against a fake native side: following the
// account and the link, the 30-day fetch and its cache by day, rendering,
// pages, the picker, saved events and the failure messages.
process.env.TZ = 'America/Sao_Paulo';

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openMorvek, keyOf, text } from './morvek-env.mjs';
import { deferred, reject, until } from './harness.mjs';

const SIGNED_IN = { signed_in: true, user: { email: 'ana@example.com', name: 'Ana' }, sync: {} };
const SIGNED_OUT = { signed_in: false, user: null, sync: {} };
const LINKED = { available: true, connected: true, can_create: true, can_read_all: true, profile_authorized: true, picture: '' };

const now = new Date();
const day = (n) => new Date(now.getFullYear(), now.getMonth(), now.getDate() + n);
const key = (n) => keyOf(day(n));
const at = (n, h, m = 0) => new Date(now.getFullYear(), now.getMonth(), now.getDate() + n, h, m).toISOString();
const timed = (id, n, h, extra = {}) => ({ id, calendar_id: 'primary', title: id, start: at(n, h), end: at(n, h + 1), all_day: false, ...extra });

/** The page signed in and linked, answering calendar_events with `events` (or a function of the args). */
async function openCal(opts = {}) {
  const events = opts.events || [];
  const h = await openMorvek({
    ...opts,
    invoke: {
      account_get: opts.account || SIGNED_IN,
      calendar_status: opts.status || LINKED,
      calendar_events: typeof events === 'function' ? events : { connected: true, events },
      open_calendar_event: null,
      ...(opts.invoke || {}),
    },
  });
  if (opts.wait !== false) await h.waitForCall('calendar_events');
  return h;
}

const rows = (h) => h.page.evaluate(() => [...document.querySelectorAll('#calendar-event-pages .cal-event')].map((r) => ({
  time: r.querySelector('.cal-ev-time').textContent,
  date: r.querySelector('.cal-ev-date') ? r.querySelector('.cal-ev-date').textContent : null,
  title: r.querySelector('.cal-ev-title').textContent,
  source: r.querySelector('.cal-ev-source').textContent,
  link: r.getAttribute('role') === 'link',
  name: r.getAttribute('aria-label'),
  page: Number(r.parentElement.dataset.page),
})));
const heading = (h) => text(h, '#event-title');
const showing = (h) => h.page.evaluate(() => window.MV.calendar.showsEvents());
const until2 = (h, fn, arg, message) => until(() => h.page.evaluate(fn, arg), { message });

test('a reply is spread over the days it covers, within the 30 days fetched', async () => {
  const h = await openMorvek();
  const got = await h.page.evaluate(() => {
    const iso = (y, m, d, hh = 0, mm = 0) => new Date(y, m - 1, d, hh, mm).toISOString();
    const events = [
      { id: 'all-day-span', all_day: true, start: '2025-03-01', end: '2025-03-03' },
      { id: 'ends-at-midnight', start: iso(2025, 3, 4, 22), end: iso(2025, 3, 5) },
      { id: 'no-end', start: iso(2025, 3, 6, 10) },
      { id: 'null-end', start: iso(2025, 3, 7, 10), end: null },
      { id: 'began-before', start: iso(2025, 2, 20, 9), end: iso(2025, 3, 2, 9) },
      { id: 'runs-past-range', all_day: true, start: '2025-03-30', end: '2025-04-05' },
      { id: 'after-range', start: iso(2025, 3, 31, 9), end: iso(2025, 3, 31, 10) },
      { id: 'bad-start', start: 'amanhã', end: iso(2025, 3, 8) },
      { id: 'bad-end', start: iso(2025, 3, 8, 9), end: 42 },
      'not an object', null,
    ];
    const days = window.MV.calendar.spreadEvents(events, new Date(2025, 2, 1));
    const out = {};
    for (const [k, list] of days) if (list.length) out[k] = list.map((e) => e.id);
    return { count: days.size, first: [...days.keys()][0], last: [...days.keys()].at(-1), out };
  });
  assert.equal(got.count, 30);
  assert.equal(got.first, '2025-03-01');
  assert.equal(got.last, '2025-03-30');
  assert.deepEqual(got.out, {
    '2025-03-01': ['all-day-span', 'began-before'],
    '2025-03-02': ['all-day-span', 'began-before'],
    '2025-03-04': ['ends-at-midnight'],
    '2025-03-06': ['no-end'],
    '2025-03-07': ['null-end'],
    '2025-03-30': ['runs-past-range'],
  });
  await h.close();
});

test('signed in and linked: one 30-day fetch from the selected midnight, the day rendered as text', async () => {
  const events = [
    timed('primary:late', 0, 15, { title: '<b>Reunião</b>' }),
    timed('primary:early', 0, 9, { title: '' }),
    { id: 'primary:holiday', calendar_id: 'primary', title: 'Feriado', start: key(0), end: key(1), all_day: true },
    timed('work:x', 0, 11, { calendar_id: 'work', calendar_name: 'Trabalho', title: 'Trabalho' }),
  ];
  const h = await openCal({ events, data: { version: 1, calendarEvents: [{ id: 'local-5', title: 'Local', date: key(0), time: '20:15', end: '' }] } });
  const args = h.callsOf('calendar_events')[0];
  assert.equal(args.timeMin, day(0).toISOString());
  assert.equal(args.timeMax, day(30).toISOString());
  assert.match(args.timeMin, /^\d{4}-\d\d-\d\dT03:00:00\.000Z$/, 'local midnight in São Paulo, as UTC with milliseconds');
  await until2(h, () => document.querySelectorAll('.cal-event').length === 5, null, 'five rows');
  const got = await rows(h);
  // Google events in reply order, then the local one.
  assert.deepEqual(got.map((r) => r.title), ['<b>Reunião</b>', 'Sem título', 'Feriado', 'Trabalho', 'Local']);
  assert.deepEqual(got.map((r) => r.source), ['Google Agenda', 'Google Agenda', 'Google Agenda', 'Google Agenda', 'Neste dispositivo']);
  assert.deepEqual(got.map((r) => r.time), ['15:00Tarde', '09:00Manhã', 'Dia inteiro', '11:00Manhã', '20:15Tarde']);
  assert.equal(await h.page.evaluate(() => document.querySelectorAll('.cal-event b').length), 0, 'titles are text, never markup');
  assert.equal(await showing(h), true);
  assert.equal(await h.page.evaluate(() => document.getElementById('cal-empty-controls').hidden), true);
  assert.equal(await h.page.evaluate(() => document.getElementById('calendar-add-tray').hidden), false);
  assert.equal(await h.page.evaluate(() => document.getElementById('calendar-refresh').hidden), true, 'no refresh button over a list');
  assert.equal(await h.page.evaluate(() => document.getElementById('calendar-source-picker').hidden), false);
  // The strip marks the fetched day and the picker dot lights.
  assert.match(await h.page.evaluate((k) => document.querySelector(`.cal-day-cell[data-key="${k}"]`).className, key(0)), /has-events/);
  assert.equal(await h.page.evaluate(() => document.getElementById('calendar-source-indicator').classList.contains('on')), true);
  // A later day inside the range comes from the cache; one beyond it is fetched.
  await h.page.click(`.cal-day-cell[data-key="${key(3)}"]`);
  assert.equal(h.callsOf('calendar_events').length, 1);
  assert.equal(await heading(h), 'Nenhum evento em ' + day(3).getDate() + ' de ' + ['jan', 'fev', 'mar', 'abr', 'mai', 'jun', 'jul', 'ago', 'set', 'out', 'nov', 'dez'][day(3).getMonth()]);
  await h.page.click(`.cal-day-cell[data-key="${key(-1)}"]`);
  assert.equal(await heading(h), 'Nenhum evento ontem');
  await h.waitForCall('calendar_events', { count: 2 });
  assert.equal(h.callsOf('calendar_events')[1].timeMin, day(-1).toISOString());
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test('refreshes of a day in flight make one request; a fresh day is not fetched again unless forced', async () => {
  const gate = deferred();
  const h = await openCal({ events: () => gate.promise });
  await h.page.evaluate(() => { window.MV.calendar.refreshGoogleEvents(false); window.MV.calendar.refreshGoogleEvents(true); });
  assert.equal(await h.page.evaluate(() => document.getElementById('calendar-sync-progress').hidden), false, 'progress while in flight');
  assert.equal(await text(h, '#calendar-sync-label'), 'Sincronizando');
  assert.equal(h.callsOf('calendar_events').length, 1);
  gate.resolve({ connected: true, events: [timed('primary:a', 0, 10)] });
  await until2(h, () => document.getElementById('calendar-sync-progress').hidden, null, 'progress gone');
  await h.page.evaluate(() => window.MV.calendar.refreshGoogleEvents(false));
  assert.equal(h.callsOf('calendar_events').length, 1, 'fetched less than 60 s ago');
  h.script({ calendar_events: { connected: true, events: [] } });
  await h.page.evaluate(() => window.MV.calendar.refreshGoogleEvents(true));
  assert.equal(h.callsOf('calendar_events').length, 2);
  await h.close();
});

// What makes a reply in flight stale: [name, action in the page or by event]
const STALE = [
  ['a calendar_changed with new values', (h) => h.emit('calendar_changed', { ...LINKED, picture: 'https://lh3.googleusercontent.com/p.png' })],
  ['a saved event', (h) => h.emit('calendar_event_saved', { title: 'Novo', date: key(0), time: '', end: '', local: false })],
  ['another account', (h) => h.emit('account_changed', { ...SIGNED_IN, user: { email: 'bia@example.com' } })],
];
for (const [name, action] of STALE) {
  test(`a reply that arrives after ${name} is dropped`, async () => {
    const first = deferred();
    let n = 0;
    const h = await openCal({ events: () => (++n === 1 ? first.promise : { connected: true, events: [timed('primary:fresh', 0, 10)] }) });
    await action(h);
    await h.waitForCall('calendar_events', { count: 2 });
    await until2(h, () => document.querySelectorAll('.cal-event').length === 1, null, 'the fresh reply');
    first.resolve({ connected: true, events: [timed('primary:stale', 0, 8)] });
    await h.page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.deepEqual((await rows(h)).map((r) => r.title), ['primary:fresh']);
    assert.deepEqual(await h.page.evaluate((k) => window.MV.calendar.eventsFor(k).map((e) => e.id), key(0)), ['primary:fresh']);
    await h.close();
  });
}

test('an empty today lists the next events with their date line; a local event today shows instead', async () => {
  const events = [timed('primary:b', 4, 14, { title: 'Depois' }), timed('primary:a', 2, 9, { title: 'Antes' }),
    { id: 'primary:c', calendar_id: 'primary', title: 'Dia todo', start: key(3), end: key(4), all_day: true }];
  const h = await openCal({ events, data: { version: 1, calendarEvents: [{ id: 'local-1', title: 'Local depois', date: key(5), time: '', end: '' }] } });
  await until2(h, () => document.querySelectorAll('.cal-event').length === 4, null, 'upcoming rows');
  const got = await rows(h);
  assert.deepEqual(got.map((r) => r.title), ['Antes', 'Dia todo', 'Depois', 'Local depois']);
  const label = (n) => ['Dom', 'Seg', 'Ter', 'Qua', 'Qui', 'Sex', 'Sáb'][day(n).getDay()] + ', ' + day(n).getDate() + ' de ';
  assert.ok(got[0].date.startsWith(label(2)), got[0].date);
  assert.equal(got[1].date, null, 'all-day rows have no date line');
  assert.ok(got[2].date.startsWith(label(4)));
  // A local event today replaces the upcoming list.
  await h.emit('calendar_event_saved', { title: 'Hoje local', date: key(0), time: '08:00', end: '', local: true });
  await until2(h, () => document.querySelectorAll('.cal-event').length === 1, null, 'the local event');
  assert.deepEqual((await rows(h)).map((r) => [r.title, r.date]), [['Hoje local', null]]);
  await h.close();
});

// [rows, pages, indicators]
const PAGES = [[1, 1, 0], [4, 1, 0], [5, 2, 2], [9, 3, 3]];
for (const [count, pages, tabs] of PAGES) {
  test(`${count} rows make ${pages} page(s) with ${tabs} indicator(s)`, async () => {
    const events = Array.from({ length: count }, (_, i) => timed('primary:e' + i, 0, 8 + i));
    const h = await openCal({ events });
    await until2(h, (n) => document.querySelectorAll('.cal-event').length === n, count, 'rows');
    const got = await h.page.evaluate(() => ({
      pages: document.querySelectorAll('.cal-event-page').length,
      tabs: [...document.querySelectorAll('#calendar-scroll-tabs button')].map((b) => b.getAttribute('aria-label')),
    }));
    assert.equal(got.pages, pages);
    assert.deepEqual(got.tabs, Array.from({ length: tabs }, (_, i) => `Seção ${i + 1} de ${tabs}`));
    assert.deepEqual((await rows(h)).map((r) => r.page), Array.from({ length: count }, (_, i) => Math.floor(i / 4)));
    await h.close();
  });
}

test('the wheel and the indicators turn the event pages; the page survives a re-render', async () => {
  const events = Array.from({ length: 9 }, (_, i) => timed('primary:e' + i, 0, 8 + i));
  const h = await openCal({ events, clock: true });
  await until2(h, () => document.querySelectorAll('.cal-event').length === 9, null, 'rows');
  const index = () => h.page.evaluate(() => window.MV.calendar.cs.eventPageIndex);
  const wheel = (dy) => h.page.evaluate((d) => document.getElementById('calendar-event-list').dispatchEvent(new WheelEvent('wheel', { deltaY: d, cancelable: true })), dy);
  await wheel(8);
  assert.equal(await index(), 0, 'a small delta does nothing');
  await wheel(40);
  assert.equal(await index(), 1);
  await wheel(40);
  assert.equal(await index(), 1, 'locked while the page moves');
  await h.page.clock.runFor(700);
  await wheel(40);
  assert.equal(await index(), 2);
  await wheel(40);
  assert.equal(await index(), 2, 'no page after the last');
  await h.page.evaluate(() => window.MV.calendar.renderDay(window.MV.clock.dateKey(new Date())));
  assert.equal(await index(), 2, 'kept over a re-render');
  assert.equal(await h.page.evaluate(() => document.querySelector('.cal-event-page[data-page="2"]').style.transform), 'translateY(0%)');
  // A touch swipe down goes back one page and swallows the click that follows it.
  const swipe = (from, to) => h.page.evaluate(([a, b]) => {
    const list = document.getElementById('calendar-event-list');
    const at = (type, y) => list.dispatchEvent(new PointerEvent(type, { pointerType: 'touch', clientY: y, bubbles: true }));
    at('pointerdown', a);
    at('pointerup', b);
  }, [from, to]);
  await h.page.clock.runFor(700);
  await swipe(100, 80);
  assert.equal(await index(), 2, 'a swipe shorter than 30 px');
  await swipe(80, 120);
  assert.equal(await index(), 1);
  await h.page.clock.runFor(700);
  await swipe(120, 60);
  assert.equal(await index(), 2);
  await h.page.click('#calendar-scroll-tabs button:first-child');
  assert.equal(await index(), 2, 'the click right after a swipe is swallowed');
  await h.page.clock.runFor(300);
  await h.page.click('#calendar-scroll-tabs button:first-child');
  assert.equal(await index(), 0);
  assert.deepEqual(await h.page.evaluate(() => [...document.querySelectorAll('#calendar-scroll-tabs button')].map((b) => b.classList.contains('active'))), [true, false, false]);
  // A message returns to the first page and empties the list.
  await h.page.evaluate(() => { window.MV.calendar.setEventPage(2, false); window.MV.calendar.emptyCalendarLabels(); });
  assert.equal(await index(), 0);
  assert.equal(await h.page.evaluate(() => document.querySelectorAll('.cal-event-page').length), 0);
  await h.close();
});

// [meet_url, opens]
const MEET = [
  ['https://meet.google.com/abc-defg-hij', true],
  ['http://meet.google.com/abc-defg-hij', false],
  ['https://meet.example.com/abc', false],
  ['https://meet.google.com.example.com/abc', false],
  ['https://meet.google.com:8443/abc', false],
  ['javascript:alert(1)', false],
  ['meet.google.com/abc', false],
  [42, false],
];
test('a row opens the meeting only for an https link on the meeting host', async () => {
  const events = MEET.map(([url], i) => timed('primary:m' + i, 0, 8 + (i % 4), { title: 'M' + i, meet_url: url }));
  const h = await openCal({ events });
  await until2(h, (n) => document.querySelectorAll('.cal-event').length === n, MEET.length, 'rows');
  const got = await rows(h);
  MEET.forEach(([url, opens], i) => {
    assert.equal(got[i].link, opens, String(url));
    assert.equal(got[i].name, opens ? 'M' + i + ' · Abrir Google Meet' : null, String(url));
  });
  await h.page.click('.cal-event[role="link"] .cal-ev-title');
  assert.deepEqual(h.callsOf('open_url'), [{ url: 'https://meet.google.com/abc-defg-hij' }]);
  h.script({ open_url: reject('sem navegador') });
  await h.page.focus('.cal-event[role="link"]');
  await h.page.keyboard.press('Enter');
  await until(async () => (await text(h, '#toast-text')) === 'Não foi possível abrir o Google Meet', { message: 'toast' });
  assert.equal(h.callsOf('open_url').length, 2);
  await h.close();
});

const PICTURE_BASE = 'https://lh3.googleusercontent.com/a/';
const long = PICTURE_BASE + 'x'.repeat(2048 - PICTURE_BASE.length);
// [picture, image shown]
const PICTURES = [
  ['https://lh3.googleusercontent.com/a/photo=s96', 'same'],
  ['https://googleusercontent.com/p.png', 'same'],
  [long, 'same'],
  [long + 'x', 'mark'],
  ['http://lh3.googleusercontent.com/a/p.png', 'mark'],
  ['https://evilgoogleusercontent.com/p.png', 'mark'],
  ['https://googleusercontent.com.example.com/p.png', 'mark'],
  ['https://example.com/p.png', 'mark'],
  ['not an address', 'mark'],
  [7, 'mark'],
];
// The picture the native side would fetch, as a data: address naming the address asked.
const pictureOf = (url) => 'data:image/png;base64,' + Buffer.from(url).toString('base64');
test('the picker shows the account picture only from the picture domain, at most 2048 characters', async () => {
  assert.equal(long.length, 2048);
  const h = await openCal({ invoke: { web_picture: ({ url }) => pictureOf(url) } });
  const src = () => h.page.evaluate(() => document.getElementById('calendar-source-image').getAttribute('src'));
  for (const [picture, shown] of PICTURES) {
    await h.emit('calendar_changed', { ...LINKED, picture });
    const want = shown === 'same' ? pictureOf(picture) : 'img/google-calendar.svg';
    await until(async () => (await src()) === want, { message: String(picture).slice(0, 60) });
  }
  // Only the addresses of the picture domain were asked for, each once.
  assert.deepEqual(h.callsOf('web_picture').map((a) => a.url), PICTURES.filter(([, s]) => s === 'same').map(([p]) => p));
  assert.equal(await h.page.evaluate(() => document.getElementById('calendar-source-image').getAttribute('referrerpolicy')), 'no-referrer');
  await h.close();
});

// What the native side answers for the picture: [name, reply]
const NO_PICTURE = [
  ['a refusal', reject({ code: 'not_image', message: 'not_image' })],
  ['an answer that is no image address', 'https://lh3.googleusercontent.com/a/p.png'],
];
for (const [name, reply] of NO_PICTURE) {
  test(`the picker keeps its mark for ${name}, and a late picture of an old account is not shown`, async () => {
    const late = deferred();
    const h = await openCal({ invoke: { web_picture: ({ url }) => (url.endsWith('/old.png') ? late.promise : reply) } });
    const src = () => h.page.evaluate(() => document.getElementById('calendar-source-image').getAttribute('src'));
    await h.emit('calendar_changed', { ...LINKED, picture: PICTURE_BASE + 'old.png' });
    await h.emit('calendar_changed', { ...LINKED, picture: PICTURE_BASE + 'new.png' });
    await h.waitForAnswer('web_picture');
    late.resolve(pictureOf(PICTURE_BASE + 'old.png'));
    await h.waitForAnswer('web_picture', { count: 2 });
    assert.equal(await src(), 'img/google-calendar.svg');
    await h.close();
  });
}

test('the picker cycles the calendars, filters the list and keeps the choice in page storage', async () => {
  const events = [timed('primary:a', 0, 9, { title: 'Pessoal' }), timed('work:b', 0, 10, { calendar_id: 'work', calendar_name: 'Trabalho', title: 'Trabalho' })];
  // A stored calendar that the events do not name.
  const h = await openCal({ events, storage: { 'calendar.selectedSource': 'gone' } });
  await until2(h, () => document.querySelectorAll('.cal-event').length === 2, null, 'rows');
  const state = () => h.page.evaluate(() => ({
    sel: window.MV.calendar.cs.selectedGoogleCalendar, stored: localStorage.getItem('calendar.selectedSource'),
    name: document.getElementById('calendar-source-trigger').getAttribute('aria-label'),
    pressed: document.getElementById('calendar-source-trigger').getAttribute('aria-pressed'),
    titles: [...document.querySelectorAll('.cal-ev-title')].map((e) => e.textContent),
  }));
  assert.deepEqual(await state(), { sel: 'all', stored: 'gone', name: 'Trocar agenda: Todas as agendas', pressed: 'false', titles: ['Pessoal', 'Trabalho'] });
  const click = () => h.page.click('#calendar-source-trigger');
  await click();
  assert.deepEqual(await state(), { sel: 'primary', stored: 'primary', name: 'Trocar agenda: Google Agenda', pressed: 'true', titles: ['Pessoal'] });
  await click();
  assert.deepEqual(await state(), { sel: 'work', stored: 'work', name: 'Trocar agenda: Trabalho', pressed: 'true', titles: ['Trabalho'] });
  await click();
  assert.equal((await state()).sel, 'all');
  assert.equal(h.callsOf('calendar_events').length, 1, 'choosing reads the cache');
  await h.close();
});

test('signing out clears the stored choice and shows only local events; signing in again starts with all calendars', async () => {
  const events = [timed('work:b', 1, 10, { calendar_id: 'work', title: 'Trabalho' })];
  const h = await openCal({ events, storage: { 'calendar.selectedSource': 'work' },
    data: { version: 1, calendarEvents: [{ id: 'local-1', title: 'Local', date: key(0), time: '', end: '' }] } });
  assert.equal(await h.page.evaluate(() => window.MV.calendar.cs.selectedGoogleCalendar), 'work');
  const before = h.calls.length;
  await h.emit('account_changed', SIGNED_OUT);
  const got = await h.page.evaluate(() => ({
    sel: window.MV.calendar.cs.selectedGoogleCalendar, stored: localStorage.getItem('calendar.selectedSource'),
    picker: document.getElementById('calendar-source-picker').hidden, refresh: document.getElementById('calendar-refresh').hidden,
    cached: Object.keys(window.MV.calendar.cs.calendarEvents).length,
  }));
  assert.deepEqual(got, { sel: 'all', stored: null, picker: true, refresh: true, cached: 0 });
  assert.deepEqual((await rows(h)).map((r) => [r.title, r.time, r.source]), [['Local', 'Dia inteiro', 'Neste dispositivo']]);
  assert.deepEqual(h.calls.slice(before).filter((c) => c.name.startsWith('calendar_')), [], 'no request while signed out');
  await h.emit('account_changed', SIGNED_IN);
  await h.waitForCall('calendar_events', { count: 2 });
  assert.equal(await h.page.evaluate(() => window.MV.calendar.cs.selectedGoogleCalendar), 'all');
  await h.close();
});

test('a calendar_changed equal to the known status makes no request; a new one fetches again', async () => {
  const h = await openCal();
  await until2(h, () => document.getElementById('calendar-sync-progress').hidden, null, 'idle');
  await h.emit('calendar_changed', { ...LINKED, available: false, profile_authorized: false });
  await h.emit('calendar_changed', { connected: 1, can_read_all: 'yes', picture: '' });
  assert.equal(h.callsOf('calendar_events').length, 1);
  await h.emit('calendar_changed', { available: true, connected: false });
  assert.equal(h.callsOf('calendar_events').length, 1, 'nothing to fetch once disconnected');
  assert.equal(await h.page.evaluate(() => document.getElementById('calendar-source-picker').hidden), true);
  await h.emit('calendar_changed', LINKED);
  await h.waitForCall('calendar_events', { count: 2 });
  await h.close();
});

const LOCAL_TODAY = { version: 1, calendarEvents: [] };
// [case, options, expected heading, list shown]
const FAILURES = [
  ['status fails', { invoke: { calendar_status: reject({ code: 'network', message: 'offline' }) }, wait: false }, 'Não foi possível carregar os eventos.'],
  ['events fail with google_reconnect', { events: () => { throw { code: 'google_reconnect', message: 'x' }; } }, 'Reconecte o Google Agenda nas Configurações.'],
  ['events fail otherwise', { events: () => { throw { code: 'server', message: 'x' }; } }, 'Não foi possível carregar os eventos.'],
  ['events fail with a plain text', { events: () => { throw 'argumento inválido'; } }, 'Não foi possível carregar os eventos.'],
  ['the reply says the link is lost', { events: () => ({ connected: false, events: [] }) }, 'Reconecte o Google Agenda nas Configurações.'],
  ['no permission to read every calendar', { status: { ...LINKED, can_read_all: false } }, 'Desconecte e conecte o Google Agenda nas Configurações para ver todos os eventos.'],
  ['a reply of the wrong shape', { events: () => ({ connected: true, events: 'nada' }) }, 'Nenhum evento hoje'],
];
for (const [name, opts, message] of FAILURES) {
  test(`failure: ${name}`, async () => {
    const h = await openCal({ data: LOCAL_TODAY, ...opts });
    await until(async () => (await heading(h)) === message, { message: 'heading ' + message });
    await until2(h, () => document.getElementById('calendar-sync-progress').hidden, null, 'idle');
    assert.equal(await showing(h), false);
    assert.deepEqual(await h.errors(), []);
    await h.close();
  });
}

test('a failure keeps a cached list in view; a lost link clears the cache and hides the picker', async () => {
  let reply = { connected: true, events: [timed('primary:a', 0, 9)] };
  const h = await openCal({ events: () => { if (reply instanceof Error) throw reply; return reply; } });
  await until2(h, () => document.querySelectorAll('.cal-event').length === 1, null, 'row');
  reply = new Error('falhou');
  await h.page.evaluate(() => window.MV.calendar.refreshGoogleEvents(true));
  assert.equal((await rows(h)).length, 1);
  reply = { connected: false };
  await h.page.evaluate(() => window.MV.calendar.refreshGoogleEvents(true));
  assert.equal(await heading(h), 'Reconecte o Google Agenda nas Configurações.');
  assert.deepEqual(await h.page.evaluate(() => [Object.keys(window.MV.calendar.cs.calendarEvents).length,
    document.getElementById('calendar-source-picker').hidden]), [0, true]);
  await h.close();
});

test('the add-event link and the tray button open the form for the selected day', async () => {
  const h = await openCal({ data: LOCAL_TODAY });
  await until(async () => (await heading(h)) === 'Nenhum evento hoje', { message: 'heading' });
  await h.page.click(`.cal-day-cell[data-key="${key(2)}"]`);
  await h.page.click('#calendar-add-event');
  assert.deepEqual(h.callsOf('open_calendar_event'), [{ date: key(2) }]);
  h.script({ calendar_events: { connected: true, events: [timed('primary:a', 2, 9)] }, open_calendar_event: reject('Data inválida.') });
  await h.page.evaluate(() => window.MV.calendar.refreshGoogleEvents(true));
  await until2(h, () => !document.getElementById('calendar-add-tray').hidden, null, 'tray button');
  assert.equal(await h.page.evaluate(() => document.getElementById('tray').classList.contains('hidden-all')), false);
  await h.page.click('#calendar-add-tray');
  await until(async () => (await text(h, '#toast-text')) === 'Não foi possível abrir o formulário', { message: 'toast' });
  assert.deepEqual(h.callsOf('open_calendar_event')[1], { date: key(2) });
  await h.close();
});

test('the tray shows for the list even with the widgets switched off', async () => {
  const h = await openCal({ settings: { show_widgets: false }, events: [timed('primary:a', 0, 9)] });
  await until2(h, () => document.querySelectorAll('.cal-event').length === 1, null, 'row');
  assert.equal(await h.page.evaluate(() => document.getElementById('tray').classList.contains('hidden-all')), false);
  await h.emit('account_changed', SIGNED_OUT);
  assert.equal(await h.page.evaluate(() => document.getElementById('tray').classList.contains('hidden-all')), true);
  await h.close();
});

// [draft, stored local events, selected day after]
const SAVED = [
  [{ title: 'Consulta', date: key(3), time: '09:30', end: '10:00', local: true, extra: 1 }, [{ title: 'Consulta', date: key(3), time: '09:30', end: '10:00' }], key(3)],
  [{ title: 'No Google', date: key(2), time: '', end: '', local: false }, [], key(2)],
  [{ title: 'Sem data', time: '', end: '', local: true }, [], key(0)],
  [{ title: 'Data ruim', date: '2025/01/05', local: true }, [], key(0)],
  ['texto', [], key(0)],
];
for (const [draft, stored, selected] of SAVED) {
  test(`a saved event ${JSON.stringify(draft).slice(0, 60)}`, async () => {
    const h = await openCal({ clock: true });
    await until2(h, () => document.getElementById('calendar-sync-progress').hidden, null, 'idle');
    const before = h.callsOf('calendar_events').length;
    await h.emit('calendar_event_saved', draft);
    const got = await h.page.evaluate(() => ({
      selected: window.MV.clock.dateKey(window.MV.tasks.st.selectedDate),
      local: window.MV.store.data.calendarEvents.map(({ title, date, time, end }) => ({ title, date, time, end })),
      ids: window.MV.store.data.calendarEvents.map((e) => e.id),
    }));
    assert.equal(got.selected, selected);
    assert.deepEqual(got.local, stored);
    for (const id of got.ids) assert.match(id, /^local-\d+$/);
    if (selected === key(0)) {
      assert.equal(h.callsOf('calendar_events').length, before, 'ignored');
    } else {
      assert.equal(await text(h, '#toast-text'), 'Evento adicionado');
      await h.waitForCall('calendar_events', { count: before + 1 });
      assert.equal(h.callsOf('calendar_events').length, before + 1, 'one forced fetch of the day');
      assert.equal(h.callsOf('calendar_events').at(-1).timeMin, new Date(...selected.split('-').map((v, i) => Number(v) - (i === 1 ? 1 : 0))).toISOString());
    }
    await h.page.clock.runFor(300);
    if (stored.length) {
      await h.waitForCall('save_data');
      assert.deepEqual(h.callsOf('save_data').at(-1).data.calendarEvents.map((e) => e.title), ['Consulta']);
    } else assert.equal(h.callsOf('save_data').length, 0);
    await h.close();
  });
}

test('the page refreshes on focus and every minute on the Home tab, not more often than the cache allows', async () => {
  const h = await openCal({ clock: true });
  await until2(h, () => document.getElementById('calendar-sync-progress').hidden, null, 'idle');
  await h.page.evaluate(() => window.dispatchEvent(new Event('focus')));
  assert.equal(h.callsOf('calendar_events').length, 1, 'still fresh');
  await h.page.clock.runFor(61000);
  await until(() => h.callsOf('calendar_events').length === 2, { message: 'the minute refresh' });
  await h.page.evaluate(() => window.MV.layout.switchTab('files'));
  await h.page.clock.runFor(61000);
  assert.equal(h.callsOf('calendar_events').length, 2, 'not while another tab is in view');
  await h.page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await h.waitForCall('calendar_events', { count: 3 });
  await h.close();
});

test('a language change relabels the calendar controls and the day', async () => {
  const h = await openCal({ data: LOCAL_TODAY });
  await until(async () => (await heading(h)) === 'Nenhum evento hoje', { message: 'heading' });
  h.script({ get_language: { lang: 'en', pref: 'en' } });
  await h.emit('settings_changed', { ...h.settings, language: 'en' });
  await until(async () => (await heading(h)) === 'No events today', { message: 'english heading' });
  const got = await h.page.evaluate(() => ({
    refresh: document.getElementById('calendar-refresh').getAttribute('aria-label'),
    sync: document.getElementById('calendar-sync-label').textContent,
    add: document.getElementById('calendar-add-event-label').textContent,
    tray: document.getElementById('calendar-add-tray').getAttribute('aria-label'),
    picker: document.getElementById('calendar-source-trigger').getAttribute('aria-label'),
  }));
  assert.deepEqual(got, { refresh: 'Refresh calendar', sync: 'Syncing', add: 'Add an event', tray: 'Add an event', picker: 'Switch calendar: All calendars' });
  await h.close();
});

test('without a session nothing is requested and the local events show', async () => {
  const h = await openCal({ account: SIGNED_OUT, wait: false, data: { version: 1, calendarEvents: [{ id: 'local-1', title: 'Só aqui', date: key(0), time: '07:05', end: '08:00' }] } });
  await h.waitForCall('account_get');
  await until2(h, () => document.querySelectorAll('.cal-event').length === 1, null, 'local row');
  assert.deepEqual((await rows(h)).map((r) => [r.title, r.time]), [['Só aqui', '07:05Manhã']]);
  assert.deepEqual(h.calls.filter((c) => c.name.startsWith('calendar_')), []);
  assert.equal(await h.page.evaluate(() => document.getElementById('calendar-source-picker').hidden), true);
  await h.close();
});
