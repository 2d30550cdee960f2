// Launcher answers: unit and currency conversions and calculations, shown as
// answer rows at the top of the list. Currencies use reference rates against
// the US dollar, fetched from the rate service and kept six hours in page
// storage under "spot-rates".
(function () {
  'use strict';

  const C = window.SpotCalc;
  const { norm, parseNum, fmtNum, plainNum } = C;
  const lang = () => (window.I18n && typeof window.I18n.lang === 'function' ? window.I18n.lang() : 'pt');
  const locale = () => (window.I18n && typeof window.I18n.locale === 'function' ? window.I18n.locale() : 'pt-BR');
  const tt = (key, vars) => (typeof window.tt === 'function' ? window.tt(key, vars) : key);

  const RATES_KEY = 'spot-rates';
  const RATES_MAX_AGE = 6 * 3600 * 1000;
  const RETRY_AFTER_FAILURE = 60 * 1000;
  const FETCH_TIMEOUT = 15000;
  // Conversions name at most a few words; longer text is no conversion and
  // never reaches the patterns below.
  const MAX_CONVERSION_LENGTH = 120;

  const CUR_ALIAS = {
    USD: ['dolar', 'dolares', 'usd', 'us$', 'dollar', 'dollars', 'dolar estadounidense'],
    BRL: ['real', 'reais', 'brl', 'r$', 'reales'],
    EUR: ['euro', 'euros', 'eur', '€'],
    GBP: ['libra', 'libras', 'gbp', '£', 'pound', 'pounds', 'libra esterlina', 'libras esterlinas'],
    JPY: ['iene', 'ienes', 'yen', 'jpy'],
    CNY: ['yuan', 'cny', 'yuanes'],
    MXN: ['peso mexicano', 'mxn', 'pesos mexicanos'],
    CHF: ['franco suico', 'chf', 'franco suizo', 'swiss franc'],
    CAD: ['cad', 'dolar canadense'],
    AUD: ['aud', 'dolar australiano'],
    INR: ['inr', 'rupia', 'rupias'],
    KRW: ['krw', 'won'],
  };
  const CUR_BY_NAME = new Map();
  for (const [code, names] of Object.entries(CUR_ALIAS)) for (const n of names) CUR_BY_NAME.set(n, code);

  // Category -> { base, near, units: key -> { f: factor to the base, names } }.
  const U = {
    length: { near: ['km', 'm', 'mi', 'ft'], units: {
      m: [1, 'm, metro, metros, meter, meters'],
      km: [1000, 'km, quilometro, quilometros, kilometer, kilometers, kilometro, kilometros'],
      cm: [0.01, 'cm, centimetro, centimetros'],
      mm: [0.001, 'mm, milimetro, milimetros'],
      mi: [1609.344, 'mi, milha, milhas, mile, miles, milla, millas'],
      yd: [0.9144, 'yd, jarda, jardas, yard, yards, yarda, yardas'],
      ft: [0.3048, 'ft, pe, pes, foot, feet, pie, pies'],
      in: [0.0254, 'in, pol, polegada, polegadas, inch, inches, pulgada, pulgadas'],
      nmi: [1852, 'nmi, milha nautica, milhas nauticas, milla nautica, millas nauticas'],
    } },
    mass: { near: ['kg', 'lb', 'g', 'oz'], units: {
      g: [1, 'g, grama, gramas, gram, grams, gramo, gramos'],
      kg: [1000, 'kg, quilo, quilos, quilograma, quilogramas, kilo, kilos, kilogramo, kilogramos'],
      mg: [0.001, 'mg, miligrama, miligramas, miligramo, miligramos'],
      t: [1000000, 't, ton, tonelada, toneladas'],
      lb: [453.59237, 'lb, lbs, libra, libras, pound, pounds'],
      oz: [28.349523125, 'oz, onca, oncas, ounce, ounces, onza, onzas'],
    } },
    volume: { near: ['l', 'ml', 'gal', 'floz'], units: {
      l: [1, 'l, lt, litro, litros, liter, liters'],
      ml: [0.001, 'ml, mililitro, mililitros'],
      gal: [3.785411784, 'gal, galao, galoes, gallon, gallons, galon, galones'],
      floz: [0.0295735296, 'floz, fl oz'],
      m3: [1000, 'm3, m³, metro cubico, metros cubicos'],
      xic: [0.24, 'xicara, xicaras, cup, cups, taza, tazas'],
    } },
    speed: { near: ['kmh', 'mph', 'ms'], units: {
      ms: [1, 'm/s, ms'],
      kmh: [1 / 3.6, 'km/h, kmh, kph, quilometros por hora, kilometros por hora'],
      mph: [0.44704, 'mph, milhas por hora, mi/h, millas por hora'],
      kn: [0.514444, 'kn, no, nos, knot, knots, nudo, nudos'],
    } },
    area: { near: ['m2', 'ha', 'acre', 'ft2'], units: {
      m2: [1, 'm2, m², metro quadrado, metros quadrados, metro cuadrado, metros cuadrados'],
      km2: [1000000, 'km2, km²'],
      cm2: [0.0001, 'cm2, cm²'],
      ha: [10000, 'ha, hectare, hectares, hectarea, hectareas'],
      acre: [4046.8564224, 'acre, acres'],
      ft2: [0.09290304, 'ft2, ft², pe quadrado, pes quadrados, pie cuadrado, pies cuadrados'],
    } },
    time: { near: ['h', 'min', 'd', 's'], units: {
      s: [1, 's, seg, segundo, segundos, sec, second, seconds'],
      min: [60, 'min, minuto, minutos, minute, minutes'],
      h: [3600, 'h, hr, hora, horas, hour, hours'],
      d: [86400, 'd, dia, dias, day, days'],
      sem: [604800, 'semana, semanas, week, weeks'],
      ano: [31536000, 'ano, anos, year, years'],
    } },
    data: { near: ['mb', 'gb', 'kb'], units: {
      b: [1, 'b, byte, bytes'],
      kb: [1024, 'kb'],
      mb: [1048576, 'mb'],
      gb: [1073741824, 'gb'],
      tb: [1099511627776, 'tb'],
    } },
    temperature: { near: ['c', 'f', 'k'], units: {
      c: [null, 'c, °c, celsius, grau celsius, graus celsius, grado celsius, grados celsius'],
      f: [null, 'f, °f, fahrenheit, grau fahrenheit, graus fahrenheit, grado fahrenheit, grados fahrenheit'],
      k: [null, 'k, kelvin'],
    } },
  };
  // Normalised name -> { cat, key, f }.
  const UNIT_BY_NAME = new Map();
  for (const [cat, def] of Object.entries(U)) {
    for (const [key, [f, names]] of Object.entries(def.units)) {
      for (const name of names.split(',')) UNIT_BY_NAME.set(norm(name.trim()), { cat, key, f });
    }
  }

  const LABELS = {
    ms: 'm/s', kmh: 'km/h', mph: 'mph', m2: 'm²', km2: 'km²', cm2: 'cm²', ft2: 'ft²', m3: 'm³', floz: 'fl oz',
    c: '°C', f: '°F', k: 'K',
    kn: { pt: 'nós', en: 'kn', es: 'nudos' },
    xic: { pt: 'xícaras', en: 'cups', es: 'tazas' },
    sem: { pt: 'semanas', en: 'weeks', es: 'semanas' },
    ano: { pt: 'anos', en: 'years', es: 'años' },
    d: { pt: 'dias', en: 'days', es: 'días' },
  };
  function unitLabel(key) {
    const l = LABELS[key];
    if (l === undefined) return key;
    if (typeof l === 'string') return l;
    return l[lang()] || l.pt;
  }

  function convertUnit(v, from, to) {
    if (from.cat === 'temperature') {
      const c = from.key === 'f' ? (v - 32) * 5 / 9 : from.key === 'k' ? v - 273.15 : v;
      return to.key === 'f' ? c * 9 / 5 + 32 : to.key === 'k' ? c + 273.15 : c;
    }
    return v * from.f / to.f;
  }

  const unitOf = (text) => UNIT_BY_NAME.get(text) || null;

  // ---- rates ----

  const sp = () => window.SP || null;

  const R = {
    rates: null,          // { t, date, rates }
    failedAt: null,       // time of the last failed fetch
    fetching: null,       // the running fetch
    waiting: null,        // the query that waits for the fetch to end
  };

  // One GET of `path` at the named service through the native side, which
  // holds the service's host: the answer's body as JSON, or a rejection for
  // no answer in `timeout` ms, an error status or a body that is no JSON.
  function webJson(service, path, timeout) {
    let timer = null;
    const late = new Promise((resolve, reject) => { timer = setTimeout(() => reject(new Error('timed out')), timeout); });
    const asked = Promise.resolve().then(() => window.__SHELL__.core.invoke('web_get', { service, path }));
    return Promise.race([asked, late])
      .then((res) => {
        if (!res || typeof res.status !== 'number' || res.status < 200 || res.status > 299) throw new Error('status ' + (res && res.status));
        return JSON.parse(res.body);
      })
      .finally(() => clearTimeout(timer));
  }

  function storeGet(key) {
    try { return JSON.parse(window.localStorage.getItem(key)); } catch (e) { return null; }
  }
  function storeSet(key, value) {
    try { window.localStorage.setItem(key, JSON.stringify(value)); } catch (e) { /* storage off: memory only */ }
  }

  // The page keeps the record in its state too.
  function publish() {
    const p = sp();
    if (p && p.S) {
      p.S.rates = R.rates;
      p.S.ratesFailedAt = R.failedAt;
    }
  }

  // Keeps only three-letter codes with a positive finite rate; null when none.
  function cleanRates(rates) {
    if (!rates || typeof rates !== 'object' || Array.isArray(rates)) return null;
    const out = {};
    let any = false;
    for (const [code, v] of Object.entries(rates)) {
      if (/^[A-Z]{3}$/.test(code) && typeof v === 'number' && Number.isFinite(v) && v > 0) {
        out[code] = v;
        any = true;
      }
    }
    if (!any) return null;
    out.USD = 1;
    return out;
  }

  function readStored() {
    const rec = storeGet(RATES_KEY);
    if (!rec || typeof rec !== 'object' || typeof rec.t !== 'number') return null;
    const rates = cleanRates(rec.rates);
    if (!rates) return null;
    return { t: rec.t, date: typeof rec.date === 'string' ? rec.date : '', rates };
  }

  const fresh = (rec) => !!rec && Date.now() - rec.t < RATES_MAX_AGE;

  function fetchRates() {
    if (R.fetching) return R.fetching;
    R.fetching = webJson('rates', '/v1/latest?base=USD', FETCH_TIMEOUT)
      .then((body) => {
        const rates = cleanRates(body && body.rates);
        if (!rates) throw new Error('no rates');
        R.rates = { t: Date.now(), date: typeof body.date === 'string' ? body.date : '', rates };
        R.failedAt = null;
        storeSet(RATES_KEY, R.rates);
      })
      .catch(() => { R.failedAt = Date.now(); })
      .then(() => {
        R.fetching = null;
        publish();
        const q = R.waiting;
        R.waiting = null;
        const p = sp();
        if (q !== null && p && typeof p.rebuild === 'function') p.rebuild(q);
      });
    return R.fetching;
  }

  // At page load: a fresh stored record is used as is; an older one is used
  // meanwhile and a new one fetched.
  function loadRates() {
    const stored = readStored();
    if (stored && (!R.rates || stored.t > R.rates.t)) R.rates = stored;
    publish();
    if (fresh(R.rates)) return Promise.resolve();
    return fetchRates();
  }

  // Fetches when the rates are missing or old, unless a fetch runs or the
  // last one failed less than a minute ago. The query is rebuilt when the
  // running or new fetch ends, if the field still holds it.
  function ensureRates(q) {
    if (fresh(R.rates)) return;
    if (R.fetching) { R.waiting = q; return; }
    if (R.failedAt !== null && Date.now() - R.failedAt < RETRY_AFTER_FAILURE) return;
    R.waiting = q;
    fetchRates();
  }

  // A currency code for a text, or null. A three-letter text that is no
  // known name counts as a code when the rates hold it or, while no rates are
  // known, when it is not a unit name either ("min em seg" stays a unit
  // conversion offline).
  function currencyOf(text) {
    const code = CUR_BY_NAME.get(text);
    if (code) return code;
    if (!/^[a-z]{3}$/.test(text)) return null;
    const up = text.toUpperCase();
    if (R.rates) return Object.prototype.hasOwnProperty.call(R.rates.rates, up) ? up : null;
    return unitOf(text) ? null : up;
  }

  const rateOf = (code) => (R.rates && Object.prototype.hasOwnProperty.call(R.rates.rates, code) ? R.rates.rates[code] : null);

  function fmtMoney(n) {
    if (!Number.isFinite(n)) return '';
    const r = Number(n.toPrecision(15));
    return (r === 0 ? 0 : r).toLocaleString(locale(), { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  }

  // "2026-12-11" as a local date: two-digit day, short month and year.
  function fmtRateDate(text) {
    const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(text || ''));
    const d = m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : new Date(text);
    if (Number.isNaN(d.getTime())) return '';
    return d.toLocaleDateString(locale(), { day: '2-digit', month: 'short', year: 'numeric' });
  }

  // ---- answers ----

  // extra: copy (the plain number Enter copies), pending, small.
  function answer(key, icon, title, sub, extra) {
    return Object.assign({ type: 'answer', key, icon, title, sub, copy: null }, extra || {});
  }

  function currencyAnswer(key, v, from, to) {
    const value = v / rateOf(from) * rateOf(to);
    const shown = fmtMoney(value);
    const sub = tt('{amount} {cur} · cotação de {date} (BCE)', { amount: fmtNum(v), cur: from, date: fmtRateDate(R.rates.date) });
    return answer(key, 'convert', shown + ' ' + to, sub, { copy: plainNum(shown) });
  }

  function unitAnswer(key, v, from, to) {
    const shown = fmtNum(convertUnit(v, from, to), 6);
    if (!shown) return null;
    return answer(key, 'convert', shown + ' ' + unitLabel(to.key), fmtNum(v) + ' ' + unitLabel(from.key) + ' =',
      { copy: plainNum(shown) });
  }

  const CONVERSION = /^([+-]?[\d.,]+)\s*(.+?)\s+(?:into|to|in|em|en|para|a|->|→|=>|=)\s+(.+)$/i;
  const LONE = /^([+-]?[\d.,]+)\s*([^\d\s+\-*/^%()].*)$/;

  function markSmall(list) {
    list.forEach((a, i) => { if (i > 0) a.small = true; });
    return list;
  }

  // The answer rows for a query (calculations, conversions); [] for none.
  function answers(q, settings) {
    if (settings && settings.spotlight_tools === false) return [];
    const query = String(q == null ? '' : q).trim();
    if (!query) return [];

    let conversion = false;
    if (query.length <= MAX_CONVERSION_LENGTH) {
      const m = CONVERSION.exec(query);
      const v = m ? parseNum(m[1]) : NaN;
      if (m && !Number.isNaN(v)) {
        conversion = true;
        const src = norm(m[2]).trim();
        const dst = norm(m[3]).trim();
        const from = currencyOf(src);
        const to = currencyOf(dst);
        if (from && to && from !== to) {
          if (rateOf(from) === null || rateOf(to) === null || !fresh(R.rates)) ensureRates(q);
          if (rateOf(from) !== null && rateOf(to) !== null) return [currencyAnswer('cur', v, from, to)];
          return [answer('cur', 'convert', tt('Buscando a cotação…'), fmtNum(v) + ' ' + from + ' → ' + to, { pending: true })];
        }
        const uf = unitOf(src);
        const ut = unitOf(dst);
        if (uf && ut && uf.cat === ut.cat) {
          const a = unitAnswer('unit', v, uf, ut);
          return a ? [a] : [];
        }
      }

      const lone = conversion ? null : LONE.exec(query);
      const lv = lone ? parseNum(lone[1]) : NaN;
      if (lone && !Number.isNaN(lv)) {
        const text = norm(lone[2]).trim();
        const unit = unitOf(text);
        if (unit) {
          const list = [];
          for (const key of U[unit.cat].near) {
            if (key === unit.key || list.length >= 3) continue;
            const a = unitAnswer('unit-' + key, lv, unit, { cat: unit.cat, key, f: U[unit.cat].units[key][0] });
            if (a) list.push(a);
          }
          if (list.length) return markSmall(list);
        }
        const cur = currencyOf(text);
        if (cur) {
          if (rateOf(cur) === null) {
            ensureRates(q);
          } else {
            if (!fresh(R.rates)) ensureRates(q);
            const list = [];
            for (const to of ['BRL', 'USD', 'EUR']) {
              if (to === cur || list.length >= 2 || rateOf(to) === null) continue;
              list.push(currencyAnswer('cur-' + to, lv, cur, to));
            }
            if (list.length) return markSmall(list);
          }
        }
      }
    }

    if (C.looksLikeCalc(query)) {
      const r = C.calc(query);
      if (r) {
        const shown = fmtNum(r.value, 10);
        return [answer('calc', 'calc', shown, query + ' =', { copy: plainNum(shown) })];
      }
    }
    return [];
  }

  const p = sp();
  if (p && p.sources && typeof p.sources.register === 'function') {
    p.sources.register('answers', (q) => answers(q, p.S && p.S.settings), { load() { loadRates(); } });
  }

  window.SpotConvert = {
    answers, loadRates, ensureRates, unitLabel, currencyOf, fmtRateDate,
    get rates() { return R.rates; },
    get ratesFailedAt() { return R.failedAt; },
  };
})();
