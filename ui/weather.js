// Shared weather script of the side page and the morvek page: the place
// (typed region or the connection's location), the forecast, and one cache
// in page storage that every window shares. No key or token is sent.
(function () {
  'use strict';
  // The services, by the names the native side knows them: it holds their
  // hosts and makes the requests, so the pages reach no outside address.
  const SERVICES = {
    geocoding: 'geocoding',
    forecast: 'forecast',
    ipPrimary: 'ip_primary',
    ipSecondary: 'ip_secondary',
  };
  const STORE_KEY = 'side-weather-v1';
  const REFRESH_MS = 1800000;
  const TIMEOUT_MS = 10000;

  const tt = (k, v) => (typeof window.tt === 'function' ? window.tt(k, v) : k);
  const lang = () => (window.I18n && typeof window.I18n.lang === 'function' ? window.I18n.lang() : 'pt');

  function describe(code, isDay) {
    const day = isDay === 1 || isDay === true;
    const c = Number(code);
    let text = 'Nublado';
    let icon = 'cloud';
    if (c === 0 || c === 1) { text = c === 0 ? 'Céu limpo' : 'Predominantemente limpo'; icon = day ? 'sun' : 'moon'; }
    else if (c === 2) { text = 'Parcialmente nublado'; icon = day ? 'cloud-sun' : 'cloud-moon'; }
    else if (c === 3) { text = 'Nublado'; icon = 'cloud'; }
    else if (c === 45 || c === 48) { text = 'Neblina'; icon = 'cloud-fog'; }
    else if (c >= 51 && c <= 57) { text = 'Garoa'; icon = 'cloud-drizzle'; }
    else if ((c >= 61 && c <= 67) || (c >= 80 && c <= 82)) { text = 'Chuva'; icon = 'cloud-rain'; }
    else if ((c >= 71 && c <= 77) || c === 85 || c === 86) { text = 'Neve'; icon = 'cloud-snow'; }
    else if (c >= 95) { text = 'Tempestade'; icon = 'cloud-lightning'; }
    return [tt(text), icon];
  }

  function keyOf(s) {
    const loc = String((s && s.weather_location) || '').trim().toLowerCase();
    const unit = (s && s.temperature_unit) === 'fahrenheit' ? 'fahrenheit' : 'celsius';
    return loc + '|' + unit + '|' + lang();
  }

  function readStore() {
    try {
      const v = JSON.parse(localStorage.getItem(STORE_KEY));
      return v && typeof v === 'object' ? v : null;
    } catch (e) { return null; }
  }
  function cached(s) {
    const e = readStore();
    return e && e.key === keyOf(s) ? e : null;
  }

  class HttpError extends Error {}

  // One GET of `path` at the named service, through the native side (which
  // refuses answers above 2 MiB). An unreachable service fails as fetch()
  // does (a TypeError), one that has not answered in time as an abort.
  async function getJson(service, path) {
    let timer = 0;
    const late = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new DOMException('timed out', 'AbortError')), TIMEOUT_MS);
    });
    try {
      let res;
      try {
        res = await Promise.race([window.__SHELL__.core.invoke('web_get', { service, path }), late]);
      } catch (e) {
        if (e && e.name === 'AbortError') throw e;
        if (e && e.code === 'too_large') throw new HttpError('Resposta inválida do serviço');
        throw new TypeError('Failed to fetch');
      }
      if (!res || typeof res.status !== 'number' || typeof res.body !== 'string') throw new HttpError('Resposta inválida do serviço');
      if (res.status < 200 || res.status > 299) throw new HttpError('HTTP ' + res.status);
      try { return JSON.parse(res.body); } catch (e) { throw new HttpError('Resposta inválida do serviço'); }
    } finally {
      clearTimeout(timer);
    }
  }

  function label(parts) {
    const out = [];
    for (const p of parts) {
      const t = typeof p === 'string' ? p.trim() : '';
      if (t && !out.includes(t)) out.push(t);
    }
    return out.join(', ');
  }
  const num = (v) => (typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN);

  async function findPlace(s) {
    const region = String((s && s.weather_location) || '').trim();
    if (region) {
      const parts = region.split(',').map((p) => p.trim()).filter(Boolean);
      const name = parts[0] || region;
      const hints = parts.slice(1).map((h) => h.toLowerCase());
      const path = '/v1/search?name=' + encodeURIComponent(name) + '&count=10&language=' + encodeURIComponent(lang()) + '&format=json';
      const reply = await getJson(SERVICES.geocoding, path);
      const results = reply && Array.isArray(reply.results) ? reply.results : [];
      const hit = results.find((r) => r && typeof r === 'object' && hints.every((h) =>
        [r.admin1, r.country, r.country_code].some((f) => typeof f === 'string' && f.toLowerCase().includes(h))));
      if (!hit || !Number.isFinite(num(hit.latitude)) || !Number.isFinite(num(hit.longitude))) {
        throw new Error('Região não encontrada. Confira o nome nas configurações.');
      }
      return { lat: num(hit.latitude), lon: num(hit.longitude), label: label([hit.name, hit.admin1, hit.country]) };
    }
    try {
      const a = await getJson(SERVICES.ipPrimary, '/');
      if (a && typeof a === 'object' && a.success !== false && Number.isFinite(num(a.latitude)) && Number.isFinite(num(a.longitude))) {
        return { lat: num(a.latitude), lon: num(a.longitude), label: label([a.city, a.region, a.country]) };
      }
    } catch (e) { /* the second service decides */ }
    const b = await getJson(SERVICES.ipSecondary, '/v1/ip/geo.json');
    const lat = num(b && b.latitude);
    const lon = num(b && b.longitude);
    if (!Number.isFinite(lat) || !Number.isFinite(lon)) throw new HttpError('Resposta inválida do serviço');
    return { lat, lon, label: label([b.city, b.region, b.country]) };
  }

  async function load(s) {
    const key = keyOf(s);
    const place = await findPlace(s);
    const f = (s && s.temperature_unit) === 'fahrenheit';
    const path = '/v1/forecast?latitude=' + encodeURIComponent(place.lat) + '&longitude=' + encodeURIComponent(place.lon) +
      '&current=temperature_2m,apparent_temperature,relative_humidity_2m,wind_speed_10m,weather_code,is_day' +
      '&hourly=temperature_2m,weather_code,is_day&daily=weather_code,temperature_2m_max,temperature_2m_min' +
      '&timezone=auto&forecast_days=4&temperature_unit=' + (f ? 'fahrenheit' : 'celsius') + '&wind_speed_unit=' + (f ? 'mph' : 'kmh');
    const data = await getJson(SERVICES.forecast, path);
    if (!data || typeof data !== 'object' || !data.current || typeof data.current !== 'object') throw new HttpError('Resposta inválida do serviço');
    const entry = { key, at: Date.now(), place, data };
    try { localStorage.setItem(STORE_KEY, JSON.stringify(entry)); } catch (e) { /* not shared then */ }
    return entry;
  }

  // A failure that means "no connection" (aborted or never reached the network).
  function isOffline(err) {
    return !!err && (err.name === 'AbortError' || err instanceof TypeError);
  }

  window.Weather = { SERVICES, REFRESH_MS, STORE_KEY, describe, keyOf, cached, load, getJson, isOffline };
})();
