// Adding an event from the morvek page through the add-event window: signed
// out it is kept on this computer; signed in with a connected calendar it is
// created at the test account service (with the id that keeps a retry from
// making it twice) and shows on the Home tab from there.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, waitFor } from './webdriver.mjs';
import { startAccountService } from './helpers/account_service.mjs';

const USER = { first_name: 'Ana', last_name: 'Lima', email: 'ana.agenda@example.test', password: 'correto-cavalo-42' };
const GOOGLE_LINE = 'O evento será sincronizado com seu Google Agenda.';
const LOCAL_LINE = 'O evento ficará salvo neste computador.';

async function morvekReady(app) {
  await app.switchTo('index.html');
  await waitFor(() => app.execute(`return !!window.MV && window.MV.store.state.dataReady && !!window.MV.calendar &&
    !document.body.classList.contains('booting');`), { what: 'the morvek page ready' });
  await app.execute(`window.MV.ui.expand(false);`);
}

// Opens the add-event window with the Home tab's add button and fills it.
async function addEvent(app, { title, time, line }) {
  await app.switchTo('index.html');
  await app.execute(`document.getElementById('calendar-add-event').click();`);
  await app.switchTo('calendar-event.html');
  const day = await waitFor(() => app.execute(
    `return document.readyState === 'complete' && document.getElementById('destination').textContent === arguments[0]
       && document.getElementById('date').value || null;`, [line]),
  { what: `the add-event form saying "${line}" with the chosen day` });
  await app.type('#title', title);
  await app.execute(`const t = document.getElementById('time'); t.value = arguments[0];
    t.dispatchEvent(new Event('input', { bubbles: true }));`, [time]);
  // Clicked from the page: a click through the driver can outlive the
  // window it closes.
  await app.execute(`document.getElementById('save').click();`);
  await waitFor(async () => !(await app.pages()).some((u) => u.endsWith('/calendar-event.html')),
    { what: 'the add-event window closed' });
  return day;
}

async function shownTitles(app) {
  await app.switchTo('index.html');
  return app.execute(`return [...document.querySelectorAll('#calendar-event-list .cal-ev-title')].map((e) => e.textContent);`);
}

test('an event added signed out is kept on this computer; signed in and connected it is made at the calendar service and shows on the Home tab', async () => {
  const server = await startAccountService();
  let app;
  try {
    await server.control({ op: 'add_user', ...USER });
    await server.control({ op: 'calendar', email: USER.email, connected: true });
    // Portuguese, whatever the machine's locale: the form's lines below are read in it.
    app = await launch({ env: { DEVODUZOR_API_BASE: server.base, DEVODUZOR_API_CA_FILE: server.ca, LANGUAGE: 'pt' } });
    await morvekReady(app);

    // Signed out: the event stays here, in data.json and in the day's list.
    const localTitle = `Dentista ${Date.now()}`;
    const day = await addEvent(app, { title: localTitle, time: '09:30', line: LOCAL_LINE });
    assert.match(day, /^\d{4}-\d{2}-\d{2}$/);
    await waitFor(async () => (await shownTitles(app)).includes(localTitle), { what: 'the local event on the Home tab' });
    const file = join(app.dataDir, 'DEVODUZOR', 'data.json');
    const kept = await waitFor(() => existsSync(file) &&
      (JSON.parse(readFileSync(file, 'utf8')).calendarEvents || []).find((e) => e.title === localTitle),
    { what: 'the local event in data.json' });
    assert.equal(kept.date, day);
    assert.equal(kept.time, '09:30');
    let { calendar } = await server.control({ op: 'calendar', email: USER.email });
    assert.equal(calendar.events.length, 0, 'nothing reached the service');

    // Signed in with a connected calendar that may create events.
    const signedIn = await app.invoke('account_login', { email: USER.email, password: USER.password });
    assert.ok('ok' in signedIn, JSON.stringify(signedIn));
    const title = `Reunião de projeto ${Date.now()}`;
    await server.control({ op: 'clear_requests' });
    const googleDay = await addEvent(app, { title, time: '10:00', line: GOOGLE_LINE });
    assert.equal(googleDay, day);

    ({ calendar } = await server.control({ op: 'calendar', email: USER.email }));
    assert.equal(calendar.events.length, 1);
    assert.equal(calendar.events[0].title, title);
    assert.equal(Date.parse(calendar.events[0].end) - Date.parse(calendar.events[0].start), 3600 * 1000);
    const { requests } = await server.control({ op: 'requests' });
    const posts = requests.filter((r) => r.method === 'POST' && r.path === '/v1/calendar/events');
    assert.equal(posts.length, 1);
    const body = JSON.parse(Buffer.from(posts[0].body_b64, 'base64').toString('utf8'));
    assert.deepEqual(Object.keys(body), ['end', 'request_id', 'start', 'title']);
    assert.match(body.request_id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

    // The Home tab reads it back from the service.
    await waitFor(async () => (await shownTitles(app)).includes(title), { what: 'the new event on the Home tab' });
    const stored = JSON.parse(readFileSync(file, 'utf8')).calendarEvents || [];
    assert.ok(!stored.some((e) => e.title === title), 'a provider event is not kept locally');
  } finally {
    if (app) await app.close();
    await server.stop();
  }
});
