// Readers of the dictionary service's answers: the Spanish edition's
// plain-text extracts and the definition endpoint of the English edition.
// Both give entries { name, defs } (at most MAX_ENTRIES, MAX_DEFS each).
(function (root) {
  'use strict';

  const MAX_ENTRIES = 3;
  const MAX_DEFS = 4;

  const fold = (s) => String(s).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();

  // White space collapsed, no space before punctuation, trimmed.
  function clean(text) {
    return String(text == null ? '' : text).replace(/\s+/g, ' ').replace(/\s+([,.;:!?])/g, '$1').trim();
  }

  const ES_CLASSES = ['sustantivo', 'verbo', 'adjetivo', 'adverbio', 'pronombre', 'preposicion', 'conjuncion',
    'interjeccion', 'numeral', 'articulo', 'locucion', 'forma'];
  const ES_SKIP = /^(?:uso|sinonimos?|antonimos?|ejemplos?|etimologia|pronunciacion|relacionados|derivad|vease|hiper|hipo|tambien)/;
  const HEADING = /^(={2,6})\s+(.+?)\s+(={2,6})$/;

  function fromEsExtract(extract) {
    const entries = [];
    let inLang = false;
    let cls = null;
    let announced = false;
    const close = () => {
      if (cls && cls.defs.length) entries.push(cls);
      cls = null;
      announced = false;
    };
    for (const raw of String(extract == null ? '' : extract).split('\n')) {
      const line = raw.trim();
      if (!line) continue;
      const h = HEADING.exec(line);
      if (h && h[1].length === h[3].length) {
        close();
        const title = h[2].trim();
        if (h[1].length === 2) {
          inLang = /^espanol$/.test(fold(title));
        } else if (inLang && ES_CLASSES.some((c) => fold(title).startsWith(c))) {
          cls = { name: title, defs: [] };
        }
        continue;
      }
      if (!inLang || !cls) continue;
      if (announced) {
        announced = false;
        if (!ES_SKIP.test(fold(line))) {
          const d = clean(line);
          if (d && cls.defs.length < MAX_DEFS) cls.defs.push(d);
        }
        continue;
      }
      const numbered = /^\d+\s+(.+)$/.exec(line);
      if (numbered) {
        const d = clean(numbered[1]);
        if (d && cls.defs.length < MAX_DEFS) cls.defs.push(d);
      } else if (/^\d+$/.test(line)) {
        announced = true;
      }
    }
    close();
    return entries.slice(0, MAX_ENTRIES);
  }

  // The text of a definition's markup. The markup is parsed into an inert
  // document of its own (no script runs, no image loads, no handler fires),
  // its lists and styles dropped, and only the text kept.
  function htmlText(html) {
    const doc = new DOMParser().parseFromString('<!doctype html><body>' + String(html == null ? '' : html), 'text/html');
    for (const el of doc.body.querySelectorAll('style, script, template, noscript, ul, ol, dl')) el.remove();
    return doc.body.textContent || '';
  }

  function fromRest(json, wanted, toText) {
    if (!json || typeof json !== 'object' || Array.isArray(json)) return [];
    const text = typeof toText === 'function' ? toText : htmlText;
    const order = [];
    for (const l of [wanted, 'en', 'es', 'pt']) if (l && !order.includes(l)) order.push(l);
    for (const l of order) {
      const group = Object.prototype.hasOwnProperty.call(json, l) ? json[l] : null;
      if (!Array.isArray(group) || !group.length) continue;
      const entries = [];
      for (const el of group) {
        if (entries.length >= MAX_ENTRIES) break;
        if (!el || typeof el !== 'object' || !Array.isArray(el.definitions)) continue;
        const defs = [];
        for (const d of el.definitions) {
          if (defs.length >= MAX_DEFS) break;
          const html = d && typeof d === 'object' ? d.definition : null;
          if (typeof html !== 'string') continue;
          const t = clean(text(html));
          if (t) defs.push(t);
        }
        if (defs.length) entries.push({ name: typeof el.partOfSpeech === 'string' ? el.partOfSpeech : '', defs });
      }
      if (entries.length) return entries;
    }
    return [];
  }

  const api = { fromRest, fromEsExtract, htmlText, clean, MAX_ENTRIES, MAX_DEFS };
  if (typeof module === 'object' && module && module.exports) module.exports = api;
  else root.Wiktionary = api;
})(typeof window !== 'undefined' ? window : globalThis);
