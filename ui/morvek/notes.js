// Notes: the strip of note cards under the panel and the panel that shows or
// edits one note. Bodies are HTML, always passed through MV.cleanNoteHtml.
// The program sends the notes with a head of each body and a reference
// (bodyRef); a body is asked for when its note is opened and let go when the
// panel closes. A note keeps its reference until its body is changed here,
// and is saved by reference until then, so the stored body is written back
// as it was.
(function () {
  'use strict';
  const MV = window.MV;
  const $ = MV.$;
  const ARM_MS = 2200;
  const COLORS = ['#ffffff', '#ff6b6b', '#ffb347', '#ffe066', '#63e6be', '#4dabf7', '#b197fc', '#f783ac'];
  const SIZES = { s: 140, m: 240, l: 380 };
  // A note being typed is kept this long after the last key, and at least
  // this often while typing goes on.
  const AUTOSAVE_QUIET_MS = 1000;
  const AUTOSAVE_MAX_MS = 3000;

  const st = { curNote: undefined, shown: '', savedRange: null, selImg: null, ageTimer: 0, opening: 0, titleAsked: new WeakSet(),
    autosaveTimer: 0, autosaveSince: 0 };
  const notes = () => MV.store.data.notes;
  const below = () => $('below');
  const view = () => below().getAttribute('data-view');

  // ---- stored list ----
  function loadNotes(raw) {
    const seen = new Set();
    const out = [];
    for (const e of raw) {
      if (!MV.store.isObj(e) || typeof e.id !== 'number' || !Number.isFinite(e.id)) continue;
      const held = typeof e.html !== 'string' && typeof e.bodyRef === 'string';
      if (typeof e.html !== 'string' && !held) continue;
      let id = e.id;
      if (seen.has(id)) id = MV.store.newId();
      seen.add(id);
      const num = (v) => (typeof v === 'number' && Number.isFinite(v) && v !== 0 ? v : e.id);
      const n = { id, title: typeof e.title === 'string' ? e.title : '', html: held ? null : MV.cleanNoteHtml(e.html), pinned: !!e.pinned,
        created: num(e.created), updated: num(e.updated) };
      if (held) {
        n.bodyRef = e.bodyRef;
        n.head = typeof e.head === 'string' ? e.head : '';
        n.cut = e.cut !== false;
      }
      out.push(n);
    }
    return out;
  }

  // The stored form of a note: by reference while its body is the one loaded.
  function saveNote(n) {
    const out = { id: n.id, title: n.title, pinned: n.pinned, created: n.created, updated: n.updated };
    if (n.bodyRef !== undefined) out.bodyRef = n.bodyRef; else out.html = n.html;
    return out;
  }

  // The note's body, asked for once while it is shown; rejects when the
  // program no longer knows it.
  function fetchBody(n) {
    if (typeof n.html === 'string') return Promise.resolve(n.html);
    if (!n.fetching) {
      n.fetching = MV.invoke('load_note', { ref: n.bodyRef }).then((body) => {
        n.fetching = null;
        if (typeof body !== 'string') throw new Error('not a note body');
        if (typeof n.html !== 'string') n.html = MV.cleanNoteHtml(body);
        return n.html;
      }, (e) => { n.fetching = null; throw e; });
    }
    return n.fetching;
  }

  // A body changed here is saved whole from then on.
  function setBody(n, html) {
    n.html = html;
    delete n.bodyRef;
    delete n.head;
  }

  // Lets go of the bodies that are still the loaded ones.
  function dropBodies() {
    for (const n of notes()) if (n.bodyRef !== undefined && !n.fetching) n.html = null;
  }

  // ---- texts ----
  function plainText(html) {
    return (new DOMParser().parseFromString(html, 'text/html').body.textContent || '').replace(/\u00a0/g, ' ');
  }
  // The body's text for a title: read from a head of the HTML that already
  // holds well past 60 characters of text (a body is up to hundreds of KB,
  // and every card asks on each drawing of the strip), kept per note while
  // its body is the same.
  const TITLE_CHARS = 60;
  const HEAD_BYTES = 4096;
  const bodyStarts = new WeakMap();
  function bodyStart(html) {
    for (let len = HEAD_BYTES; len < html.length; len *= 4) {
      // The last characters of a cut head may be half a tag or reference.
      const head = plainText(html.slice(0, len)).trim();
      if (head.length >= TITLE_CHARS + 64) return head.slice(0, TITLE_CHARS);
    }
    return plainText(html).trim().slice(0, TITLE_CHARS);
  }
  function noteTitle(n) {
    const t = (n.title || '').trim();
    if (t) return t;
    const source = typeof n.html === 'string' ? n.html : n.head;
    let known = bodyStarts.get(n);
    if (!known || known.source !== source) {
      known = { source, start: typeof n.html === 'string' ? bodyStart(n.html) : headStart(n) };
      bodyStarts.set(n, known);
    }
    return known.start || MV.tt('Sem título');
  }
  // A held-back body's title from its head; a head cut before enough text
  // (a picture first) has the body asked for once, for the title alone.
  function headStart(n) {
    const text = plainText(MV.cleanNoteHtml(n.head || '')).trim();
    if (n.cut && text.length < TITLE_CHARS + 64 && !st.titleAsked.has(n)) {
      st.titleAsked.add(n);
      MV.invoke('load_note', { ref: n.bodyRef }).then((body) => {
        if (typeof body !== 'string' || typeof n.html === 'string') return;
        bodyStarts.set(n, { source: n.head, start: bodyStart(MV.cleanNoteHtml(body)) });
        if (!view()) renderNotes();
      }, () => {});
    }
    return text.slice(0, TITLE_CHARS);
  }
  function noteAge(time) {
    const min = Math.max(0, Math.floor((Date.now() - time) / 60000));
    if (min < 1) return MV.tt('agora');
    if (min < 60) return min + ' min';
    if (min < 1440) return Math.floor(min / 60) + ' h';
    return Math.floor(min / 1440) + ' d';
  }

  // ---- strip ----
  function refreshNotesClass() {
    const mode = MV.ui.st.below.notes;
    const flip = MV.widgets ? MV.widgets.notesFlipped() : false;
    $('notes').className = 'notes mode-' + mode + (flip ? ' flip' : '');
  }

  // The text shows as the button's tooltip (the page draws it from data-tip:
  // title balloons are suppressed on every page) and is read out for it.
  function setTip(el, text) {
    el.setAttribute('data-tip', text);
    el.setAttribute('aria-label', text);
  }

  function disarmDelete(button) {
    clearTimeout(button._disarm);
    button._disarm = 0;
    button.classList.remove('confirm');
    setTip(button, MV.tt('Excluir nota'));
  }

  function armDelete(button, action) {
    if (button.classList.contains('confirm')) {
      disarmDelete(button);
      action();
      return;
    }
    button.classList.add('confirm');
    setTip(button, MV.tt('Clique de novo para excluir'));
    button._disarm = setTimeout(() => disarmDelete(button), ARM_MS);
  }

  function renderNotes() {
    const list = $('notes-list');
    list.textContent = '';
    const all = notes().slice().sort((a, b) => (b.pinned - a.pinned) || (b.updated - a.updated));
    if (!all.length) {
      list.appendChild(MV.el('div', 'notes-empty', MV.tt('Nenhuma nota ainda. Toque em + para criar.')));
      return;
    }
    all.forEach((n, i) => {
      const card = MV.el('div', 'note-card' + (n.pinned ? ' pinned' : ''));
      card.tabIndex = 0;
      card.dataset.id = String(n.id);
      card.style.animationDelay = Math.min(i, 8) * 25 + 'ms';
      card.appendChild(MV.el('div', 'nt', noteTitle(n)));
      const age = MV.el('div', 'na');
      age.appendChild(MV.icon(n.pinned ? 'pin' : 'clock'));
      age.appendChild(MV.el('span', '', noteAge(n.updated)));
      card.appendChild(age);
      const btns = MV.el('div', 'nbtns');
      const pin = MV.el('button', 'pin');
      setTip(pin, MV.tt(n.pinned ? 'Desafixar' : 'Fixar'));
      pin.appendChild(MV.icon(n.pinned ? 'pin-off' : 'pin'));
      pin.addEventListener('click', (e) => { e.stopPropagation(); togglePin(n.id); });
      const del = MV.el('button', 'del');
      setTip(del, MV.tt('Excluir nota'));
      del.appendChild(MV.icon('trash-2'));
      del.addEventListener('click', (e) => { e.stopPropagation(); armDelete(del, () => deleteNote(n.id)); });
      btns.appendChild(pin);
      btns.appendChild(del);
      card.appendChild(btns);
      card.addEventListener('click', () => openNote(n.id, 'view'));
      card.addEventListener('keydown', (e) => { if (e.key === 'Enter') openNote(n.id, 'view'); });
      list.appendChild(card);
    });
    MV.refreshIcons(list);
  }

  function togglePin(id) {
    const n = notes().find((x) => x.id === id);
    if (!n) return;
    n.pinned = !n.pinned;
    MV.store.queueSave();
    renderNotes();
    if (view() === 'view' && st.curNote === id) showView(n);
  }

  function deleteNote(id) {
    const list = notes();
    const i = list.findIndex((x) => x.id === id);
    if (i < 0) return;
    list.splice(i, 1);
    MV.store.queueSave();
    if (view() && st.curNote === id) closeNotePanel(false);
    renderNotes();
    MV.ui.showToast('Nota excluída');
  }

  // ---- panel ----
  function setView(mode) {
    // The panel's delete button serves every note: a click armed for one
    // view or note must never confirm the delete of another.
    const shown = mode ? mode + ':' + st.curNote : '';
    if (shown !== st.shown) disarmDelete($('npv-del'));
    st.shown = shown;
    if (mode) below().setAttribute('data-view', mode); else below().removeAttribute('data-view');
    MV.ui.scheduleHotUpdates();
  }

  function openNote(id, mode) {
    keepTyped();
    const n = notes().find((x) => x.id === id);
    if (!n) return Promise.resolve();
    // Only the last note asked for opens, once its body is here.
    const ask = ++st.opening;
    return fetchBody(n).then(() => {
      if (ask !== st.opening || !notes().includes(n)) {
        // Passed over for another: a body still the loaded one is let go.
        if (n.bodyRef !== undefined && st.curNote !== n.id) n.html = null;
        return;
      }
      st.curNote = id;
      if (mode === 'edit') startEdit(n); else showView(n);
    }, () => { if (ask === st.opening) MV.ui.showToast('Não foi possível ler os dados salvos'); });
  }

  function showView(n) {
    st.curNote = n.id;
    setView('view');
    $('npv-date').textContent = new Date(n.updated).toLocaleDateString(MV.locale(), { day: 'numeric', month: 'short' });
    $('npv-title').textContent = noteTitle(n);
    const body = $('npv-body');
    body.innerHTML = MV.cleanNoteHtml(n.html);
    body.scrollTop = 0;
    const pin = $('npv-pin');
    pin.classList.toggle('on', n.pinned);
    setTip(pin, MV.tt(n.pinned ? 'Desafixar nota' : 'Fixar nota'));
  }

  function startEdit(n) {
    st.curNote = n ? n.id : null;
    setView('edit');
    hidePopups();
    const title = $('npe-title');
    const body = $('npe-body');
    title.value = n ? n.title : '';
    body.innerHTML = n ? MV.cleanNoteHtml(n.html) : '';
    if (body.innerHTML === '<br>') body.innerHTML = '';
    try { document.execCommand('styleWithCSS', false, true); } catch (e) { /* plain markup then */ }
    st.savedRange = null;
    if (n) {
      body.focus({ preventScroll: true });
      const r = document.createRange();
      r.selectNodeContents(body);
      r.collapse(false);
      const sel = window.getSelection();
      sel.removeAllRanges();
      sel.addRange(r);
    } else {
      title.focus({ preventScroll: true });
    }
  }

  function isEmptyBody(html) {
    const d = new DOMParser().parseFromString(html, 'text/html').body;
    if (d.querySelector('img, table, input')) return false;
    return (d.textContent || '').replace(/\u00a0/g, '').trim() === '';
  }

  function saveEditor() {
    stopAutosave();
    const title = $('npe-title').value.trim().slice(0, 120);
    const html = MV.cleanNoteHtml($('npe-body').innerHTML);
    const now = Date.now();
    if (st.curNote === null) {
      if (!title && isEmptyBody(html)) return null;
      const n = { id: MV.store.newId(), title, html, pinned: false, created: now, updated: now };
      notes().push(n);
      st.curNote = n.id;
      MV.store.queueSave();
      renderNotes();
      return n;
    }
    const n = notes().find((x) => x.id === st.curNote);
    if (!n) return null;
    if (n.title !== title || n.html !== html) {
      n.title = title;
      if (n.html !== html) setBody(n, html);
      n.updated = now;
      MV.store.queueSave();
    }
    renderNotes();
    return n;
  }

  // The open editor's text goes to the notes list, and so to data.json,
  // while the editor stays open.
  function stopAutosave() {
    clearTimeout(st.autosaveTimer);
    st.autosaveTimer = 0;
    st.autosaveSince = 0;
  }
  // What was typed since the last autosave, before the editor shows another note.
  function keepTyped() {
    if (st.autosaveTimer && view() === 'edit') saveEditor();
  }
  function autosaveSoon() {
    const now = Date.now();
    if (!st.autosaveSince) st.autosaveSince = now;
    clearTimeout(st.autosaveTimer);
    const wait = Math.max(0, Math.min(AUTOSAVE_QUIET_MS, st.autosaveSince + AUTOSAVE_MAX_MS - now));
    st.autosaveTimer = setTimeout(() => {
      stopAutosave();
      if (view() === 'edit') saveEditor();
    }, wait);
  }

  function finishEdit() {
    const n = saveEditor();
    if (n) showView(n); else closeNotePanel(false);
  }

  function closeNotePanel(autosave) {
    if (!view()) return;
    if (!autosave) stopAutosave();
    if (autosave && view() === 'edit') saveEditor();
    st.curNote = undefined;
    st.opening++;
    selectImage(null);
    hidePopups();
    setView(null);
    dropBodies();
    renderNotes();
  }

  // ---- editing tools ----
  function rememberSelection() {
    const sel = window.getSelection();
    if (!sel.rangeCount) return;
    const r = sel.getRangeAt(0);
    if ($('npe-body').contains(r.commonAncestorContainer)) st.savedRange = r.cloneRange();
    updateToolState();
  }
  function restoreSelection() {
    const body = $('npe-body');
    body.focus({ preventScroll: true });
    if (!st.savedRange) return;
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(st.savedRange);
  }
  function exec(cmd, value) {
    restoreSelection();
    try { document.execCommand(cmd, false, value === undefined ? null : value); } catch (e) { /* not supported here */ }
    rememberSelection();
  }
  function updateToolState() {
    for (const b of document.querySelectorAll('#np-toolbar [data-cmd]')) {
      let on = false;
      try { on = document.queryCommandState(b.dataset.cmd); } catch (e) { on = false; }
      b.classList.toggle('on', on);
    }
  }
  function hidePopups() {
    $('np-colors').hidden = true;
    $('np-linkbar').classList.remove('show');
    $('img-tools').hidden = true;
  }

  function applySize(px) {
    restoreSelection();
    try {
      document.execCommand('styleWithCSS', false, false);
      document.execCommand('fontSize', false, '7');
    } finally {
      document.execCommand('styleWithCSS', false, true);
    }
    for (const f of $('npe-body').querySelectorAll('font[size="7"]')) {
      const span = document.createElement('span');
      span.style.fontSize = px + 'px';
      while (f.firstChild) span.appendChild(f.firstChild);
      f.replaceWith(span);
    }
    rememberSelection();
  }

  function applyLink() {
    const field = $('npe-url');
    let url = field.value.trim();
    if (!url) { $('np-linkbar').classList.remove('show'); return; }
    if (!/^https?:\/\//i.test(url)) url = 'https://' + url;
    let parsed;
    try { parsed = new URL(url); } catch (e) { parsed = null; }
    if (!parsed || !parsed.hostname) { MV.ui.showToast('Link inválido'); return; }
    restoreSelection();
    const sel = window.getSelection();
    if (!sel.rangeCount || sel.getRangeAt(0).collapsed) {
      const a = document.createElement('a');
      a.href = parsed.href;
      a.textContent = parsed.href;
      insertNode(a);
    } else {
      document.execCommand('createLink', false, parsed.href);
    }
    field.value = '';
    $('np-linkbar').classList.remove('show');
    rememberSelection();
  }

  function insertNode(node) {
    const sel = window.getSelection();
    if (!sel.rangeCount) { $('npe-body').appendChild(node); return; }
    const r = sel.getRangeAt(0);
    r.deleteContents();
    r.insertNode(node);
    r.setStartAfter(node);
    r.collapse(true);
    sel.removeAllRanges();
    sel.addRange(r);
  }

  function toggleHighlight() {
    restoreSelection();
    const sel = window.getSelection();
    let el = sel.rangeCount ? sel.getRangeAt(0).startContainer : null;
    if (el && el.nodeType === 3) el = el.parentElement;
    let marked = false;
    for (let e = el; e && e !== $('npe-body'); e = e.parentElement) {
      const bg = e.style && e.style.backgroundColor;
      if (bg && bg !== 'transparent' && bg !== 'rgba(0, 0, 0, 0)') { marked = true; break; }
    }
    exec('hiliteColor', marked ? 'transparent' : '#8a7410');
  }

  function insertImageBlob(blob) {
    return new Promise((resolve) => {
      const url = URL.createObjectURL(blob);
      const img = new Image();
      img.onload = () => {
        URL.revokeObjectURL(url);
        let w = img.naturalWidth;
        let h = img.naturalHeight;
        if (w > 900) { h = Math.max(1, Math.round((h * 900) / w)); w = 900; }
        const canvas = document.createElement('canvas');
        canvas.width = w;
        canvas.height = h;
        canvas.getContext('2d').drawImage(img, 0, 0, w, h);
        const png = blob.type === 'image/png' && w * h < 250000;
        const data = png ? canvas.toDataURL('image/png') : canvas.toDataURL('image/jpeg', 0.86);
        const el = document.createElement('img');
        el.src = data;
        el.alt = '';
        el.style.cssText = 'width: ' + Math.min(240, w) + 'px; float: right; margin: 0 0 8px 12px';
        restoreSelection();
        insertNode(el);
        rememberSelection();
        resolve(true);
      };
      img.onerror = () => {
        URL.revokeObjectURL(url);
        MV.ui.showToast('Imagem não suportada');
        resolve(false);
      };
      img.src = url;
    });
  }

  async function imageFromClipboard() {
    let items;
    try { items = await navigator.clipboard.read(); } catch (e) { MV.ui.showToast('Copie uma imagem e cole com Ctrl+V'); return; }
    for (const item of items) {
      const type = item.types.find((t) => t.startsWith('image/'));
      if (type) { await insertImageBlob(await item.getType(type)); return; }
    }
    MV.ui.showToast('Nenhuma imagem copiada');
  }

  function selectImage(img) {
    if (st.selImg) st.selImg.classList.remove('sel');
    st.selImg = img;
    const tools = $('img-tools');
    if (!img) { tools.hidden = true; return; }
    img.classList.add('sel');
    const panel = $('note-panel').getBoundingClientRect();
    const r = img.getBoundingClientRect();
    tools.hidden = false;
    tools.style.left = Math.max(8, Math.min(r.left - panel.left, panel.width - 220)) + 'px';
    tools.style.top = Math.max(56, r.top - panel.top - 36) + 'px';
  }
  function imageTool(kind) {
    const img = st.selImg;
    if (!img) return;
    const s = img.style;
    if (kind === 'left') { s.float = 'left'; s.display = ''; s.margin = '0 12px 8px 0'; }
    else if (kind === 'block') { s.float = 'none'; s.display = 'block'; s.margin = '8px 0'; }
    else if (kind === 'right') { s.float = 'right'; s.display = ''; s.margin = '0 0 8px 12px'; }
    else if (SIZES[kind]) s.width = SIZES[kind] + 'px';
    else if (kind === 'remove') { img.remove(); selectImage(null); return; }
    selectImage(img);
  }

  function buildColors() {
    const box = $('np-colors');
    for (const c of COLORS) {
      const b = MV.el('button');
      b.style.background = c;
      b.setAttribute('aria-label', c);
      b.addEventListener('mousedown', (e) => e.preventDefault());
      b.addEventListener('click', () => {
        exec('foreColor', c);
        $('npe-color').style.setProperty('--sw', c);
        box.hidden = true;
      });
      box.appendChild(b);
    }
  }

  function wire() {
    MV.store.define('notes', loadNotes, (list) => list.map(saveNote));
    buildColors();
    $('notes-add').addEventListener('click', () => { keepTyped(); st.opening++; startEdit(null); });
    $('npv-back').addEventListener('click', () => closeNotePanel(false));
    setTip($('npv-del'), MV.tt('Excluir nota'));
    $('npv-pin').addEventListener('click', () => togglePin(st.curNote));
    $('npv-del').addEventListener('click', () => armDelete($('npv-del'), () => deleteNote(st.curNote)));
    $('npv-edit').addEventListener('click', () => openNote(st.curNote, 'edit'));
    $('npv-body').addEventListener('click', (e) => {
      const a = e.target.closest('a');
      if (a) {
        e.preventDefault();
        MV.invoke('open_url', { url: a.getAttribute('href') || '' }).catch(() => MV.ui.showToast('Link inválido'));
      }
    });
    $('npv-body').addEventListener('change', (e) => {
      const box = e.target;
      if (!box.matches('input[type="checkbox"]')) return;
      if (box.checked) box.setAttribute('checked', ''); else box.removeAttribute('checked');
      const n = notes().find((x) => x.id === st.curNote);
      if (!n) return;
      setBody(n, MV.cleanNoteHtml($('npv-body').innerHTML));
      MV.store.queueSave();
    });
    // Toolbar buttons never take the focus from the body.
    for (const b of document.querySelectorAll('.np-edit .np-btn, .np-edit .wbtn')) b.addEventListener('mousedown', (e) => e.preventDefault());
    for (const b of document.querySelectorAll('#np-toolbar [data-cmd]')) b.addEventListener('click', () => exec(b.dataset.cmd));
    $('npe-back').addEventListener('click', finishEdit);
    $('npe-save').addEventListener('click', finishEdit);
    $('npe-font').addEventListener('change', (e) => exec('fontName', e.target.value));
    $('npe-size').addEventListener('change', (e) => applySize(Number(e.target.value)));
    $('npe-color').addEventListener('click', () => {
      const box = $('np-colors');
      if (!box.hidden) { box.hidden = true; return; }
      const panel = $('note-panel').getBoundingClientRect();
      const r = $('npe-color').getBoundingClientRect();
      box.style.left = Math.max(8, r.left - panel.left) + 'px';
      box.style.top = r.bottom - panel.top + 6 + 'px';
      box.hidden = false;
    });
    $('npe-link').addEventListener('click', () => {
      const bar = $('np-linkbar');
      bar.classList.toggle('show');
      if (bar.classList.contains('show')) $('npe-url').focus({ preventScroll: true });
    });
    $('npe-url-ok').addEventListener('click', applyLink);
    $('npe-url').addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); applyLink(); } });
    $('npe-table').addEventListener('click', () => {
      const row = '<tr><td><br></td><td><br></td><td><br></td></tr>';
      exec('insertHTML', '<table><tbody>' + row + row + row + '</tbody></table><p><br></p>');
    });
    $('npe-check').addEventListener('click', () => exec('insertHTML', '<input type="checkbox">&nbsp;'));
    $('npe-mark').addEventListener('click', toggleHighlight);
    $('npe-clear').addEventListener('click', () => exec('removeFormat'));
    $('npe-image').addEventListener('click', imageFromClipboard);
    $('npe-title').addEventListener('keydown', (e) => {
      if (e.key === 'Enter') { e.preventDefault(); $('npe-body').focus({ preventScroll: true }); }
    });
    const body = $('npe-body');
    body.addEventListener('paste', (e) => {
      e.preventDefault();
      const dt = e.clipboardData;
      if (!dt) return;
      for (const item of dt.items || []) {
        if (item.kind === 'file' && item.type.startsWith('image/')) { insertImageBlob(item.getAsFile()); return; }
      }
      const text = dt.getData('text/plain');
      if (text) exec('insertText', text);
    });
    body.addEventListener('drop', (e) => e.preventDefault());
    body.addEventListener('click', (e) => selectImage(e.target.tagName === 'IMG' ? e.target : null));
    body.addEventListener('scroll', () => selectImage(null));
    body.addEventListener('input', () => {
      if (body.innerHTML === '<br>') body.innerHTML = '';
      autosaveSoon();
    });
    $('npe-title').addEventListener('input', autosaveSoon);
    MV.store.onBeforeQuit(() => { if (view() === 'edit') saveEditor(); });
    document.addEventListener('selectionchange', () => { if (view() === 'edit') rememberSelection(); });
    for (const b of document.querySelectorAll('#img-tools [data-img]')) b.addEventListener('click', () => imageTool(b.dataset.img));
    document.addEventListener('keydown', (e) => {
      if (view() === 'edit' && (e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 's') { e.preventDefault(); finishEdit(); }
    });
    MV.ui.onEscape(() => { if (!view()) return false; closeNotePanel(true); return true; });
    MV.ui.onCollapse(() => closeNotePanel(true));
    MV.ui.onBelow((b) => {
      if (b.notes === 'off') closeNotePanel(true);
      refreshNotesClass();
    });
    window.addEventListener('morvek-language', renderNotes);
  }

  function start() {
    refreshNotesClass();
    st.ageTimer = setInterval(() => { if (!view() && !MV.ui.isCollapsed()) renderNotes(); }, 60000);
  }

  MV.notes = {
    st, loadNotes, saveNote, fetchBody, renderNotes, noteAge, noteTitle, armDelete, togglePin, deleteNote, openNote, showView, startEdit, saveEditor,
    finishEdit, closeNotePanel, insertImageBlob, applyLink, refreshNotesClass, wire, start,
  };
})();
