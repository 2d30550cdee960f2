// The shared weather script, the pill weather of the morvek page and the side
// page, with the web services answered for the native side's web_get.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, answer, unreachable, until, deferred } from './harness.mjs';
import { openMorvek, collapsed, hasClass } from './morvek-env.mjs';

const FORECAST = (t = 18, code = 2) => ({
  current: { time: '2026-12-14T09:15', temperature_2m: t, apparent_temperature: t + 1, relative_humidity_2m: 61.4, wind_speed_10m: 11.6, weather_code: code, is_day: 1 },
  hourly: { time: ['2026-12-14T08:00', '2026-12-14T09:00', '2026-12-14T10:00', '2026-12-14T11:00', '2026-12-14T12:00'],
    temperature_2m: [15, 16, 17.4, 19, 20], weather_code: [0, 1, 2, 61, 95], is_day: [1, 1, 1, 1, 1] },
  daily: { time: ['2026-12-14', '2026-12-15', '2026-12-16', '2026-12-17'], weather_code: [2, 61, 71, 0],
    temperature_2m_max: [21.4, 19, 10, 25], temperature_2m_min: [12.6, 11, 2, 14] },
});
const GEO = { results: [
  { name: 'Lisboa', latitude: 1, longitude: 1, admin1: 'Lisboa', country: 'Portugal', country_code: 'PT' },
  { name: 'Springfield', latitude: 2, longitude: 2, admin1: 'Missouri', country: 'United States', country_code: 'US' },
  { name: 'Springfield', latitude: 3, longitude: 3, admin1: 'Illinois', country: 'United States', country_code: 'US' },
] };

function services(over = {}) {
  return {
    geocoding: answer(GEO),
    forecast: answer(FORECAST()),
    ip_primary: answer({ success: true, latitude: -23.5, longitude: -46.6, city: 'São Paulo', region: 'São Paulo', country: 'Brasil' }),
    ip_secondary: answer({ latitude: '10.5', longitude: '-20.25', city: 'Recife', region: 'Pernambuco', country: 'Brazil' }),
    ...over,
  };
}

test('geocoding hints pick the result; an unmatched hint gives the region text; no key is sent', async () => {
  const h = await openPage('side.html', { web: services(), storage: { 'morvek-lang': 'pt' }, invoke: { get_settings: { side_morvek: false } } });
  const run = (loc) => h.page.evaluate((l) => window.Weather.load({ weather_location: l, temperature_unit: 'celsius' })
    .then((e) => ({ place: e.place, key: e.key }), (e) => ({ err: e.message })), loc);
  assert.deepEqual((await run('Springfield, Illinois')).place, { lat: 3, lon: 3, label: 'Springfield, Illinois, United States' });
  assert.deepEqual((await run('  LISBOA , pt ')).place, { lat: 1, lon: 1, label: 'Lisboa, Portugal' });
  assert.equal((await run('Lisboa, pt')).key, 'lisboa, pt|celsius|pt');
  assert.deepEqual(await run('Springfield, Texas'), { err: 'Região não encontrada. Confira o nome nas configurações.' });
  const search = h.requests.find((u) => u.includes('/v1/search'));
  assert.match(search, /name=Springfield&count=10&language=pt&format=json/);
  const fc = h.requests.find((u) => u.includes('/v1/forecast'));
  assert.match(fc, /temperature_unit=celsius&wind_speed_unit=kmh/);
  assert.match(fc, /forecast_days=4/);
  assert.ok(h.requests.every((u) => !/key=|token=|apikey/i.test(u)));
  await h.close();
});

// [first IP service's answer, second IP service's answer, place or error]
const IP = [
  [answer({ success: true, latitude: 1, longitude: 2, city: 'A', region: 'A', country: 'C' }), null, { lat: 1, lon: 2, label: 'A, C' }],
  [answer({ success: false, message: 'reserved range' }), undefined, { lat: 10.5, lon: -20.25, label: 'Recife, Pernambuco, Brazil' }],
  [answer({ error: 1 }, 500), undefined, { lat: 10.5, lon: -20.25, label: 'Recife, Pernambuco, Brazil' }],
  [answer('not json'), undefined, { lat: 10.5, lon: -20.25, label: 'Recife, Pernambuco, Brazil' }],
  [unreachable(), answer({}, 503), { err: 'HTTP 503' }],
  [unreachable(), unreachable(), { offline: true }],
];
for (const [first, second, want] of IP) {
  test(`IP location fallback: ${JSON.stringify(want)}`, async () => {
    const over = { ip_primary: first };
    if (second) over.ip_secondary = second;
    const h = await openPage('side.html', { web: services(over), invoke: { get_settings: { side_morvek: false } } });
    const got = await h.page.evaluate(() => window.Weather.load({ weather_location: '', temperature_unit: 'fahrenheit' })
      .then((e) => e.place, (e) => (window.Weather.isOffline(e) ? { offline: true } : { err: e.message })));
    assert.deepEqual(got, want);
    await h.close();
  });
}

for (const [name, reply] of [['huge', unreachable('too_large')], ['non-JSON', answer('x'.repeat(1024))]]) {
  test(`a ${name} forecast fails with a text of its own`, async () => {
    const h = await openPage('side.html', { web: services({ forecast: reply }), invoke: { get_settings: { side_morvek: false } } });
    const got = await h.page.evaluate(() => window.Weather.load({}).then(() => 'ok', (e) => e.message));
    assert.equal(got, 'Resposta inválida do serviço');
    await h.close();
  });
}

const sideOn = { side_morvek: true, always_on_top: false, weather_location: '', temperature_unit: 'celsius' };

test('side page renders the forecast as text, and only while active', async () => {
  const h = await openPage('side.html', { web: services({ ip_primary: answer({ success: true, latitude: 1, longitude: 1, city: '<img src=x onerror=alert(1)>', region: '', country: 'BR' }) }),
    storage: { 'morvek-lang': 'pt' }, invoke: { get_settings: sideOn, set_side_expanded: null } });
  await h.page.waitForFunction(() => document.getElementById('place').textContent !== '');
  const view = await h.page.evaluate(() => ({
    place: document.getElementById('place').textContent, img: document.querySelectorAll('#card img').length,
    now: document.getElementById('now').textContent, today: document.getElementById('today').textContent,
    hours: [...document.querySelectorAll('#hours .cell')].map((c) => c.textContent),
    meas: [...document.querySelectorAll('#meas .cell')].map((c) => c.textContent),
    days: [...document.querySelectorAll('#days .cell')].map((c) => c.textContent),
    pill: document.getElementById('pill-temp').textContent,
  }));
  assert.equal(view.place, '<img src=x onerror=alert(1)>, BR');
  assert.equal(view.img, 0);
  assert.equal(view.now, '18°C');
  assert.equal(view.today, 'HOJE  H: 21° L: 13°');
  assert.deepEqual(view.hours, ['09:0016°', '10:0017°', '11:0019°', '12:0020°']);
  assert.deepEqual(view.meas, ['Sensação19°', 'Umidade61%', 'Vento12 km/h']);
  assert.deepEqual(view.days, ['Hoje21°13°', 'Ter19°11°', 'Qua10°2°', 'Qui25°14°']);
  assert.equal(view.pill, '18°');
  // Hovering opens the card after the window grew.
  await h.page.hover('#side');
  await h.waitForCall('set_side_expanded');
  await h.page.waitForFunction(() => document.getElementById('side').classList.contains('open'));
  assert.deepEqual(h.callsOf('set_side_expanded')[0], { expanded: true });
  // always_on_top on: collapses at once and stops.
  await h.emit('settings_changed', { ...sideOn, always_on_top: true });
  assert.ok(!(await h.page.evaluate(() => document.getElementById('side').classList.contains('open'))));
  assert.deepEqual(h.callsOf('set_side_expanded').at(-1), { expanded: false });
  await h.close();
});

test('side page offline: the connection message and --° with no data; old data stays', async () => {
  let offline = true;
  const h = await openPage('side.html', { web: services({ ip_primary: unreachable(), ip_secondary: () => (offline ? unreachable() : answer({ latitude: '1', longitude: '1', city: 'X' })) }),
    storage: { 'morvek-lang': 'pt' }, invoke: { get_settings: sideOn, set_side_expanded: null } });
  await h.page.waitForFunction(() => document.getElementById('msg-text').textContent.startsWith('Sem conexão'));
  assert.equal(await h.page.evaluate(() => document.getElementById('pill-temp').textContent), '--°');
  offline = false;
  await h.page.evaluate(() => window.SidePage.load());
  await h.page.waitForFunction(() => document.getElementById('pill-temp').textContent === '18°');
  offline = true;
  await h.page.evaluate(() => window.SidePage.load());
  await until(() => h.requests.filter((u) => u.includes('geo.json')).length >= 3);
  await h.page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.equal(await h.page.evaluate(() => document.getElementById('pill-temp').textContent), '18°');
  assert.ok(!(await h.page.evaluate(() => document.getElementById('side').classList.contains('state-msg'))));
  await h.close();
});

test('a region change during a load: the stale answer is not shown and one follow-up load runs', async () => {
  const gate = deferred();
  let n = 0;
  const h = await openPage('side.html', {
    web: services({
      forecast: async ({ path }) => {
        n++;
        if (n === 1) await gate.promise;
        const lat = Number(new URL(path, 'https://x').searchParams.get('latitude'));
        return answer(FORECAST(lat === 1 ? 30 : 5));
      },
    }),
    storage: { 'morvek-lang': 'pt' }, invoke: { get_settings: { ...sideOn, weather_location: 'Lisboa' }, set_side_expanded: null },
  });
  await until(() => n === 1);
  await h.emit('settings_changed', { ...sideOn, weather_location: 'Springfield, Missouri' });
  gate.resolve();
  await h.page.waitForFunction(() => document.getElementById('pill-temp').textContent === '5°');
  assert.equal(n, 2);
  assert.equal(await h.page.evaluate(() => document.getElementById('place').textContent), 'Springfield, Missouri, United States');
  await h.close();
});

test('pill weather: cached entries by age, colours, a unit change, a running timer takes precedence', async () => {
  const now = Date.now();
  const entry = (ageMin, t) => JSON.stringify({ key: '|celsius|pt', at: now - ageMin * 60000, place: { lat: 1, lon: 1, label: 'x' }, data: FORECAST(t, 0) });
  const forecasts = [];
  const h = await openMorvek({ clock: true, storage: { 'side-weather-v1': entry(10, 18) },
    web: services({ forecast: ({ path }) => { forecasts.push(path); return answer(FORECAST(50, 95)); } }) });
  await collapsed(h);
  await h.emit('settings_changed', { ...h.settings, pill_weather: true });
  assert.ok(await hasClass(h, 'morvek', 'weather'));
  const temp = () => h.page.evaluate(() => [document.getElementById('pill-wx-temp').textContent, document.getElementById('pill-wx-temp').style.getPropertyValue('--wx-t')]);
  assert.deepEqual(await temp(), ['18°C', 'rgb(141, 226, 188)']);
  assert.equal(forecasts.length, 0, 'a 10-minute-old entry is shown without fetching');
  // An unrelated setting fetches nothing.
  await h.emit('settings_changed', { ...h.settings, pill_weather: true, tab_home: true, expand_mode: 'click' });
  assert.equal(forecasts.length, 0);
  // A unit change is a new key: fetched, painted in °F.
  await h.emit('settings_changed', { ...h.settings, pill_weather: true, temperature_unit: 'fahrenheit' });
  await until(() => h.page.evaluate(() => document.getElementById('pill-wx-temp').textContent === '50°F'));
  assert.deepEqual(await temp(), ['50°F', 'rgb(124, 210, 243)']);
  assert.match(forecasts[0], /temperature_unit=fahrenheit&wind_speed_unit=mph/);
  assert.equal(await h.page.evaluate(() => document.querySelector('#pill-wx-icon .wx-bolt') !== null), true);
  // While a timer shows, the weather steps aside but stays painted.
  await h.emit('spotlight_widget', 'stopwatch_toggle');
  assert.equal(await h.page.evaluate(() => getComputedStyle(document.getElementById('pill-wx-temp')).opacity), '0');
  assert.ok(await hasClass(h, 'morvek', 'weather'));
  await h.close();
});

test('pill weather offline keeps its reading and retries every 2 minutes; a 3-hour-old entry is not painted', async () => {
  const now = Date.now();
  const old = JSON.stringify({ key: '|celsius|pt', at: now - 3 * 3600000, place: {}, data: FORECAST(-10) });
  const tries = [];
  const h = await openMorvek({ clock: true, storage: { 'side-weather-v1': old },
    web: services({ ip_primary: () => { tries.push(1); return unreachable(); }, ip_secondary: unreachable() }) });
  await h.emit('settings_changed', { ...h.settings, pill_weather: true });
  await until(() => tries.length === 1);
  assert.ok(!(await hasClass(h, 'morvek', 'weather')));
  await h.page.clock.runFor(119000);
  assert.equal(tries.length, 1);
  await h.page.clock.runFor(2000);
  await until(() => tries.length === 2);
  await h.close();
});

test('temperature colours', async () => {
  const h = await openMorvek();
  const got = await h.page.evaluate(() => [18, 10, -10, 45, -5, 40].map((c) => window.MV.weatherPill.tempColor(c)));
  assert.deepEqual(got, ['rgb(141, 226, 188)', 'rgb(124, 210, 243)', 'rgb(138, 180, 255)', 'rgb(255, 107, 92)', 'rgb(138, 180, 255)', 'rgb(255, 107, 92)']);
  await h.close();
});
