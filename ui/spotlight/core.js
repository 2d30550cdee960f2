// Shared ground of the launcher page: the bridge to the native side, page
// storage, translation, the text helpers every source uses (normalising,
// highlighting, sizes, dates, paths) and the glyphs. Every module of the page
// is a plain script that adds itself to window.SP.
(function () {
  'use strict';
  const shell = window.__SHELL__ && typeof window.__SHELL__ === 'object' ? window.__SHELL__ : null;
  const hasBridge = !!(shell && shell.core && typeof shell.core.invoke === 'function');

  const SP = window.SP = window.SP || {};
  // The page's state; each module adds the fields it owns.
  SP.S = SP.S || { settings: {} };
  // Hosts of the web services the page uses; each module adds its own.
  SP.config = SP.config || { webSearch: 'https://www.google.com' };

  // Invokes a command; the promise rejects (never throws) without a bridge.
  SP.invoke = function (name, args) {
    if (!hasBridge) return Promise.reject(new Error('no bridge'));
    try { return Promise.resolve(shell.core.invoke(name, args || {})); } catch (e) { return Promise.reject(e); }
  };
  // Fire and forget: a command whose failure the page can live without.
  SP.call = function (name, args) { SP.invoke(name, args).catch(() => {}); };
  SP.listen = function (name, fn) {
    if (!shell || !shell.event || typeof shell.event.listen !== 'function') return;
    try {
      const p = shell.event.listen(name, (e) => fn(e && typeof e === 'object' && 'payload' in e ? e.payload : e));
      if (p && typeof p.then === 'function') p.then(null, () => {});
    } catch (e) { /* no listener: the page keeps its state */ }
  };

  SP.tt = function (key, vars) { return typeof window.tt === 'function' ? window.tt(key, vars) : key; };
  SP.lang = function () { return window.I18n && typeof window.I18n.lang === 'function' ? window.I18n.lang() : 'pt'; };
  SP.locale = function () { return window.I18n && typeof window.I18n.locale === 'function' ? window.I18n.locale() : 'pt-BR'; };
  // Error text of a failed command as the user reads it: translated, cut to 60.
  SP.errorText = function (err) {
    const raw = err && typeof err === 'object' && 'message' in err ? err.message : err;
    return SP.tt(String(raw == null ? '' : raw)).slice(0, 60);
  };

  // Page storage as JSON; any failure reads as null and writes nothing.
  SP.store = {
    get(key) {
      try {
        const raw = window.localStorage.getItem(key);
        return raw == null ? null : JSON.parse(raw);
      } catch (e) { return null; }
    },
    set(key, value) {
      try { window.localStorage.setItem(key, JSON.stringify(value)); } catch (e) { /* storage off */ }
    },
  };

  // ---- text helpers ----

  const MARKS = /[\u0300-\u036f]/g;
  SP.norm = function (s) { return String(s == null ? '' : s).normalize('NFD').replace(MARKS, '').toLowerCase(); };
  SP.tokensOf = function (q) { return SP.norm(q).split(/\s+/).filter(Boolean); };
  // The most of the field the page searches with: a paste of megabytes would
  // otherwise be matched against every app, note and clip at each keystroke.
  SP.QUERY_MAX = 256;
  SP.cutQuery = function (q) {
    const s = String(q == null ? '' : q);
    if (s.length <= SP.QUERY_MAX) return s;
    const hi = s.charCodeAt(SP.QUERY_MAX - 1);
    return s.slice(0, hi >= 0xd800 && hi <= 0xdbff ? SP.QUERY_MAX - 1 : SP.QUERY_MAX);
  };

  // The normalised text with, for each of its positions, the position of the
  // original character it came from (accents and case change lengths).
  function normMap(text) {
    const src = String(text == null ? '' : text);
    let n = '';
    const map = [];
    for (let i = 0; i < src.length;) {
      const cp = src.codePointAt(i);
      const ch = String.fromCodePoint(cp);
      const part = SP.norm(ch);
      for (let k = 0; k < part.length; k++) map.push(i);
      n += part;
      i += ch.length;
    }
    map.push(src.length);
    return { src, n, map };
  }
  // Original index just past the normalised position j - 1.
  function endOf(m, j) {
    const start = m.map[j - 1];
    const cp = m.src.codePointAt(start);
    return start + (cp > 0xffff ? 2 : 1);
  }

  // Ranges [from, to) of the original text marked by the first occurrence of
  // each token, merged when they overlap or touch.
  SP.hlRanges = function (text, tokens) {
    const m = normMap(text);
    const ranges = [];
    for (const t of tokens || []) {
      if (!t) continue;
      const at = m.n.indexOf(t);
      if (at < 0) continue;
      ranges.push([m.map[at], endOf(m, at + t.length)]);
    }
    ranges.sort((a, b) => a[0] - b[0]);
    const out = [];
    for (const r of ranges) {
      const last = out[out.length - 1];
      if (last && r[0] <= last[1]) last[1] = Math.max(last[1], r[1]);
      else out.push([r[0], r[1]]);
    }
    return out;
  };
  const ENT = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  SP.esc = function (s) { return String(s == null ? '' : s).replace(/[&<>"']/g, (c) => ENT[c]); };
  // The text escaped, with the matched ranges wrapped in mark.
  SP.hl = function (text, tokens) {
    const src = String(text == null ? '' : text);
    let out = '';
    let at = 0;
    for (const [a, b] of SP.hlRanges(src, tokens)) {
      out += SP.esc(src.slice(at, a)) + '<mark>' + SP.esc(src.slice(a, b)) + '</mark>';
      at = b;
    }
    return out + SP.esc(src.slice(at));
  };
  // Fills el with the text and mark elements, as nodes (never parsed).
  SP.fillHl = function (el, text, tokens) {
    const src = String(text == null ? '' : text);
    el.textContent = '';
    let at = 0;
    for (const [a, b] of SP.hlRanges(src, tokens)) {
      if (a > at) el.appendChild(document.createTextNode(src.slice(at, a)));
      const mk = document.createElement('mark');
      mk.textContent = src.slice(a, b);
      el.appendChild(mk);
      at = b;
    }
    if (at < src.length) el.appendChild(document.createTextNode(src.slice(at)));
    return el;
  };

  // About 150 characters of text around the first token found, in query order.
  SP.snippetFor = function (text, tokens) {
    const flat = String(text == null ? '' : text).replace(/\s+/g, ' ').trim();
    const m = normMap(flat);
    for (const t of tokens || []) {
      if (!t) continue;
      const at = m.n.indexOf(t);
      if (at < 0) continue;
      const start = Math.max(0, m.map[at] - 50);
      const piece = flat.slice(start, start + 150);
      return (start > 0 ? '…' : '') + piece + (start + 150 < flat.length ? '…' : '');
    }
    return '';
  };

  SP.fmtSize = function (b) {
    const n = Number(b) || 0;
    if (n < 1024) return n + ' B';
    const units = ['KB', 'MB', 'GB', 'TB'];
    let v = n / 1024;
    let i = 0;
    while (v >= 1024 && i < units.length - 1) { v /= 1024; i++; }
    let s = v.toFixed(v < 10 ? 1 : 0);
    if (SP.lang() !== 'en') s = s.replace('.', ',');
    return s + ' ' + units[i];
  };
  // Unix ms of a time the native side sends: a number, or an ISO 8601 UTC
  // text with any number of decimals (the file index writes seven, which
  // Date.parse does not read the same way in every engine). NaN otherwise.
  const ISO_UTC = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?Z$/;
  SP.timeOf = function (v) {
    if (typeof v === 'number') return v;
    if (typeof v !== 'string' || v === '') return NaN;
    const m = ISO_UTC.exec(v);
    if (!m) return Date.parse(v);
    const ms = m[7] ? Number((m[7] + '00').slice(0, 3)) : 0;
    return Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6], ms);
  };
  // One formatter per locale: building it costs far more than formatting,
  // and the clips' rows format a date at every keystroke.
  const dateFormats = new Map();
  SP.fmtDate = function (v) {
    const d = new Date(SP.timeOf(v));
    if (v == null || v === '' || isNaN(d.getTime())) return '';
    try {
      const locale = SP.locale();
      let f = dateFormats.get(locale);
      if (!f) {
        f = new Intl.DateTimeFormat(locale, { day: '2-digit', month: 'short', year: 'numeric' });
        dateFormats.set(locale, f);
      }
      return f.format(d);
    } catch (e) { return ''; }
  };
  // A formatter keeps the time zone it was built in: the page drops them
  // when the launcher is shown, so a zone changed meanwhile is read again.
  SP.dropFormats = function () { dateFormats.clear(); };
  // The folder part of a path; long ones keep their end.
  SP.shortPath = function (p) {
    const s = String(p == null ? '' : p);
    const cut = Math.max(s.lastIndexOf('\\'), s.lastIndexOf('/'));
    const dir = cut > 0 ? s.slice(0, cut) : cut === 0 ? s.slice(0, 1) : s;
    return dir.length > 58 ? '…' + dir.slice(-56) : dir;
  };

  // ---- elements ----

  SP.$ = (id) => document.getElementById(id);
  // An element with its text set as text, never as markup.
  SP.el = function (tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text != null) e.textContent = text;
    return e;
  };
  const GLYPHS = ['search', 'app', 'folder', 'file', 'doc', 'image', 'music', 'video', 'calc', 'convert', 'timer',
    'alarm', 'bell', 'globe', 'clip', 'note', 'todo', 'book', 'gear', 'play', 'reset'];
  // An inline glyph from the page's sprite; an unknown name draws file.
  SP.glyph = function (name) {
    const NS = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(NS, 'svg');
    svg.setAttribute('class', 'glyph');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('aria-hidden', 'true');
    const u = document.createElementNS(NS, 'use');
    u.setAttribute('href', '#g-' + (GLYPHS.includes(name) ? name : 'file'));
    svg.appendChild(u);
    return svg;
  };
  SP.GLYPHS = GLYPHS;
})();
