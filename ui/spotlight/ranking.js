// How apps, the morvek's data and file hits are matched and ranked. Pure
// functions of their arguments (the list, the query, the usage record, the
// time): the stateful sources in search.js feed them.
(function () {
  'use strict';
  const SP = window.SP;
  const R = SP.rank = {};
  const DAY = 86400000;

  // ---- apps ----

  R.prepareApp = function (a) {
    const name = String(a && a.name != null ? a.name : '');
    const n = SP.norm(name);
    const words = n.split(/[\s\-_.()]+/).filter(Boolean);
    return { name, id: String(a && a.id != null ? a.id : ''), n, words, initials: words.map((w) => w[0]).join('') };
  };
  R.prepareApps = function (list) {
    return (Array.isArray(list) ? list : []).filter((a) => a && typeof a === 'object' && a.id != null).map(R.prepareApp);
  };

  // Letters of t found in n in order; the characters skipped between them
  // (from the start of n) summed, or -1 when they are not all there.
  function gapsInOrder(n, t) {
    let at = 0;
    let gaps = 0;
    for (const ch of t) {
      const i = n.indexOf(ch, at);
      if (i < 0) return -1;
      gaps += i - at;
      at = i + ch.length;
    }
    return gaps;
  }

  // Score of one token against a prepared app; 0 for no match.
  R.scoreToken = function (app, t) {
    const { n, words, initials } = app;
    if (n === t) return 1000;
    if (n.startsWith(t)) return 900 - Math.min(n.length - t.length, 60);
    if (words.some((w) => w.startsWith(t))) {
      const at = n.indexOf(t);
      return 700 - Math.min(at < 0 ? 30 : at, 30);
    }
    if (t.length >= 2 && initials.startsWith(t)) return 640;
    if (n.includes(t)) return 480;
    if (t.length >= 3) {
      const gaps = gapsInOrder(n, t);
      if (gaps >= 0 && gaps <= t.length) return Math.max(120, 300 - 12 * gaps);
    }
    return 0;
  };
  // The mean of the tokens' scores; 0 when one token does not match.
  R.scoreApp = function (app, tokens) {
    if (!tokens.length) return 0;
    let sum = 0;
    for (const t of tokens) {
      const s = R.scoreToken(app, t);
      if (!s) return 0;
      sum += s;
    }
    return sum / tokens.length;
  };
  R.usageBoost = function (entry, now) {
    if (!entry || typeof entry !== 'object') return 0;
    const c = Number(entry.c) || 0;
    const t = Number(entry.t) || 0;
    const days = (now - t) / DAY;
    return Math.min(14 * c, 110) + Math.max(0, 50 - 3 * days);
  };

  const appItem = (app, score, icons) => ({
    type: 'app', key: 'app:' + app.id, id: app.id, name: app.name, title: app.name, hlTitle: true, icon: 'app',
    png: icons && typeof icons[app.id] === 'string' ? icons[app.id] : null,
    kind: SP.tt('Aplicativo'), score,
  });

  // At most 5 app items for q, best first.
  R.searchApps = function (apps, q, usage, now, icons) {
    const tokens = SP.tokensOf(q);
    if (!tokens.length) return [];
    const u = usage && typeof usage === 'object' ? usage : {};
    const scored = [];
    for (const app of apps) {
      const base = R.scoreApp(app, tokens);
      if (!base) continue;
      const entry = Object.prototype.hasOwnProperty.call(u, app.id) ? u[app.id] : null;
      scored.push({ app, score: base + R.usageBoost(entry, now) });
    }
    scored.sort((a, b) => b.score - a.score);
    return scored.slice(0, 5).map((s) => appItem(s.app, s.score, icons));
  };

  // The apps launched most recently from the launcher, still in the list.
  R.suggestions = function (apps, usage, icons) {
    const u = usage && typeof usage === 'object' ? usage : {};
    const byId = new Map(apps.map((a) => [a.id, a]));
    return Object.keys(u)
      .filter((id) => byId.has(id) && u[id] && typeof u[id] === 'object')
      .sort((a, b) => (Number(u[b].t) || 0) - (Number(u[a].t) || 0))
      .slice(0, 5)
      .map((id) => { const it = appItem(byId.get(id), 0, icons); delete it.kind; return it; });
  };

  R.bumped = function (usage, id, now) {
    const u = usage && typeof usage === 'object' && !Array.isArray(usage) ? { ...usage } : {};
    const old = u[id] && typeof u[id] === 'object' ? u[id] : {};
    u[id] = { c: (Number(old.c) || 0) + 1, t: now };
    return u;
  };

  // ---- the morvek's clips, notes and tasks ----

  // The normalised text of each record, kept while its text stays the
  // same: normalising 600 notes and clips was most of a keystroke's matching.
  const normed = new WeakMap();
  function normOf(rec, text) {
    const had = normed.get(rec);
    if (had && had.text === text) return had.n;
    const n = SP.norm(text);
    normed.set(rec, { text, n });
    return n;
  }
  function matchList(list, textOf, tokens) {
    const out = [];
    (Array.isArray(list) ? list : []).forEach((rec, i) => {
      if (!rec || typeof rec !== 'object') return;
      const n = normOf(rec, textOf(rec));
      if (!tokens.every((t) => n.includes(t))) return;
      out.push({ rec, i, score: n.startsWith(tokens[0]) ? 2 : 1 });
    });
    out.sort((a, b) => b.score - a.score || a.i - b.i);
    return out.slice(0, 3).map((m) => m.rec);
  }
  const CLIP_KIND = { link: 'Link', color: 'Cor' };
  const str = (v) => (v == null ? '' : String(v));

  R.searchMorvekData = function (data, q, settings) {
    const empty = { clips: [], notes: [], todos: [] };
    const tokens = SP.tokensOf(q);
    if ((settings && settings.spotlight_morvek_data === false) || !tokens.length || String(q).trim().length < 2) return empty;
    const d = data && typeof data === 'object' ? data : {};
    return {
      clips: matchList(d.clips, (c) => str(c.text), tokens).map((c) => ({
        type: 'clip', key: 'clip:' + str(c.ts), clip: c, icon: 'clip',
        title: str(c.text).replace(/\s+/g, ' ').slice(0, 90),
        sub: SP.tt('Copiado em {date}', { date: SP.fmtDate(c.ts) }),
        kind: SP.tt(CLIP_KIND[c.type] || 'Texto'),
      })),
      notes: matchList(d.notes, (n) => str(n.title) + ' ' + str(n.text), tokens).map((n) => ({
        type: 'note', key: 'note:' + str(n.updated), note: n, icon: 'note',
        title: str(n.title) || SP.tt('Nota sem título'),
        sub: SP.snippetFor(str(n.text), tokens), hlSub: true,
        kind: SP.tt('Nota'),
      })),
      todos: matchList(d.todos, (t) => str(t.text), tokens).map((t) => ({
        type: 'todo', key: 'todo:' + str(t.text) + str(t.date), todo: t, icon: 'todo',
        title: str(t.text),
        sub: SP.tt(t.done ? 'Concluída' : 'Pendente') + ' · ' + [str(t.date), str(t.time)].filter(Boolean).join(' '),
        kind: SP.tt('Tarefa'),
      })),
    };
  };

  // ---- files ----

  const ARCHIVES = ['zip', 'cab', 'rar', '7z', 'iso', 'msix', 'appx'];
  const IMAGES = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'ico', 'svg', 'avif', 'jfif', 'heic', 'tif', 'tiff'];
  const DOCS = ['pdf', 'doc', 'docx', 'xls', 'xlsx', 'ppt', 'pptx', 'txt', 'md', 'rtf', 'odt', 'csv'];
  R.CAT_LABEL = { folder: 'Pasta', image: 'Imagem', music: 'Música', video: 'Vídeo', doc: 'Documento', file: 'Arquivo' };
  R.CAT_ICON = { folder: 'folder', image: 'image', music: 'music', video: 'video', doc: 'doc', file: 'file' };

  const extOf = (name) => {
    const s = str(name);
    const dot = s.lastIndexOf('.');
    return dot > 0 ? s.slice(dot + 1).toLowerCase() : '';
  };
  R.fileCat = function (hit) {
    const kind = str(hit && hit.kind).toLowerCase();
    const ext = extOf(hit && hit.name);
    if (kind.includes('folder') && !ARCHIVES.includes(ext)) return 'folder';
    if (kind.includes('picture') || IMAGES.includes(ext)) return 'image';
    if (kind.includes('music')) return 'music';
    if (kind.includes('video')) return 'video';
    if (kind.includes('document') || kind.includes('email') || kind.includes('note') || DOCS.includes(ext)) return 'doc';
    return 'file';
  };
  R.scoreFile = function (hit, tokens, now) {
    let s;
    if (hit.content) {
      s = 60;
    } else {
      const name = SP.norm(hit.name);
      const dot = name.lastIndexOf('.');
      const base = dot > 0 ? name.slice(0, dot) : name;
      const first = tokens[0] || '';
      if (!tokens.every((t) => name.includes(t))) s = 100;
      else if (base === tokens.join(' ')) s = 300;
      else if (name.startsWith(first)) s = 260;
      else if (name.split(/[\s\-_.]+/).some((w) => w && w.startsWith(first))) s = 220;
      else s = 180;
    }
    const age = now - SP.timeOf(hit.modified);
    if (age < 7 * DAY) s += 40;
    else if (age < 60 * DAY) s += 20;
    else if (age < 365 * DAY) s += 6;
    if (str(hit.kind).toLowerCase().includes('folder')) s += 8;
    return s;
  };

  R.fileItems = function (hits, q, now) {
    const tokens = SP.tokensOf(q);
    const scored = (Array.isArray(hits) ? hits : [])
      .filter((h) => h && typeof h === 'object' && typeof h.path === 'string')
      .map((h) => ({ hit: h, cat: R.fileCat(h), score: R.scoreFile(h, tokens, now) }))
      .sort((a, b) => b.score - a.score);
    const item = ({ hit, cat, score }) => {
      // Only a path that is not UTF-8 comes with its URL: two such paths may
      // show alike, and only the URL names the file to act on.
      const url = typeof hit.url === 'string' && hit.url ? hit.url : '';
      let snip = '';
      if (hit.content && hit.snippet) {
        const n = SP.norm(hit.snippet);
        if (tokens.some((t) => n.includes(t))) snip = SP.snippetFor(hit.snippet, tokens);
      }
      return {
        type: 'file', key: 'file:' + (url || hit.path), path: hit.path, url, name: str(hit.name), hit, cat, score,
        icon: R.CAT_ICON[cat], title: str(hit.name), hlTitle: true,
        sub: snip || SP.shortPath(hit.path), hlSub: !!snip, snippet: snip,
        kind: SP.tt(snip ? 'No conteúdo' : R.CAT_LABEL[cat]),
      };
    };
    return {
      folders: scored.filter((s) => s.cat === 'folder').slice(0, 3).map(item),
      docs: scored.filter((s) => s.cat !== 'folder' && s.cat !== 'image').slice(0, 6).map(item),
      images: scored.filter((s) => s.cat === 'image').slice(0, 4).map(item),
    };
  };

  // The arguments of a command that acts on a file item: its path, and its
  // URL when the path is not UTF-8 (the native side then uses the URL).
  SP.fileArgs = function (item) { return item.url ? { path: item.path, url: item.url } : { path: item.path }; };

  // A query that never goes to the file index: too short, arithmetic only,
  // a command, or without words.
  R.filesSkipped = function (q, settings) {
    const t = String(q == null ? '' : q).trim();
    if (settings && settings.spotlight_files === false) return true;
    if (t.length < 2) return true;
    if (/^[\d\s.,+\-*/^()%x×÷]*$/.test(t)) return true;
    if (SP.isCommandQuery(q)) return true;
    return SP.tokensOf(q).length === 0;
  };
})();
