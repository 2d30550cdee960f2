// Unit and currency conversions of the launcher, with the rate service
// answered for the native side's web_get: a normal answer, failures, a stale and a fresh stored record.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openModules } from './spotlight-answers.mjs';
import { answer, unreachable, until, deferred } from './harness.mjs';
import { openSpotlight, show, type, key } from './spotlight-env.mjs';

const RATES = 'rates';
const BODY = { amount: 1, base: 'USD', date: '2026-12-11', rates: { BRL: 5, EUR: 0.8, GBP: 0.75, JPY: 150 } };
const HOUR = 3600 * 1000;

const answersOf = (h, q) => h.page.evaluate((query) => window.SpotConvert.answers(query, {})
  .map((a) => ({ key: a.key, title: a.title, sub: a.sub, copy: a.copy, pending: !!a.pending, small: !!a.small })), q);
const titles = async (h, q) => (await answersOf(h, q)).map((a) => a.title);

test('units: conversions and lone quantities in each category, labels by language', async () => {
  const rows = [
    // lang, query, [titles], sub of the first
    ['pt', '10 km em milhas', ['6,213712 mi'], '10 km ='],
    ['pt', '50 milhas', ['80,4672 km', '80.467,2 m', '264.000 ft'], '50 mi ='],
    ['pt', '30 c to f', ['86 °F'], '30 °C ='],
    ['pt', '0 k em c', ['-273,15 °C'], '0 K ='],
    ['pt', '212 °F em celsius', ['100 °C'], '212 °F ='],
    ['pt', '10 libras em kg', ['4,535924 kg'], '10 lb ='],
    ['pt', '1 gb em mb', ['1.024 mb'], '1 gb ='],
    ['pt', '10 kn em km/h', ['18,519984 km/h'], '10 nós ='],
    ['pt', '5 xicaras em ml', ['1.200 ml'], '5 xícaras ='],
    ['pt', '2 semanas em dias', ['14 dias'], '2 semanas ='],
    ['pt', '1 hectare em m2', ['10.000 m²'], '1 ha ='],
    ['pt', '1 milha nautica em km', ['1,852 km'], '1 nmi ='],
    ['pt', '3 pés → polegadas', ['36 in'], '3 ft ='],
    ['pt', '1,5 l em ml', ['1.500 ml'], '1,5 l ='],
    ['pt', '100 min em seg', ['6.000 s'], '100 min ='],
    ['pt', '2 kg', ['4,409245 lb', '2.000 g', '70,547924 oz'], '2 kg ='],
    ['pt', '10 km em kg', [], null],
    ['pt', '10 parsecs em km', [], null],
    ['en', '10 kn to km/h', ['18.519984 km/h'], '10 kn ='],
    ['en', '3 days in hours', ['72 h'], '3 days ='],
    ['en', '2.5 m in cm', ['250 cm'], '2.5 m ='],
    ['es', '2 años en semanas', ['104,285714 semanas'], '2 años ='],
    ['es', '2 anos en dias', ['730 días'], '2 años ='],
    ['es', '4 tazas a l', ['0,96 l'], '4 tazas ='],
  ];
  for (const lang of ['pt', 'en', 'es']) {
    const h = await openModules({ lang });
    for (const [, q, want, sub] of rows.filter((r) => r[0] === lang)) {
      const got = await answersOf(h, q);
      assert.deepEqual(got.map((a) => a.title), want, `${lang} ${q}`);
      if (sub) assert.equal(got[0].sub, sub, `${lang} ${q}`);
      assert.deepEqual(got.map((a) => a.small), want.map((_, i) => i > 0), `${lang} ${q}: later answers are small`);
    }
    await h.close();
  }
  const h = await openModules();
  const a = await answersOf(h, '10 km em milhas');
  assert.equal(a[0].copy, '6,213712');
  assert.equal(a[0].key, 'unit');
  assert.deepEqual((await answersOf(h, '50 milhas')).map((x) => x.key), ['unit-km', 'unit-m', 'unit-ft']);
  assert.deepEqual(h.requests, [], 'units ask no service');
  await h.close();
});

test('currency: pending until the rates arrive, then the result with the rates date', async () => {
  const h = await openModules({ web: { [RATES]: answer(BODY) } });
  const first = await answersOf(h, '100 usd para brl');
  assert.deepEqual(first, [{ key: 'cur', title: 'Buscando a cotação…', sub: '100 USD → BRL', copy: null, pending: true, small: false }]);
  await h.page.waitForFunction(() => window.SpotConvert.rates !== null);
  const date = await h.page.evaluate(() => new Date(2026, 11, 11).toLocaleDateString('pt-BR', { day: '2-digit', month: 'short', year: 'numeric' }));
  assert.deepEqual(await answersOf(h, '100 usd para brl'),
    [{ key: 'cur', title: '500,00 BRL', sub: `100 USD · cotação de ${date} (BCE)`, copy: '500,00', pending: false, small: false }]);
  assert.deepEqual(await titles(h, '10 libras em reais'), ['66,67 BRL'], 'two currency names convert money');
  assert.deepEqual(await titles(h, '10 libras em kg'), ['4,535924 kg'], 'kg is no currency');
  assert.deepEqual(await titles(h, '1.000 jpy em eur'), ['5,33 EUR']);
  assert.deepEqual(await titles(h, '100 usd'), ['500,00 BRL', '80,00 EUR']);
  assert.deepEqual(await titles(h, '100 €'), ['625,00 BRL', '125,00 USD']);
  assert.deepEqual(await titles(h, '100 abc em xyz'), [], 'unknown codes once rates are known');
  assert.deepEqual(await titles(h, '100 usd em dolar'), [], 'the same currency');
  const stored = await h.page.evaluate(() => JSON.parse(localStorage.getItem('spot-rates')));
  assert.equal(stored.date, '2026-12-11');
  assert.deepEqual(stored.rates, { ...BODY.rates, USD: 1 });
  assert.equal(h.requests.length, 1, 'one fetch for all of these');
  assert.equal(h.requests[0], 'https://api.frankfurter.dev/v1/latest?base=USD');
  await h.close();

  const en = await openModules({ lang: 'en', web: { [RATES]: answer(BODY) } });
  await en.page.evaluate(() => window.SpotConvert.loadRates());
  const got = await answersOf(en, '1234,5 usd to brl');
  assert.equal(got[0].title, '6,172.50 BRL');
  assert.equal(got[0].copy, '6172.50');
  await en.close();
});

test('currency: a failing service leaves the answer pending and is not asked again within a minute', async () => {
  const failures = {
    unreachable: unreachable(),
    'server error': answer({ error: 'down' }, 500),
    'not JSON': answer('<html>oops</html>'),
    'no rates': answer({ date: '2026-12-11', rates: 'none' }),
    'bad rates': answer({ date: '2026-12-11', rates: { BRL: -1, EUR: 'x', usd: 3 } }),
    'huge body': unreachable('too_large'),
  };
  for (const [name, handler] of Object.entries(failures)) {
    const h = await openModules({ web: { [RATES]: handler }, clock: 'paused' });
    assert.equal((await answersOf(h, '100 usd para brl'))[0].pending, true, name);
    await h.page.waitForFunction(() => window.SpotConvert.ratesFailedAt !== null);
    assert.deepEqual(await answersOf(h, '100 usd para brl'),
      [{ key: 'cur', title: 'Buscando a cotação…', sub: '100 USD → BRL', copy: null, pending: true, small: false }], name);
    assert.equal(h.requests.length, 1, `${name}: no new fetch right after the failure`);
    await h.page.clock.fastForward(59000);
    await answersOf(h, '100 usd para brl');
    assert.equal(h.requests.length, 1, `${name}: still none within the minute`);
    await h.page.clock.fastForward(2000);
    await answersOf(h, '100 usd para brl');
    await until(() => h.requests.length === 2, { message: `${name}: asked again after a minute` });
    assert.equal(await h.page.evaluate(() => localStorage.getItem('spot-rates')), null, name);
    assert.deepEqual(await h.errors(), [], name);
    await h.close();
  }
});

test('currency: a service that never answers is given up after a while', async () => {
  const h = await openModules({ web: { [RATES]: () => new Promise(() => {}) }, clock: 'paused', waitUntil: 'domcontentloaded' });
  await answersOf(h, '100 usd para brl');
  await until(() => h.requests.length === 1, { message: 'the rate request' });
  assert.equal(await h.page.evaluate(() => window.SpotConvert.ratesFailedAt), null);
  await h.page.clock.fastForward(16000);
  await h.page.waitForFunction(() => window.SpotConvert.ratesFailedAt !== null);
  assert.equal((await answersOf(h, '100 usd para brl'))[0].pending, true);
  await h.close();
});

test('currency: unknown codes and three-letter units before any rates are known', async () => {
  const h = await openModules({ web: { [RATES]: unreachable() }, clock: 'paused' });
  assert.deepEqual(await answersOf(h, '100 abc em xyz'),
    [{ key: 'cur', title: 'Buscando a cotação…', sub: '100 ABC → XYZ', copy: null, pending: true, small: false }]);
  assert.deepEqual(await titles(h, '90 min em seg'), ['5.400 s'], 'unit names are never taken for codes');
  assert.deepEqual(await titles(h, '100 usd'), [], 'a lone currency without rates answers nothing');
  await h.close();
});

test('stored rates: a fresh record is used without a fetch; a stale one meanwhile, then replaced', async () => {
  const record = (age, brl) => JSON.stringify({ t: Date.now() - age, date: '2026-12-10', rates: { USD: 1, BRL: brl, EUR: 0.9 } });
  const freshPage = await openModules({ web: { [RATES]: answer(BODY) }, storage: { 'spot-rates': record(HOUR, 4) } });
  await freshPage.page.evaluate(() => window.SpotConvert.loadRates());
  assert.deepEqual(await titles(freshPage, '100 usd para brl'), ['400,00 BRL']);
  assert.deepEqual(freshPage.requests, []);
  await freshPage.close();

  // The service answers only once the stale record has been seen answering:
  // on a busy machine an answer at once could land before the look.
  const held = deferred();
  const stale = await openModules({
    web: { [RATES]: async () => { await held.promise; return answer(BODY); } },
    storage: { 'spot-rates': record(7 * HOUR, 4) },
  });
  const loading = stale.page.evaluate(() => window.SpotConvert.loadRates());
  assert.deepEqual(await titles(stale, '100 usd para brl'), ['400,00 BRL'], 'the stale record answers meanwhile');
  held.resolve();
  await loading;
  assert.deepEqual(await titles(stale, '100 usd para brl'), ['500,00 BRL']);
  assert.equal(stale.requests.length, 1);
  const stored = await stale.page.evaluate(() => JSON.parse(localStorage.getItem('spot-rates')));
  assert.equal(stored.rates.BRL, 5);
  await stale.close();

  const staleOffline = await openModules({ web: { [RATES]: unreachable() }, storage: { 'spot-rates': record(30 * HOUR, 4) } });
  await staleOffline.page.evaluate(() => window.SpotConvert.loadRates());
  assert.deepEqual(await titles(staleOffline, '100 usd para brl'), ['400,00 BRL'], 'the old record stays after a failure');
  await staleOffline.close();

  const broken = await openModules({ web: { [RATES]: answer(BODY) }, storage: { 'spot-rates': '{not json' } });
  await broken.page.evaluate(() => window.SpotConvert.loadRates());
  assert.deepEqual(await titles(broken, '100 usd para brl'), ['500,00 BRL']);
  await broken.close();
});

test('on the page: rates are asked at load; a pending answer turns into its result when they arrive', async () => {
  const held = deferred();
  const h = await openSpotlight({
    web: { [RATES]: async () => { await held.promise; return answer(BODY); } },
  });
  await until(() => h.requests.length === 1, { message: 'the rates asked at load' });
  await show(h);
  await type(h, '100 usd para brl');
  const pending = await h.page.evaluate(() => {
    const row = document.querySelector('#list .row');
    return { cls: [...row.classList].sort(), text: row.textContent };
  });
  assert.deepEqual(pending.cls, ['answer', 'pending', 'row', 'sel']);
  assert.ok(pending.text.includes('Buscando a cotação…') && pending.text.includes('100 USD → BRL'), pending.text);
  assert.ok(!pending.text.includes('↵ Copiar'), 'a pending answer offers no copy');
  await key(h, 'Enter');
  assert.deepEqual(h.callsOf('copy_clip'), []);
  held.resolve();
  await h.page.waitForFunction(() => document.querySelector('#list .row .big').textContent === '500,00 BRL');
  assert.equal(h.requests.length, 1, 'the fetch at load served the answer');
  await key(h, 'Enter');
  await h.waitForCall('copy_clip');
  assert.deepEqual(h.callsOf('copy_clip'), [{ content: '500,00' }]);
  const stored = await h.page.evaluate(() => JSON.parse(localStorage.getItem('spot-rates')));
  assert.equal(stored.rates.BRL, 5);
  await h.close();
});
