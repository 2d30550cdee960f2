// The preview pane beside the list: what the selected app, file, clip, note,
// task or dictionary lookup is. Redrawn only when what it shows changes;
// native file previews are cached by path (the newest 40).
(function () {
  'use strict';
  const SP = window.SP;
  const S = SP.S;
  const tt = SP.tt;
  const $ = SP.$;
  const CACHE_MAX = 40;
  const HAS_PREVIEW = ['app', 'file', 'clip', 'note', 'todo', 'define'];

  S.previews = new Map();   // path (URL when not UTF-8) -> native preview, in insertion order
  S.previewFor = null;
  S.pvSig = null;

  function cachePut(key, value) {
    if (S.previews.has(key)) S.previews.delete(key);
    S.previews.set(key, value);
    while (S.previews.size > CACHE_MAX) S.previews.delete(S.previews.keys().next().value);
  }

  // Two paths that are not UTF-8 may show alike; their URLs tell them apart.
  const fileRef = (item) => item.url || item.path;
  const hasPreview = (item) => !!item && !item.noAction && HAS_PREVIEW.includes(item.type);

  function signature(item) {
    const parts = [item.key, S.big ? 'big' : ''];
    if (item.type === 'note' || (item.type === 'file' && (item.snippet || isText(item)))) parts.push(S.q);
    if (item.type === 'define') {
      const d = S.define && S.define.word === item.word ? S.define : null;
      parts.push(d ? d.state + ':' + (d.lang || '') : '-');
    }
    if (item.type === 'app') parts.push(typeof S.icons[item.id] === 'string' ? 'icon' : '');
    if (item.type === 'file') {
      const pv = S.previews.get(fileRef(item));
      parts.push(pv ? 'ready' : 'wait');
    }
    return JSON.stringify(parts);
  }
  const isText = (item) => { const pv = S.previews.get(fileRef(item)); return !!(pv && pv.kind === 'text'); };

  // ---- pieces ----

  function head(iconNode, title, line) {
    const h = SP.el('div', 'pv-head');
    const ic = SP.el('div', 'pv-ic');
    ic.appendChild(iconNode);
    h.appendChild(ic);
    const tx = SP.el('div', 'pv-htx');
    tx.appendChild(SP.el('div', 'pv-title', title));
    tx.appendChild(SP.el('div', 'pv-kind', line));
    h.appendChild(tx);
    return h;
  }
  function meta(rows) {
    const dl = SP.el('dl', 'meta');
    for (const [k, v] of rows) {
      if (v == null || v === '') continue;
      dl.appendChild(SP.el('dt', null, tt(k)));
      dl.appendChild(SP.el('dd', null, String(v)));
    }
    return dl;
  }
  const para = (cls, text) => SP.el('div', cls, text);

  // ---- by kind ----

  function appPane(pane, item) {
    const png = S.icons[item.id];
    let icon;
    if (typeof png === 'string') {
      icon = document.createElement('img');
      icon.alt = '';
      icon.src = 'data:image/png;base64,' + png;
    } else {
      icon = SP.glyph('app');
    }
    pane.appendChild(head(icon, item.name, tt('Aplicativo')));
    pane.appendChild(para('pv-text pv-hint', tt('Pressione ↵ para abrir.')));
  }

  function clipPane(pane, item) {
    const c = item.clip || {};
    const title = c.type === 'link' ? 'Link copiado' : c.type === 'color' ? 'Cor copiada' : 'Texto copiado';
    let line = SP.fmtDate(c.ts);
    if (c.fav) line += ' · ' + tt('favorito');
    pane.appendChild(head(SP.glyph('clip'), tt(title), line));
    const text = String(c.text == null ? '' : c.text);
    if (c.type === 'color') {
      const sw = SP.el('div', 'pv-swatch');
      // A color only: as background-color, an image or a second rule in
      // the text is refused by the style engine and nothing is fetched.
      sw.style.backgroundColor = text.trim();
      pane.appendChild(sw);
    }
    pane.appendChild(para('pv-text', text));
    let h = tt('↵ copia de novo');
    if (c.type === 'link') h += ' · ' + tt('Ctrl ↵ abre o link');
    pane.appendChild(para('pv-hint', h));
  }

  function notePane(pane, item) {
    const n = item.note || {};
    pane.appendChild(head(SP.glyph('note'), n.title ? String(n.title) : tt('Nota sem título'), tt('Nota do DevoduZor')));
    pane.appendChild(SP.fillHl(SP.el('div', 'pv-text'), String(n.text == null ? '' : n.text).slice(0, 1500), SP.tokensOf(S.q)));
  }

  function todoPane(pane, item) {
    const t = item.todo || {};
    pane.appendChild(head(SP.glyph('todo'), String(t.text == null ? '' : t.text), tt(t.done ? 'Tarefa concluída' : 'Tarefa pendente')));
    pane.appendChild(meta([['Data', t.date], ['Hora', t.time]]));
  }

  function definePane(pane, item) {
    pane.appendChild(head(SP.glyph('book'), item.word, tt('Dicionário')));
    const d = S.define && S.define.word === item.word ? S.define : null;
    if (!d) {
      if (SP.dictionary && typeof SP.dictionary.lookup === 'function') {
        // The lookup sets S.define itself and rebuilds when it ends.
        Promise.resolve().then(() => SP.dictionary.lookup(item.word)).catch(() => {});
      }
      pane.appendChild(para('pv-hint', tt('Buscando…')));
      return;
    }
    if (d.state === 'loading') { pane.appendChild(para('pv-hint', tt('Buscando…'))); return; }
    if (d.state === 'ok' && Array.isArray(d.entries) && d.entries.length) {
      const box = SP.el('div', 'pv-def');
      for (const e of d.entries) {
        if (!e || typeof e !== 'object') continue;
        const name = String(e.name == null ? '' : e.name) + (e.gram ? ' · ' + e.gram : '');
        box.appendChild(SP.el('div', 'pv-class', name));
        const ol = SP.el('ol');
        for (const def of Array.isArray(e.defs) ? e.defs : []) ol.appendChild(SP.el('li', null, String(def)));
        box.appendChild(ol);
      }
      pane.appendChild(box);
      pane.appendChild(para('pv-hint', tt('Fonte: Wikcionário · ↵ abre a página')));
      return;
    }
    pane.appendChild(para('pv-hint', tt(d.state === 'error' ? 'Sem conexão com o dicionário.' : 'Nenhuma definição encontrada.')));
  }

  function fileHead(item, pv) {
    let line = tt(SP.rank.CAT_LABEL[item.cat] || 'Arquivo');
    const size = pv && pv.size != null ? pv.size : item.hit && item.hit.size;
    if (item.cat !== 'folder' && size != null && size !== '' && Number(size) > 0) line += ' · ' + SP.fmtSize(size);
    return head(SP.glyph(item.icon), item.name, line);
  }
  function fileTail(pane, item, tokens) {
    if (item.snippet) pane.appendChild(SP.fillHl(SP.el('div', 'pv-snip'), item.snippet, tokens));
    const hit = item.hit || {};
    pane.appendChild(meta([['Modificado', SP.fmtDate(hit.modified)], ['Local', SP.shortPath(item.path)]]));
  }

  function filePane(pane, item) {
    const tokens = SP.tokensOf(S.q);
    const pv = S.previews.get(fileRef(item));
    if (!pv) {
      pane.appendChild(fileHead(item, null));
      pane.appendChild(para('pv-hint', tt('Carregando prévia…')));
      fileTail(pane, item, tokens);
      const key = fileRef(item);
      if (S.previewFor === key) return;
      S.previewFor = key;
      SP.invoke('spotlight_preview', SP.fileArgs(item)).then((answer) => {
        if (answer && typeof answer === 'object') cachePut(key, answer);
        return answer && typeof answer === 'object' ? answer : { kind: 'gone' };
      }, () => ({ kind: 'gone' })).then((answer) => {
        if (S.previewFor !== key) return;
        S.previewFor = null;
        const sel = S.items[S.sel];
        if (!sel || sel.type !== 'file' || fileRef(sel) !== key) return;
        S.pvSig = null;
        drawFile(item, answer);
      });
      return;
    }
    drawFile(item, pv, pane);
  }

  function drawFile(item, pv, into) {
    const pane = into || $('preview');
    if (!into) pane.textContent = '';
    const tokens = SP.tokensOf(S.q);
    pane.appendChild(fileHead(item, pv));
    if (pv.kind === 'image' && typeof pv.src === 'string' && /^data:image\//.test(pv.src)) {
      const img = document.createElement('img');
      img.className = 'pv-img';
      img.alt = '';
      img.src = pv.src;
      pane.appendChild(img);
    } else if (pv.kind === 'text') {
      pane.appendChild(SP.fillHl(SP.el('div', 'pv-text mono'), String(pv.text == null ? '' : pv.text).slice(0, 4000), tokens));
      if (pv.truncated) pane.appendChild(para('pv-more', '…'));
    } else if (pv.kind === 'folder') {
      const entries = Array.isArray(pv.entries) ? pv.entries : [];
      const shown = entries.slice(0, S.big ? 40 : 12);
      const ul = SP.el('ul', 'pv-list');
      for (const e of shown) {
        const li = SP.el('li');
        li.appendChild(SP.glyph(e && e.dir ? 'folder' : 'file'));
        li.appendChild(SP.el('span', null, String(e && e.name != null ? e.name : '')));
        ul.appendChild(li);
      }
      const total = Number(pv.total) || entries.length;
      if (total > shown.length) ul.appendChild(SP.el('li', 'more', tt('+ {n} itens', { n: total - shown.length })));
      pane.appendChild(ul);
    } else if (pv.kind === 'gone') {
      pane.appendChild(para('pv-hint', tt('Este item não está mais disponível.')));
    }
    fileTail(pane, item, tokens);
    if (!into) S.pvSig = signature(item);
  }

  let scrolled = false;
  let watching = false;
  SP.renderPreview = function () {
    const pane = $('preview');
    const panel = $('panel');
    const item = S.alert ? null : S.items[S.sel];
    if (!hasPreview(item)) {
      pane.hidden = true;
      pane.textContent = '';
      panel.classList.remove('has-preview');
      if (S.big) { S.big = false; panel.classList.remove('big'); }
      S.pvSig = null;
      return;
    }
    if (!watching) {
      watching = true;
      // The wheel and a press on the scroll bar come before the scroll event, which waits for the next frame.
      const moved = () => { scrolled = true; };
      pane.addEventListener('wheel', moved, { passive: true });
      pane.addEventListener('pointerdown', moved, { passive: true });
      pane.addEventListener('scroll', () => { if (pane.scrollTop > 0) scrolled = true; }, { passive: true });
    }
    pane.hidden = false;
    panel.classList.add('has-preview');
    panel.classList.toggle('big', S.big);
    const sig = signature(item);
    if (sig === S.pvSig) return;
    S.pvSig = sig;
    pane.textContent = '';
    // Writing scrollTop makes the engine lay out the list just changed, in
    // the middle of the keystroke: only a pane the user scrolled is reset.
    if (scrolled) { scrolled = false; pane.scrollTop = 0; }
    if (item.type !== 'file') S.previewFor = null;
    switch (item.type) {
      case 'app': appPane(pane, item); break;
      case 'clip': clipPane(pane, item); break;
      case 'note': notePane(pane, item); break;
      case 'todo': todoPane(pane, item); break;
      case 'define': definePane(pane, item); break;
      case 'file': filePane(pane, item); break;
      default:
    }
  };

  SP.toggleBig = function (force) {
    const item = S.items[S.sel];
    if (force !== false && !(item && item.type === 'file')) return;
    S.big = typeof force === 'boolean' ? force : !S.big;
    $('panel').classList.toggle('big', S.big);
    SP.render();
  };
})();
