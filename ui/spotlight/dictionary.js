// Dictionary lookups of the launcher: the word of a "def …" query is looked
// up in the dictionary service in the interface language, falling back to the
// English edition's definitions. Only text is taken from the service.
(function () {
  'use strict';

  const W = window.Wiktionary;
  const tt = (key, vars) => (typeof window.tt === 'function' ? window.tt(key, vars) : key);
  const lang = () => (window.I18n && typeof window.I18n.lang === 'function' ? window.I18n.lang() : 'pt');
  const fold = (s) => String(s).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  const FETCH_TIMEOUT = 15000;

  // The editions' addresses, for the word's page the user may open; the
  // lookups go through the native side, which holds the same hosts.
  const EDITIONS = { pt: 'https://pt.wiktionary.org', es: 'https://es.wiktionary.org', en: 'https://en.wiktionary.org' };
  const edition = (l) => (Object.prototype.hasOwnProperty.call(EDITIONS, l) ? l : 'pt');
  const sp = () => window.SP || null;

  // The lookup in progress or done lives in the page's state, which forgets
  // it when the query stops defining its word.
  let own = null;
  const getState = () => (sp() && sp().S ? sp().S.define : own);
  const setState = (rec) => { if (sp() && sp().S) sp().S.define = rec; else own = rec; };

  const PT_CLASSES = ['substantivo', 'verbo', 'adjetivo', 'adverbio', 'pronome', 'preposicao', 'conjuncao', 'interjeicao',
    'numeral', 'artigo', 'noun', 'verb', 'adjective', 'adverb', 'pronoun', 'preposition', 'conjunction', 'interjection'];

  // The Portuguese edition's plain-text extract -> entries { name, gram?, defs }.
  function parseWiktionary(extract, heading) {
    const wanted = heading instanceof RegExp ? heading : /^portugu[eê]s$/i;
    const entries = [];
    let inLang = false;
    let cls = null;
    let first = false;
    const close = () => {
      if (cls && cls.defs.length) entries.push(cls);
      cls = null;
    };
    for (const raw of String(extract == null ? '' : extract).split('\n')) {
      const line = raw.trim();
      if (!line) continue;
      const l1 = /^=\s+(.+?)\s+=$/.exec(line);
      if (l1) {
        close();
        inLang = wanted.test(l1[1].trim());
        continue;
      }
      if (!inLang) continue;
      const l2 = /^==\s+(.+?)\s+==$/.exec(line);
      if (l2) {
        close();
        const title = l2[1].trim();
        if (PT_CLASSES.some((c) => fold(title).startsWith(c))) {
          cls = { name: title, defs: [] };
          first = true;
        }
        continue;
      }
      if (/^={3,}/.test(line)) { close(); continue; }
      if (!cls) continue;
      if (first) {
        first = false;
        if (line.includes(',') && line.length < 90) {
          cls.gram = line.replace(/\((?:\s*)data[cç][aã]o:[^)]*\)/gi, '').replace(/\s+/g, ' ').trim();
          continue;
        }
      }
      if (/^[A-ZÀ-Ý"“].*[.!?"”]$/.test(line)) continue;
      if (/^\d{4},/.test(line)) continue;
      if (line.length > 240) continue;
      if (cls.defs.length < W.MAX_DEFS) cls.defs.push(line);
    }
    close();
    return entries.slice(0, W.MAX_ENTRIES);
  }

  // One GET at an edition through the native side: the body as JSON; an
  // error status gives null when `nonOkIsEmpty`, else fails as no answer in
  // time does.
  function getJson(l, path, nonOkIsEmpty) {
    let timer = null;
    const late = new Promise((resolve, reject) => { timer = setTimeout(() => reject(new Error('timed out')), FETCH_TIMEOUT); });
    const asked = Promise.resolve().then(() => window.__SHELL__.core.invoke('web_get', { service: 'dictionary_' + edition(l), path }));
    return Promise.race([asked, late])
      .then((res) => {
        if (!res || typeof res.status !== 'number') throw new Error('no answer');
        if (res.status < 200 || res.status > 299) {
          if (nonOkIsEmpty) return null;
          throw new Error('status ' + res.status);
        }
        return JSON.parse(res.body);
      })
      .finally(() => clearTimeout(timer));
  }

  function extractOf(l, word) {
    const path = '/w/api.php?action=query&prop=extracts&explaintext=1&titles=' + encodeURIComponent(word)
      + '&format=json&redirects=1&origin=*';
    return getJson(l, path, false).then((body) => {
      const pages = body && body.query && body.query.pages;
      if (!pages || typeof pages !== 'object') return '';
      const first = Object.values(pages)[0];
      return first && typeof first.extract === 'string' ? first.extract : '';
    });
  }

  function restDefinitions(word) {
    return getJson('en', '/api/rest_v1/page/definition/' + encodeURIComponent(word), true)
      .then((body) => (body ? W.fromRest(body, 'en') : []));
  }

  function attemptsFor(l, word) {
    const en = { lang: 'en', run: () => restDefinitions(word) };
    if (l === 'en') return [en];
    if (l === 'es') return [{ lang: 'es', run: () => extractOf('es', word).then(W.fromEsExtract) }, en];
    return [{ lang: 'pt', run: () => extractOf('pt', word).then((x) => parseWiktionary(x, /^portugu[eê]s$/i)) }, en];
  }

  function lookup(word) {
    const p = sp();
    const q = p && p.S ? p.S.q : null;
    const rec = { word, state: 'loading', entries: [], lang: null };
    setState(rec);
    const mine = () => getState() === rec;
    const rebuild = () => { if (p && typeof p.rebuild === 'function' && q !== null) p.rebuild(q); };
    let chain = Promise.resolve(false);
    for (const a of attemptsFor(lang(), word)) {
      chain = chain.then((done) => {
        if (done || !mine()) return true;
        return a.run().then((entries) => {
          if (!Array.isArray(entries) || !entries.length) return false;
          if (mine()) {
            rec.state = 'ok';
            rec.entries = entries;
            rec.lang = a.lang;
            rebuild();
          }
          return true;
        }, () => {
          if (mine()) rec.state = 'error';
          return false;
        });
      });
    }
    return chain.then((done) => {
      if (done || !mine()) return;
      if (rec.state !== 'error') rec.state = 'none';
      rebuild();
    });
  }

  // The word's page in the edition that answered, else the Portuguese one.
  function pageUrl(word) {
    const s = getState();
    const l = s && s.word === word && s.state === 'ok' && s.lang ? s.lang : 'pt';
    return EDITIONS[edition(l)] + '/wiki/' + encodeURIComponent(word);
  }

  // The dictionary row; the page draws its line from the lookup once one exists.
  function item(word) {
    const s = getState();
    const mineNow = s && s.word === word ? s : null;
    let sub = tt('Buscando definição…');
    if (mineNow && mineNow.state === 'ok') sub = mineNow.entries[0].defs[0];
    else if (mineNow && mineNow.state === 'error') sub = tt('Sem conexão com o dicionário');
    else if (mineNow && mineNow.state === 'none') sub = tt('Nenhuma definição encontrada');
    return {
      type: 'define', key: 'def:' + word, icon: 'book', word,
      title: tt('Definir “{word}”', { word }), sub, kind: tt('Dicionário'),
    };
  }

  const p = sp();
  if (p) {
    p.dictionary = { lookup, pageUrl };
  }

  window.SpotDictionary = { lookup, parseWiktionary, item, pageUrl };
})();
