// The weather in the collapsed pill: temperature on the left, an animated
// symbol on the right, from the shared weather script and its cache.
(function () {
  'use strict';
  const MV = window.MV;
  const $ = MV.$;
  const REFRESH_MS = 1200000;
  const RETRY_MS = 120000;
  const STALE_MS = 10800000;
  const STOPS = [[-5, [138, 180, 255]], [8, [124, 205, 255]], [17, [125, 227, 200]], [25, [255, 215, 106]], [33, [255, 161, 92]], [40, [255, 107, 92]]];
  const NS = 'http://www.w3.org/2000/svg';

  const st = { settings: null, key: '', refreshTimer: 0, retryTimer: 0, loading: false, pending: false, symbol: '' };

  function tempColor(c) {
    if (c <= STOPS[0][0]) return 'rgb(' + STOPS[0][1].join(', ') + ')';
    for (let i = 1; i < STOPS.length; i++) {
      const [t1, c1] = STOPS[i];
      const [t0, c0] = STOPS[i - 1];
      if (c <= t1) {
        const k = (c - t0) / (t1 - t0);
        return 'rgb(' + c0.map((v, j) => Math.round(v + (c1[j] - v) * k)).join(', ') + ')';
      }
    }
    return 'rgb(' + STOPS[STOPS.length - 1][1].join(', ') + ')';
  }

  // ---- symbols ----
  function node(tag, attrs, parent) {
    const e = document.createElementNS(NS, tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, String(v));
    if (parent) parent.appendChild(e);
    return e;
  }
  function cloud(svg, transform, dark) {
    const g = node('g', { class: 'wx-cloud' + (dark ? ' dark' : ''), transform }, svg);
    node('path', { d: 'M7.5 18.5h9.2a3.8 3.8 0 0 0 .5-7.57A5.5 5.5 0 0 0 6.6 11.9 3.3 3.3 0 0 0 7.5 18.5Z' }, g);
  }
  function sun(svg, transform) {
    const g = node('g', { class: 'wx-sun', transform }, svg);
    const rays = node('g', { class: 'wx-rays' }, g);
    for (let a = 0; a < 360; a += 45) node('line', { x1: 12, y1: 2.6, x2: 12, y2: 4.6, transform: 'rotate(' + a + ' 12 12)' }, rays);
    node('circle', { class: 'wx-sun-core', cx: 12, cy: 12, r: 4.4 }, g);
  }
  function moon(svg, transform, stars) {
    const g = node('g', { class: 'wx-moon', transform }, svg);
    node('path', { d: 'M12 3a6 6 0 0 0 9 9 9 9 0 1 1-9-9Z' }, g);
    if (stars) {
      node('circle', { class: 'wx-star', cx: 17.6, cy: 5.4, r: 1 }, g);
      node('circle', { class: 'wx-star', cx: 20.6, cy: 8.6, r: 0.7 }, g);
    }
  }
  function drops(svg, xs, y1, y2) {
    for (const x of xs) node('line', { class: 'wx-drop', x1: x, y1, x2: x - 0.9, y2 }, svg);
  }
  const SCENES = {
    sun: (s) => sun(s),
    moon: (s) => moon(s, 'translate(0.6 0.6) scale(.95)', true),
    cloud: (s) => cloud(s, 'translate(-0.6 0)'),
    'cloud-sun': (s) => { sun(s, 'translate(8.1 1.1) scale(.62)'); cloud(s, 'translate(-1.6 3) scale(.86)'); },
    'cloud-moon': (s) => { moon(s, 'translate(9 -0.4) scale(.55)', false); cloud(s, 'translate(-1.6 3) scale(.86)'); },
    'cloud-drizzle': (s) => { cloud(s, 'translate(-0.6 -2.6)'); drops(s, [9.5, 14.5], 19.2, 21); },
    'cloud-rain': (s) => { cloud(s, 'translate(-0.6 -2.6)'); drops(s, [8.5, 12.5, 16.5], 19.2, 22); },
    'cloud-snow': (s) => { cloud(s, 'translate(-0.6 -2.6)'); for (const x of [9, 12.5, 16]) node('circle', { class: 'wx-flake', cx: x, cy: 20.4, r: 1.15 }, s); },
    'cloud-lightning': (s) => { cloud(s, 'translate(-0.6 -3)', true); node('polygon', { class: 'wx-bolt', points: '13.6,13.2 9.4,19.2 12.3,19.2 11,23.4 15.8,17.2 12.9,17.2 14.7,13.2' }, s); },
    'cloud-fog': (s) => {
      cloud(s, 'translate(-0.6 -3.4) scale(.94)');
      const g = node('g', { class: 'wx-fog' }, s);
      node('line', { x1: 6.5, y1: 19.6, x2: 17.5, y2: 19.6 }, g);
      node('line', { x1: 8.5, y1: 22.2, x2: 19, y2: 22.2 }, g);
    },
  };
  function symbolSvg(name) {
    const svg = node('svg', { class: 'wx', viewBox: '0 0 24 24', 'aria-hidden': 'true' });
    (SCENES[name] || SCENES.cloud)(svg);
    return svg;
  }

  function hide() {
    const m = $('morvek');
    if (m.classList.contains('weather')) {
      m.classList.remove('weather');
      MV.ui.scheduleHotUpdates();
    }
  }

  function paint(entry) {
    const cur = entry && entry.data && entry.data.current;
    if (!entry || !cur || Date.now() - entry.at >= STALE_MS || !Number.isFinite(Number(cur.temperature_2m))) { hide(); return; }
    const [, name] = Weather.describe(cur.weather_code, cur.is_day);
    const f = st.settings && st.settings.temperature_unit === 'fahrenheit';
    const t = Number(cur.temperature_2m);
    const temp = $('pill-wx-temp');
    temp.textContent = Math.round(t) + '°';
    temp.appendChild(MV.el('span', 'u', f ? 'F' : 'C'));
    temp.style.setProperty('--wx-t', tempColor(f ? ((t - 32) * 5) / 9 : t));
    if (name !== st.symbol) {
      st.symbol = name;
      const box = $('pill-wx-icon');
      box.textContent = '';
      box.appendChild(symbolSvg(name));
    }
    const m = $('morvek');
    if (!m.classList.contains('weather')) m.classList.add('weather');
    MV.ui.scheduleHotUpdates();
  }

  const on = () => !!(st.settings && st.settings.pill_weather === true);

  async function refresh() {
    if (!on()) return;
    if (st.loading) { st.pending = true; return; }
    clearTimeout(st.retryTimer);
    st.retryTimer = 0;
    const key = st.key;
    st.loading = true;
    try {
      const entry = await Weather.load(st.settings);
      // An answer for another region, unit or language is not painted.
      if (entry.key === st.key && on()) paint(entry);
    } catch (e) {
      if (key === st.key && on()) st.retryTimer = setTimeout(refresh, RETRY_MS);
    } finally {
      st.loading = false;
      if (st.pending) {
        st.pending = false;
        if (on() && key !== st.key) refresh();
      }
    }
  }

  function applyWeatherSettings(s) {
    st.settings = s;
    if (s.pill_weather !== true) {
      st.key = '';
      st.symbol = '';
      clearInterval(st.refreshTimer);
      clearTimeout(st.retryTimer);
      st.refreshTimer = st.retryTimer = 0;
      hide();
      return;
    }
    const key = Weather.keyOf(s);
    if (key === st.key && st.refreshTimer) return;
    // Switching on is no change of place: a fresh cache entry is enough.
    const changed = st.key !== '' && key !== st.key;
    st.key = key;
    clearInterval(st.refreshTimer);
    st.refreshTimer = setInterval(refresh, REFRESH_MS);
    const entry = Weather.cached(s);
    if (entry && Date.now() - entry.at < STALE_MS) paint(entry); else hide();
    if (changed || !entry || Date.now() - entry.at >= REFRESH_MS) refresh();
  }

  function wire() {
    MV.onSettings(applyWeatherSettings);
    window.addEventListener('morvek-language', () => { if (st.settings) applyWeatherSettings(st.settings); });
  }

  MV.weatherPill = { st, tempColor, symbolSvg, paint, hide, refresh, applyWeatherSettings, SCENES, wire };
})();
