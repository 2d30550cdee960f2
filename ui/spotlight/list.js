// The field and the result list: building the sections from the sources,
// drawing the rows and the footer, the keyboard and the mouse, acting on an
// item, the chip and the timer alert.
(function () {
  'use strict';
  const SP = window.SP;
  const S = SP.S;
  const tt = SP.tt;
  const $ = SP.$;

  S.items = [];
  S.rows = [];
  S.sel = 0;
  S.navigated = false;
  S.big = false;
  S.seq = 0;
  S.alert = null;
  S.define = null;
  S.q = '';
  S.chip = '';
  S.showFilesError = false;
  S.showFilesIncomplete = false;
  S.timers = [];

  const field = () => $('q');
  const query = () => SP.cutQuery(field().value);
  const isCtrl = (e) => e.ctrlKey || e.metaKey;

  SP.webUrl = function (q) {
    const u = new URL('/search', SP.config.webSearch);
    u.searchParams.set('q', String(q).trim());
    return u.toString();
  };

  // ---- building ----

  // opts.only: the sources to ask again (the others' items for the same
  // query are kept); all of them without it.
  SP.build = function (opts) {
    const q = query();
    S.q = q;
    const before = S.items[S.sel];
    const keepKey = before ? before.key : null;
    const items = [];
    const rows = [];
    const add = (it) => { it.i = items.length; items.push(it); rows.push({ item: it }); };
    const section = (head, list) => {
      if (!list.length) return;
      rows.push({ head });
      list.forEach(add);
    };
    const trimmed = q.trim();
    if (!trimmed) {
      section('Sugestões', SP.suggestions());
    } else {
      const all = SP.sources.gather(q, opts && opts.only);
      const of = (pred) => all.filter(pred);
      const answers = of((t) => t.type === 'answer');
      const cmds = of((t) => t.type === 'cmd' || (t.type === 'note' && t.noAction));
      const defines = of((t) => t.type === 'define');
      const apps = of((t) => t.type === 'app');
      const folders = of((t) => t.type === 'file' && t.cat === 'folder');
      const images = of((t) => t.type === 'file' && t.cat === 'image');
      const docs = of((t) => t.type === 'file' && t.cat !== 'folder' && t.cat !== 'image');
      const clips = of((t) => t.type === 'clip');
      const notes = of((t) => t.type === 'note' && !t.noAction);
      const todos = of((t) => t.type === 'todo');

      answers.forEach(add);
      let best = null;
      if (!answers.length) {
        best = (apps[0] && apps[0].score >= 480 ? apps[0] : null)
          || [...cmds, ...defines].find((t) => t.type !== 'note')
          || (docs[0] && !(docs[0].hit && docs[0].hit.content) ? docs[0] : null)
          || folders[0] || null;
      }
      if (best) section('Melhor resultado', [best]);
      const rest = (list) => list.filter((t) => t !== best);
      section('Aplicativos', rest(apps));
      section('Ações', rest(cmds));
      section('Dicionário', rest(defines));
      section('Pastas', rest(folders));
      section('Arquivos e documentos', rest(docs));
      section('Imagens', rest(images));
      section('Área de transferência', rest(clips));
      section('Notas', rest(notes));
      section('Tarefas', rest(todos));
      if (S.settings.spotlight_web !== false && trimmed.length >= 2 && !answers.length) {
        section('Web', [{
          type: 'web', key: 'web', icon: 'globe', query: trimmed,
          title: tt('Pesquisar na web por “{q}”', { q: trimmed }), sub: tt('Abre no navegador padrão'),
        }]);
      }
    }
    S.items = items;
    S.rows = rows;
    const kept = S.navigated && keepKey ? items.findIndex((t) => t.key === keepKey) : -1;
    S.sel = kept >= 0 ? kept : 0;
    S.showFilesError = !S.files.length && !!S.filesError && trimmed.length >= 2 && S.settings.spotlight_files !== false;
    S.showFilesIncomplete = !!S.filesIncomplete && trimmed.length >= 2 && S.settings.spotlight_files !== false;
  };

  // ---- drawing ----

  function iconBox(item) {
    const box = SP.el('div', 'ic');
    if (item.type === 'app') {
      const png = S.icons[item.id];
      if (typeof png === 'string') {
        const img = document.createElement('img');
        img.alt = '';
        img.src = 'data:image/png;base64,' + png;
        box.appendChild(img);
        return box;
      }
      if (!(item.id in S.icons)) SP.wantIcon(item.id);
    }
    box.appendChild(SP.glyph(item.icon));
    return box;
  }

  // What a row is made of: its icon and which lines it has. Rows of the same
  // shape can take each other's element; only their texts are filled again.
  function iconState(item) {
    if (item.type === 'app' && typeof S.icons[item.id] === 'string') return 'png:' + item.id;
    return 'glyph:' + item.icon;
  }
  function shapeOf(item) {
    if (item.type === 'answer') {
      return JSON.stringify(['answer', iconState(item), !!item.pending, !!item.small, !!item.sub]);
    }
    const sub = item.type === 'define' ? !!defineSub(item) : !!item.sub;
    return JSON.stringify([item.type, iconState(item), sub, !!(item.kind && !item.noAction)]);
  }

  function rowOf(item) {
    const row = SP.el('div', 'row');
    row.setAttribute('role', 'option');
    row.setAttribute('aria-selected', 'false');
    row.appendChild(iconBox(item));
    const tx = SP.el('div', 'tx');
    row.appendChild(tx);
    if (item.type === 'answer') {
      row.classList.add('answer');
      if (item.pending) row.classList.add('pending');
      if (item.small) row.classList.add('small');
      tx.appendChild(SP.el('div', 'big'));
      if (item.sub) tx.appendChild(SP.el('div', 's'));
      if (!item.pending) row.appendChild(SP.el('div', 'act'));
      return row;
    }
    tx.appendChild(SP.el('div', 't'));
    if (item.type === 'define' ? defineSub(item) : item.sub) tx.appendChild(SP.el('div', 's'));
    if (item.kind && !item.noAction) row.appendChild(SP.el('div', 'kd'));
    return row;
  }

  // The texts last put in each part of a row, so an unchanged part is left alone.
  const filled = new WeakMap();
  function fill(el, sig, put) {
    if (filled.get(el) === sig) return;
    filled.set(el, sig);
    put(el);
  }
  const text = (v) => (v == null ? '' : String(v));
  function fillRow(row, item, tokens, tokensSig) {
    // rowOf's layout: the icon, the texts (title, then the line under it), then the action or kind.
    const tx = row.children[1];
    const part = (cls) => (cls === 'act' || cls === 'kd' ? row.children[2] : cls === 's' ? tx.children[1] : tx.firstElementChild);
    if (item.type === 'answer') {
      fill(part('big'), text(item.title), (el) => { el.textContent = item.title; });
      if (item.sub) fill(part('s'), text(item.sub), (el) => { el.textContent = item.sub; });
      if (!item.pending) {
        const act = item.copied ? tt('Copiado ✓') : tt('↵ Copiar');
        fill(part('act'), act, (el) => { el.textContent = act; });
      }
      return;
    }
    const title = text(item.title);
    fill(part('t'), JSON.stringify([title, item.hlTitle ? tokensSig : null]), (el) => {
      if (item.hlTitle) SP.fillHl(el, item.title, tokens); else el.textContent = title;
    });
    if (item.type === 'define') {
      const sub = defineSub(item);
      if (sub) fill(part('s'), JSON.stringify([sub, null]), (el) => { el.textContent = sub; });
    } else if (item.sub) {
      const sub = String(item.sub);
      fill(part('s'), JSON.stringify([sub, item.hlSub ? tokensSig : null]), (el) => {
        if (item.hlSub) SP.fillHl(el, item.sub, tokens); else el.textContent = sub;
      });
    }
    if (item.kind && !item.noAction) fill(part('kd'), text(item.kind), (el) => { el.textContent = item.kind; });
  }

  // The dictionary row's line: the lookup's state for its word.
  function defineSub(item) {
    const d = S.define && S.define.word === item.word ? S.define : null;
    if (!d) return item.sub || '';
    if (d.state === 'loading') return tt('Buscando definição…');
    if (d.state === 'ok') {
      const e = Array.isArray(d.entries) && d.entries[0];
      return e && Array.isArray(e.defs) && e.defs[0] ? String(e.defs[0]) : '';
    }
    if (d.state === 'error') return tt('Sem conexão com o dicionário');
    if (d.state === 'none') return tt('Nenhuma definição encontrada');
    return item.sub || '';
  }

  // Row elements of the last render by shape, and by the key of the item
  // each drew. A keystroke takes the element its item had (or any free one of
  // the same shape) and fills again only the texts that changed.
  let drawn = { byShape: new Map(), byKey: new Map(), heads: new Map() };
  SP.forgetRows = function () { drawn = { byShape: new Map(), byKey: new Map(), heads: new Map() }; };
  const shapes = new WeakMap();

  // The line under the results while the file index cannot be written: the
  // file hits may lack files, and why. Kept between renders.
  let incomplete = null;
  function incompleteNote() {
    if (!incomplete) incomplete = SP.el('div', 'files-note');
    const text = tt('A lista de arquivos pode estar incompleta: {why}', { why: tt(S.filesIncomplete) });
    if (incomplete.textContent !== text) incomplete.textContent = text;
    return incomplete;
  }

  SP.render = function () {
    const list = $('list');
    const tokens = SP.tokensOf(S.q);
    const tokensSig = JSON.stringify(tokens);
    const next = { byShape: new Map(), byKey: new Map(), heads: new Map() };
    const taken = new Set();
    const free = (shape) => {
      const pool = drawn.byShape.get(shape);
      while (pool && pool.length) {
        const el = pool.pop();
        if (!taken.has(el)) return el;
      }
      return null;
    };
    const want = [];
    for (const r of S.rows) {
      if (r.head) {
        const label = tt(r.head);
        const pool = drawn.heads.get(label);
        const head = pool && pool.length ? pool.pop() : SP.el('div', 'head', label);
        if (next.heads.has(label)) next.heads.get(label).push(head); else next.heads.set(label, [head]);
        want.push(head);
        continue;
      }
      const item = r.item;
      const shape = shapeOf(item);
      let row = item.key != null ? drawn.byKey.get(item.key) : null;
      if (!row || taken.has(row) || shapes.get(row) !== shape) row = free(shape);
      if (!row) {
        row = rowOf(item);
        shapes.set(row, shape);
      }
      taken.add(row);
      fillRow(row, item, tokens, tokensSig);
      const i = String(item.i);
      if (row.dataset.i !== i) row.dataset.i = i;
      const sel = item.i === S.sel;
      if (row.classList.contains('sel') !== sel) {
        row.classList.toggle('sel', sel);
        row.setAttribute('aria-selected', sel ? 'true' : 'false');
      }
      // A row still drawing the glyph keeps asking for its icon.
      if (item.type === 'app' && !(item.id in S.icons)) SP.wantIcon(item.id);
      if (item.key != null) next.byKey.set(item.key, row);
      if (next.byShape.has(shape)) next.byShape.get(shape).push(row); else next.byShape.set(shape, [row]);
      want.push(row);
    }
    drawn = next;
    const blank = !S.q.trim();
    if (!blank && !S.items.length && !S.alert) {
      const note = SP.el('div', 'empty-note');
      if (S.showFilesError) {
        note.appendChild(SP.el('div', 'en-t', tt('Não foi possível consultar o índice de arquivos.')));
        note.appendChild(SP.el('div', 'en-s', S.filesError));
      } else {
        note.appendChild(SP.el('div', 'en-t', tt('Nada encontrado para “{q}”', { q: S.q.trim() })));
      }
      want.push(note);
    }
    if (!blank && !S.alert && S.showFilesIncomplete) want.push(incompleteNote());
    // Drop what is not wanted first, so the kept nodes are moved only when
    // their order changed.
    const keep = new Set(want);
    for (let n = list.firstChild; n;) {
      const after = n.nextSibling;
      if (!keep.has(n)) list.removeChild(n);
      n = after;
    }
    let at = list.firstChild;
    for (const node of want) {
      if (node === at) at = at.nextSibling;
      else list.insertBefore(node, at);
    }
    const nothing = !S.rows.length && (blank || S.alert);
    // Written only when changed: an unchanged write still costs a style pass.
    const body = $('body');
    const hide = !!(nothing || S.alert);
    if (body.hidden !== hide) body.hidden = hide;
    const chip = $('chip');
    if (chip.textContent !== S.chip) chip.textContent = S.chip;
    if (chip.hidden !== !S.chip) chip.hidden = !S.chip;
    if (typeof SP.renderPreview === 'function') SP.renderPreview();
    renderFoot();
    SP.fetchIcons();
    if (S.navigated) {
      const row = list.querySelector('.row.sel');
      if (row && typeof row.scrollIntoView === 'function') row.scrollIntoView({ block: 'nearest' });
    }
  };

  function keycap(text) { return SP.el('kbd', null, text); }
  function hint(key, label) {
    const h = SP.el('span', 'fk');
    h.appendChild(keycap(key));
    h.appendChild(SP.el('span', null, label));
    return h;
  }
  const ACTION = { app: 'Abrir', file: 'Abrir', clip: 'Copiar', note: 'Copiar', todo: 'Copiar', answer: 'Copiar resultado',
    web: 'Pesquisar', define: 'Abrir no dicionário' };

  // The footer's hints for the selected item, as [key, label] pairs; null hides it.
  function footHints() {
    const item = S.items[S.sel];
    if (S.alert || !item) return null;
    const out = [];
    let action = '';
    if (item.type === 'cmd') action = item.keep ? 'Cancelar' : 'Executar';
    else if (!item.noAction && !(item.type === 'answer' && item.pending)) action = ACTION[item.type] || '';
    if (action) out.push(['↵', tt(action)]);
    if (item.type === 'file') out.push(['Ctrl ↵', tt('Mostrar na pasta')]);
    if (item.type === 'clip' && item.clip && item.clip.type === 'link') out.push(['Ctrl ↵', tt('Abrir link')]);
    if (item.type === 'file') {
      if (S.navigated) out.push([tt('Espaço'), tt(S.big ? 'Reduzir' : 'Prévia grande')]);
      else out.push(['↑↓', tt('navegar · Espaço = prévia')]);
    }
    return out;
  }

  // Redrawn only when its hints change: most keystrokes keep the same ones.
  let footSig = null;
  function renderFoot() {
    const foot = $('foot');
    const hints = footHints();
    const sig = JSON.stringify([hints, hints && tt('Fechar')]);
    if (sig === footSig) return;
    footSig = sig;
    foot.textContent = '';
    if (!hints) { foot.hidden = true; return; }
    foot.hidden = false;
    const left = SP.el('div', 'fl');
    for (const [key, label] of hints) left.appendChild(hint(key, label));
    foot.appendChild(left);
    const right = SP.el('div', 'fr');
    right.appendChild(hint('Esc', tt('Fechar')));
    foot.appendChild(right);
  }

  // ---- chip ----

  let chipTimer = null;
  SP.setChip = function (text) {
    S.chip = String(text == null ? '' : text);
    clearTimeout(chipTimer);
    chipTimer = setTimeout(() => { S.chip = ''; SP.render(); }, 2600);
    SP.render();
  };
  SP.fail = function (err) { SP.setChip(SP.errorText(err)); };

  SP.close = function () { return SP.invoke('spotlight_close', {}).catch(() => {}); };

  // Builds and renders again when the query is still q (always without q).
  SP.rebuild = function (q) {
    if (q != null && q !== query()) return;
    SP.build();
    SP.render();
  };

  // ---- acting ----

  const then = (p, after) => Promise.resolve(p).then(after, (e) => SP.fail(e));
  const closeAfter = (p) => then(p, () => SP.close());

  SP.activate = function (item, alt) {
    if (!item || item.noAction) return;
    switch (item.type) {
      case 'app':
        SP.bumpUsage(item.id);
        return closeAfter(SP.invoke('launch_app', { id: item.id }));
      case 'file':
        return closeAfter(SP.invoke(alt ? 'reveal_path' : 'open_path', SP.fileArgs(item)));
      case 'answer':
        if (item.pending) return;
        return then(SP.invoke('copy_clip', { content: String(item.copy == null ? '' : item.copy) }), () => {
          item.copied = true;
          SP.render();
          setTimeout(() => SP.close(), 380);
        });
      case 'clip': {
        const text = String(item.clip && item.clip.text != null ? item.clip.text : '');
        if (alt && item.clip && item.clip.type === 'link') return closeAfter(SP.invoke('open_url', { url: text.trim() }));
        return closeAfter(SP.invoke('copy_clip', { content: text }));
      }
      case 'note': {
        const n = item.note || {};
        const body = String(n.text == null ? '' : n.text);
        return closeAfter(SP.invoke('copy_clip', { content: n.title ? n.title + '\n' + body : body }));
      }
      case 'todo':
        return closeAfter(SP.invoke('copy_clip', { content: String(item.todo && item.todo.text != null ? item.todo.text : '') }));
      case 'web':
        return closeAfter(SP.invoke('open_url', { url: SP.webUrl(item.query) }));
      case 'define': {
        const url = SP.dictionary && typeof SP.dictionary.pageUrl === 'function'
          ? SP.dictionary.pageUrl(item.word)
          : 'https://pt.wiktionary.org/wiki/' + encodeURIComponent(item.word);
        return closeAfter(SP.invoke('open_url', { url }));
      }
      case 'cmd':
        if (typeof item.run !== 'function') return;
        try {
          return then(item.run(), () => {});
        } catch (e) {
          SP.fail(e);
        }
        return;
      default:
    }
  };

  // ---- timers (the list the commands read) ----

  SP.fetchTimers = function () {
    return SP.invoke('spotlight_timer_list', {}).then((list) => {
      S.timers = (Array.isArray(list) ? list : []).filter((t) => t && typeof t === 'object')
        .sort((a, b) => (Number(a.due) || 0) - (Number(b.due) || 0));
    }, () => { S.timers = []; }).then(() => SP.rebuild());
  };
  const TIMER_LISTING = ['timer', 'timers', 'temporizador', 'temporizadores', 'alarme', 'alarmes', 'alarma', 'alarmas'];

  // ---- input ----

  function move(by) {
    if (!S.items.length) return;
    S.sel = (S.sel + by + S.items.length) % S.items.length;
    S.navigated = true;
    SP.render();
  }

  SP.onInput = function () {
    const q = query();
    S.navigated = false;
    S.seq += 1;
    SP.sources.notify('input', q);
    // Before building: a query that skips the file search drops the old hits now, not in a second build.
    SP.scheduleFiles(q, S.seq);
    SP.build();
    // The lookup lives while the query still defines the same word.
    if (S.define && !S.items.some((t) => t.type === 'define' && t.word === S.define.word)) S.define = null;
    SP.render();
    if (TIMER_LISTING.includes(SP.norm(q).trim())) SP.fetchTimers();
  };

  function dismissAlert() {
    S.alert = null;
    $('alertbox').hidden = true;
    SP.render();
    SP.close();
  }
  SP.dismissAlert = dismissAlert;

  function onKey(e) {
    if (S.alert) {
      if (e.key === 'Enter' || e.key === 'Escape' || e.key === ' ') dismissAlert();
      e.preventDefault();
      return;
    }
    const ctrl = isCtrl(e);
    const item = S.items[S.sel];
    if (e.key === 'ArrowDown' || (ctrl && (e.key === 'n' || e.key === 'N')) || (e.key === 'Tab' && !e.shiftKey && !ctrl)) {
      e.preventDefault(); move(1);
    } else if (e.key === 'ArrowUp' || (ctrl && (e.key === 'p' || e.key === 'P')) || (e.key === 'Tab' && e.shiftKey && !ctrl)) {
      e.preventDefault(); move(-1);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      SP.activate(item, ctrl);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      if (S.big) SP.toggleBig(false);
      else if (field().value) { field().value = ''; SP.onInput(); }
      else SP.close();
    } else if (e.key === ' ' && !ctrl && S.navigated && item && item.type === 'file') {
      e.preventDefault();
      SP.toggleBig();
    } else if (ctrl && (e.key === 'y' || e.key === 'Y')) {
      e.preventDefault();
      if (item && item.type === 'file') SP.toggleBig();
    } else if (ctrl && /^[1-9]$/.test(e.key)) {
      e.preventDefault();
      SP.activate(S.items[Number(e.key) - 1], false);
    }
  }

  function rowAt(target) {
    const row = target && target.closest ? target.closest('.row') : null;
    return row ? S.items[Number(row.dataset.i)] : null;
  }

  // ---- timer alert ----

  SP.showAlert = function (payload) {
    const label = payload && typeof payload === 'object' && payload.label ? String(payload.label) : '';
    field().value = '';
    S.q = '';
    S.items = [];
    S.rows = [];
    S.sel = 0;
    S.alert = { label };
    $('al-label').textContent = label || tt('Timer');
    const d = new Date();
    const hm = String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
    $('al-when').textContent = tt('Terminou agora') + ' · ' + hm;
    const box = $('alertbox');
    box.hidden = false;
    const bell = $('al-bell');
    bell.classList.remove('ring');
    void bell.offsetWidth;
    bell.classList.add('ring');
    field().blur();
    SP.render();
  };

  SP.initList = function () {
    const q = field();
    q.addEventListener('input', SP.onInput);
    // On the document: during an alert the field has no focus.
    document.addEventListener('keydown', onKey);
    const list = $('list');
    list.addEventListener('mousemove', (e) => {
      const item = rowAt(e.target);
      if (!item || (item.i === S.sel && S.navigated)) return;
      S.sel = item.i;
      S.navigated = true;
      SP.render();
    });
    list.addEventListener('click', (e) => {
      const item = rowAt(e.target);
      if (item) SP.activate(item, isCtrl(e));
    });
    document.addEventListener('contextmenu', (e) => e.preventDefault());
    document.addEventListener('mousedown', (e) => {
      if (S.alert) return;
      const panel = $('panel');
      if (panel && !panel.contains(e.target)) SP.close();
    });
    $('al-dismiss').addEventListener('click', dismissAlert);
  };
})();
