// The Clipboard tab: every clip_copied capture becomes an item of the history
// (kept in the data store's `clips`), shown as a row of cards by day with
// filters and search; a card copies its item back or drags it out. Also the
// copy panel that shows over the collapsed morvek after each capture.
// Copied content reaches the page only as text: nothing from the clipboard is
// ever written as markup. The program sends a stored image clip with a
// reference (thumbRef) in place of its picture; the picture is asked for when
// the card is shown, copied or dragged, and kept only while the morvek is
// open. A clip keeps its reference until its picture changes here, and is
// saved by reference until then, so the stored picture is written back as it
// was.
(function () {
  'use strict';
  const MV = window.MV;
  const $ = MV.$;
  const store = MV.store;

  const CLIP_KINDS = {
    text: { label: 'Texto', icon: 'type' },
    link: { label: 'Link', icon: 'link-2' },
    image: { label: 'Imagem', icon: 'image' },
    color: { label: 'Cores', icon: 'palette' },
    file: { label: 'Arquivo', icon: 'file' },
  };
  const TYPES = Object.keys(CLIP_KINDS);
  const CLIP_MAX_IMAGES = 40;
  const THUMB_MAX_SIDE = 720;
  const JPEG_QUALITY = 0.78;
  const CLEAR_CONFIRM_MS = 2500;
  const REFRESH_MS = 60000;
  const DRAG_THRESHOLD_PX = 5;
  const DRAG_PREPARE_AHEAD = 16;
  const PANEL_MAX = 12;
  const PANEL_CARDS = 5;
  const PANEL_LEAVE_MS = 2000;

  const clipCfg = { capture: true, panel: true, secs: 5, limit: 200, dyn: true };
  const st = {
    currentClipFilter: 'all',
    clipSearchQuery: '',
    clipDragActive: false,
    dragExports: new Map(),
    dragPreparing: new Map(),
    pictures: new Map(),
    heldImages: new WeakMap(),
    clearTimer: 0,
    press: null,
    cpBatch: [],
    cpTimer: 0,
    cpOpen: false,
  };
  const colorCache = new Map();

  const clips = () => store.data.clips;
  const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

  // ---------------- loading ----------------

  function normalizeClip(e, i) {
    if (!isObj(e) || 'meta' in e) return null;
    let type = TYPES.includes(e.type) ? e.type : (typeof e.text === 'string' ? 'text' : null);
    if (!type) return null;
    const held = typeof e.thumb !== 'string' && typeof e.thumbRef === 'string';
    if (type === 'image' && typeof e.thumb !== 'string' && !held) return null;
    const item = {
      id: isNum(e.id) && e.id !== 0 ? e.id : store.newId(),
      type,
      text: typeof e.text === 'string' ? e.text : '',
    };
    if (held) item.thumbRef = e.thumbRef;
    else if ('thumb' in e) item.thumb = e.thumb;
    if ('w' in e) item.w = e.w;
    if ('h' in e) item.h = e.h;
    if (typeof e.src === 'string') item.src = e.src;
    if (Array.isArray(e.files)) item.files = e.files;
    item.fav = e.fav === true;
    item.ts = isNum(e.ts) && e.ts !== 0 ? e.ts : Date.now() - (i + 1) * 60000;
    store.seedId(item.id);
    return item;
  }

  // The stored form of a clip: by reference while its picture is the one loaded.
  function saveClip(item) {
    if (item.thumbRef === undefined) return item;
    const out = Object.assign({}, item);
    delete out.thumb;
    return out;
  }

  // A clip's picture: its own, or the stored one asked for by reference
  // (kept until the morvek closes). Rejects when the program no longer
  // knows it.
  function clipPicture(item) {
    if (typeof item.thumb === 'string') return Promise.resolve(item.thumb);
    if (typeof item.thumbRef !== 'string') return Promise.reject(new Error('no picture'));
    const ref = item.thumbRef;
    let p = st.pictures.get(ref);
    if (!p) {
      p = MV.invoke('load_clip_picture', { ref }).then((pic) => {
        if (typeof pic !== 'string') throw new Error('not a picture');
        return pic;
      });
      p.catch(() => { if (st.pictures.get(ref) === p) st.pictures.delete(ref); });
      st.pictures.set(ref, p);
    }
    return p;
  }

  // A picture made here replaces the stored one, which is then let go.
  function setPicture(item, thumb) {
    if (item.thumbRef !== undefined) st.pictures.delete(item.thumbRef);
    delete item.thumbRef;
    item.thumb = thumb;
  }

  function showPicture(img, pic) { if (typeof pic === 'string' && pic.startsWith('data:image/')) img.src = pic; }

  let watch = null;
  function pictureWatch() {
    if (!watch) {
      watch = new IntersectionObserver((entries) => {
        for (const e of entries) {
          // Entries are measured before they are handed over: one measured
          // in view just before the morvek closed stays observed, and the
          // card asks once it is in view of an open morvek again.
          if (!e.isIntersecting || !picturesWanted()) continue;
          const img = e.target;
          const item = st.heldImages.get(img);
          watch.unobserve(img);
          if (!item) continue;
          clipPicture(item).then((pic) => {
            if (!img.isConnected) return;
            // One that comes once the morvek has closed is not kept: the card asks again when next in view.
            if (picturesWanted()) showPicture(img, pic);
            else pictureWatch().observe(img);
          }, () => {});
        }
      });
    }
    return watch;
  }

  // Stored pictures are shown while the morvek or the copy panel is open.
  function picturesWanted() { return !MV.ui.isCollapsed() || panelOpen(); }

  // The morvek closed: the stored pictures asked for are let go, and the
  // cards that show one ask again when they are next in view.
  function dropPictures() {
    st.pictures.clear();
    for (const img of document.querySelectorAll('img.cc-thumb')) {
      if (!img.isConnected || !st.heldImages.has(img) || !img.hasAttribute('src')) continue;
      img.removeAttribute('src');
      pictureWatch().observe(img);
    }
  }

  function loadClips(raw) {
    const out = [];
    raw.forEach((e, i) => { const c = normalizeClip(e, i); if (c) out.push(c); });
    return out;
  }

  // ---------------- classifying ----------------

  function colorText(css) {
    if (colorCache.has(css)) return colorCache.get(css);
    let fg = '#fff';
    try {
      const c = document.createElement('canvas');
      c.width = 1; c.height = 1;
      const g = c.getContext('2d');
      g.fillStyle = css;
      g.fillRect(0, 0, 1, 1);
      const [r, gr, b] = g.getImageData(0, 0, 1, 1).data;
      fg = 0.299 * r + 0.587 * gr + 0.114 * b > 190 ? '#111' : '#fff';
    } catch (e) { /* keep white text */ }
    colorCache.set(css, fg);
    return fg;
  }

  function parseColor(text) {
    const t = String(text == null ? '' : text).trim();
    if (t.length < 1 || t.length > 40 || /[\r\n]/.test(t)) return null;
    let cand = null;
    if (/^#([0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(t)) cand = t;
    else if (/^[0-9a-f]{6}$/i.test(t) && /[a-f]/i.test(t) && /[0-9]/.test(t)) cand = '#' + t;
    else if (/^(rgb|rgba|hsl|hsla)\(.*\)$/i.test(t)) cand = t;
    if (!cand) return null;
    const ok = window.CSS && typeof CSS.supports === 'function' ? CSS.supports('color', cand) : false;
    if (!ok) return null;
    return { css: cand, fg: colorText(cand) };
  }

  function linkHost(text) {
    const t = String(text || '').trim();
    if (!t || /\s/.test(t) || !/^(https?:\/\/|www\.)/i.test(t)) return null;
    try {
      const host = new URL(/^www\./i.test(t) ? 'https://' + t : t).hostname;
      return host ? host.replace(/^www\./i, '') : null;
    } catch (e) { return null; }
  }

  function detectClipType(text) {
    const t = String(text || '').trim();
    if (parseColor(t)) return 'color';
    if (linkHost(t)) return 'link';
    return 'text';
  }

  // ---------------- captures ----------------

  function bytesOfBase64(b64) {
    const bin = atob(b64);
    const out = new Uint8ClampedArray(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }

  function base64OfBytes(bytes) {
    let bin = '';
    for (let i = 0; i < bytes.length; i += 32768) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
    return btoa(bin);
  }

  // Draws `source` (w × h) over black and encodes it as JPEG.
  function jpegOf(source, w, h) {
    const c = document.createElement('canvas');
    c.width = w; c.height = h;
    const g = c.getContext('2d');
    g.fillStyle = '#000';
    g.fillRect(0, 0, w, h);
    g.drawImage(source, 0, 0, w, h);
    const url = c.toDataURL('image/jpeg', JPEG_QUALITY);
    if (typeof url !== 'string' || !url.startsWith('data:image/jpeg')) throw new Error('no jpeg');
    return url;
  }

  function rgbaToJpeg(b64, w, h) {
    if (!(w > 0 && h > 0) || typeof b64 !== 'string') throw new Error('bad image');
    const px = bytesOfBase64(b64);
    if (px.length !== w * h * 4) throw new Error('bad image');
    const src = document.createElement('canvas');
    src.width = w; src.height = h;
    src.getContext('2d').putImageData(new ImageData(px, w, h), 0, 0);
    return jpegOf(src, w, h);
  }

  function loadImage(url) {
    return new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve(img);
      img.onerror = () => reject(new Error('image did not load'));
      img.src = url;
    });
  }

  function baseName(p) {
    const parts = String(p).split(/[\\/]/).filter((s) => s !== '');
    return parts.length ? parts[parts.length - 1] : String(p);
  }

  function filesItem(entries) {
    const text = entries.map((f) => f.path).join('\n');
    const found = clips().find((c) => c.type === 'file' && c.text === text);
    if (found) return { item: found, isNew: false };
    return {
      item: { id: store.newId(), type: 'file', text, files: entries.map((f) => ({ name: f.name, dir: f.dir === true })), fav: false, ts: 0 },
      isNew: true,
    };
  }

  // The image clip with this picture: one made here, or a stored one of the
  // same size whose picture is asked for.
  async function samePicture(thumb, w, h) {
    const own = clips().find((c) => c.type === 'image' && c.thumb === thumb);
    if (own) return own;
    for (const c of clips().filter((c) => c.type === 'image' && c.thumbRef !== undefined && c.w === w && c.h === h)) {
      try { if ((await clipPicture(c)) === thumb && clips().includes(c)) return c; } catch (e) { /* not known: not the same */ }
    }
    return null;
  }

  async function entryOf(p) {
    if (p.kind === 'image') {
      let thumb;
      try { thumb = rgbaToJpeg(p.rgba, p.w, p.h); } catch (e) { return null; }
      const found = await samePicture(thumb, p.ow, p.oh);
      if (found) return { item: found, isNew: false };
      return { item: { id: store.newId(), type: 'image', text: '', thumb, w: p.ow, h: p.oh, fav: false, ts: 0 }, isNew: true };
    }
    if (p.kind === 'image_file') {
      const path = typeof p.path === 'string' ? p.path : '';
      try {
        const img = await loadImage('data:' + p.mime + ';base64,' + p.b64);
        const nw = img.naturalWidth || 512;
        const nh = img.naturalHeight || 512;
        const f = Math.min(1, THUMB_MAX_SIDE / Math.max(nw, nh));
        const thumb = jpegOf(img, Math.max(1, Math.round(nw * f)), Math.max(1, Math.round(nh * f)));
        const found = clips().find((c) => c.type === 'image' && c.src === path);
        if (found) { setPicture(found, thumb); return { item: found, isNew: false }; }
        return { item: { id: store.newId(), type: 'image', text: path, src: path, thumb, w: nw, h: nh, fav: false, ts: 0 }, isNew: true };
      } catch (e) {
        return filesItem([{ path, name: typeof p.name === 'string' && p.name ? p.name : baseName(path), dir: false }]);
      }
    }
    if (p.kind === 'files') {
      if (!Array.isArray(p.files) || p.files.length === 0) return null;
      const entries = p.files.filter(isObj).map((f) => ({
        path: String(f.path == null ? '' : f.path), name: String(f.name == null ? '' : f.name), dir: f.dir === true,
      }));
      if (!entries.length) return null;
      return filesItem(entries);
    }
    const text = typeof p.text === 'string' ? p.text : '';
    if (!text.trim()) return null;
    const type = detectClipType(text);
    const found = clips().find((c) => c.type === type && c.text === text);
    if (found) return { item: found, isNew: false };
    return { item: { id: store.newId(), type, text, fav: false, ts: 0 }, isNew: true };
  }

  async function onClipCopied(p) {
    if (!clipCfg.capture || !isObj(p)) return;
    const got = await entryOf(p);
    if (!got) return;
    const { item, isNew } = got;
    item.ts = Date.now();
    if (isNew) clips().push(item);
    trimClips();
    store.queueSave();
    renderClips();
    showCopyPanel(item, isNew);
  }

  function trimClips() {
    const list = clips();
    const remove = new Set();
    const images = list.filter((c) => c.type === 'image' && !c.fav).sort((a, b) => a.ts - b.ts);
    while (images.length > CLIP_MAX_IMAGES) remove.add(images.shift());
    const favs = list.filter((c) => c.fav).length;
    const keep = Math.max(0, clipCfg.limit - favs);
    const rest = list.filter((c) => !c.fav && !remove.has(c)).sort((a, b) => a.ts - b.ts);
    while (rest.length > keep) remove.add(rest.shift());
    if (!remove.size) return;
    store.data.clips = list.filter((c) => !remove.has(c));
  }

  // ---------------- texts of a card ----------------

  function clipTitle(item) {
    if (item.type === 'image') return MV.tt('Imagem');
    if (item.type === 'file') {
      const files = Array.isArray(item.files) ? item.files : [];
      const lines = String(item.text).split('\n').filter((l) => l !== '');
      const count = Math.max(files.length, lines.length);
      const first = files.length && files[0] && files[0].name ? String(files[0].name) : baseName(lines[0] || '');
      return count > 1 ? first + ' + ' + (count - 1) : first;
    }
    if (item.type === 'link') return linkHost(item.text) || item.text.trim();
    if (item.type === 'color') return item.text.trim();
    return item.text.replace(/\s+/g, ' ').trim().slice(0, 240);
  }

  function clipAge(ts, now) {
    const minutes = Math.max(0, Math.floor(((now || Date.now()) - ts) / 60000));
    if (minutes < 1) return MV.tt('agora');
    if (minutes < 60) return minutes + ' min';
    const hours = Math.floor(minutes / 60);
    if (hours < 24) return hours + ' h';
    return Math.floor(hours / 24) + ' d';
  }

  function dayLabel(ts, now) {
    const d = new Date(ts);
    const today = new Date(now || Date.now());
    today.setHours(0, 0, 0, 0);
    const day = new Date(d); day.setHours(0, 0, 0, 0);
    const diff = Math.round((today - day) / 86400000);
    if (diff === 0) return MV.tt('Hoje');
    if (diff === 1) return MV.tt('Ontem');
    const dd = String(d.getDate()).padStart(2, '0');
    const mm = String(d.getMonth() + 1).padStart(2, '0');
    return MV.lang() === 'en' ? mm + '/' + dd : dd + '/' + mm;
  }

  function tooltipOf(item) {
    if (item.type === 'image') {
      const size = item.w > 0 && item.h > 0 ? ' ' + item.w + '×' + item.h : '';
      return MV.tt('Imagem') + size;
    }
    return String(item.text).slice(0, 400);
  }

  // ---------------- the tab ----------------

  function visibleClips() {
    const q = st.clipSearchQuery.toLowerCase();
    const f = st.currentClipFilter;
    return clips()
      .filter((c) => f === 'all' || (f === 'fav' ? c.fav : c.type === f))
      .filter((c) => !q || String(c.text).toLowerCase().includes(q) || (c.type === 'image' && 'imagem image'.includes(q)))
      .sort((a, b) => b.ts - a.ts);
  }

  function fillVisual(el, item, textLimit) {
    if (item.type === 'color') {
      const c = parseColor(item.text);
      if (c) {
        el.style.background = 'linear-gradient(135deg, ' + c.css + ', ' + c.css + ')';
        el.style.color = c.fg;
        el.classList.add('has-color');
      }
    }
    if (item.type === 'image' && (typeof item.thumb === 'string' || typeof item.thumbRef === 'string')) {
      const img = document.createElement('img');
      img.className = 'cc-thumb';
      img.alt = '';
      img.draggable = false;
      if (typeof item.thumb === 'string') showPicture(img, item.thumb);
      else {
        // Asked for once the card comes into view.
        st.heldImages.set(img, item);
        pictureWatch().observe(img);
      }
      el.appendChild(img);
    }
    const body = MV.el('div', 'cc-body');
    // the copied content itself, clamped to the card on purpose
    body.dataset.userText = '';
    if (item.type === 'file') body.appendChild(MV.icon(item.files && item.files[0] && item.files[0].dir ? 'folder' : 'file', 'cc-file-icon'));
    const title = item.type === 'text' && textLimit ? item.text.replace(/\s+/g, ' ').trim().slice(0, textLimit) : clipTitle(item);
    body.appendChild(MV.el('div', 'cc-text', title));
    if (item.type === 'link') body.appendChild(MV.el('div', 'cc-sub', item.text.trim()));
    el.appendChild(body);
  }

  function cardOf(item, index, now) {
    const card = MV.el('article', 'cc ' + item.type);
    card.tabIndex = 0;
    card.draggable = false;
    card.dataset.id = String(item.id);
    card.style.animationDelay = Math.min(index, 8) * 22 + 'ms';
    card.title = tooltipOf(item);
    card.setAttribute('aria-label', tooltipOf(item));
    fillVisual(card, item, 0);

    const kind = CLIP_KINDS[item.type];
    const bar = MV.el('div', 'cc-actions');
    const typeBtn = MV.el('button', 'cc-btn type');
    typeBtn.type = 'button';
    typeBtn.title = item.type === 'link' ? MV.tt('Abrir link') : MV.tt(kind.label);
    typeBtn.appendChild(MV.icon(kind.icon));
    typeBtn.dataset.act = 'type';
    const del = MV.el('button', 'cc-btn del');
    del.type = 'button';
    del.title = MV.tt('Excluir');
    del.appendChild(MV.icon('trash-2'));
    del.dataset.act = 'del';
    const fav = MV.el('button', 'cc-btn fav' + (item.fav ? ' on' : ''));
    fav.type = 'button';
    fav.title = MV.tt(item.fav ? 'Remover dos favoritos' : 'Favoritar');
    fav.appendChild(MV.icon('star'));
    fav.dataset.act = 'fav';
    bar.append(typeBtn, del, fav);
    card.appendChild(bar);
    card.appendChild(MV.el('span', 'cc-age', clipAge(item.ts, now)));
    return card;
  }

  function renderClips() {
    const root = $('cv-scroll');
    if (!root) return;
    const list = clips();
    const setCount = (id, n) => { const e = $(id); if (e) e.textContent = String(n); };
    setCount('cn-all', list.length);
    for (const t of TYPES) setCount('cn-' + t, list.filter((c) => c.type === t).length);
    setCount('cn-fav', list.filter((c) => c.fav).length);
    for (const b of document.querySelectorAll('#tab-clipboard [data-filter]')) {
      b.classList.toggle('active', b.dataset.filter === st.currentClipFilter);
    }

    const keepScroll = root.scrollLeft;
    root.textContent = '';
    const shown = visibleClips();
    if (!shown.length) {
      const empty = MV.el('div', 'cv-empty');
      empty.appendChild(MV.icon('clipboard'));
      const none = list.length === 0;
      empty.appendChild(MV.el('strong', '', MV.tt(none ? 'Nada copiado ainda' : 'Nada encontrado')));
      empty.appendChild(MV.el('span', '', MV.tt(none ? 'Copie algo (Ctrl+C) em qualquer app e ele aparece aqui.' : 'Tente outro filtro ou termo de busca.')));
      root.appendChild(empty);
      MV.refreshIcons(root);
      return;
    }
    const now = Date.now();
    let group = null;
    let lastLabel = null;
    shown.forEach((item, i) => {
      const label = dayLabel(item.ts, now);
      if (label !== lastLabel) {
        group = MV.el('section', 'cv-group');
        group.appendChild(MV.el('div', 'cv-day', label));
        group.appendChild(MV.el('div', 'cv-cards'));
        root.appendChild(group);
        lastLabel = label;
      }
      group.lastChild.appendChild(cardOf(item, i, now));
    });
    MV.refreshIcons(root);
    root.scrollLeft = keepScroll;
    for (const item of shown.slice(0, DRAG_PREPARE_AHEAD)) prepareExternalDrag(item);
  }

  function findItem(id) { return clips().find((c) => String(c.id) === String(id)); }

  // ---------------- copying back ----------------

  async function thumbPixels(picture) {
    const img = await loadImage(picture);
    const w = img.naturalWidth, h = img.naturalHeight;
    const c = document.createElement('canvas');
    c.width = w; c.height = h;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const data = g.getImageData(0, 0, w, h).data;
    return { width: w, height: h, rgba: base64OfBytes(new Uint8Array(data.buffer, data.byteOffset, data.byteLength)) };
  }

  // The base64 file bytes of a PNG or JPEG data URL, which the native side
  // decodes itself: far less to carry than the pixels. Null for anything else.
  function encodedPicture(url) {
    const m = /^data:image\/(?:jpeg|png);base64,/.exec(url);
    return m ? url.slice(m[0].length) : null;
  }

  async function copyItem(item) {
    const lines = (t) => String(t).split('\n').map((s) => s.trim()).filter((s) => s !== '');
    if (item.type === 'file') return MV.invoke('copy_files', { paths: lines(item.text) });
    if (item.type === 'image') {
      if (typeof item.src === 'string' && item.src) {
        try { return await MV.invoke('copy_files', { paths: [item.src] }); } catch (e) { /* the file is gone: copy the picture */ }
      }
      const picture = await clipPicture(item);
      const encoded = encodedPicture(picture);
      return MV.invoke('copy_image', encoded !== null ? { encoded } : await thumbPixels(picture));
    }
    return MV.invoke('copy_clip', { content: item.text });
  }

  async function copyBack(item) {
    try {
      await copyItem(item);
    } catch (e) {
      MV.ui.showToast('Não foi possível copiar');
      return;
    }
    item.ts = Date.now();
    store.queueSave();
    renderClips();
    const root = $('cv-scroll');
    if (root) root.scrollLeft = 0;
    MV.ui.showToast('Copiado!');
  }

  function openLink(item) {
    const t = item.text.trim();
    const url = /^www\./i.test(t) ? 'https://' + t : t;
    MV.invoke('open_url', { url }).catch(() => MV.ui.showToast('Link inválido'));
  }

  function onCardAction(item, act) {
    if (act === 'type') { if (item.type === 'link') openLink(item); return; }
    if (act === 'del') {
      store.data.clips = clips().filter((c) => c !== item);
      st.dragExports.delete(item.id);
      if (item.thumbRef !== undefined) st.pictures.delete(item.thumbRef);
      store.queueSave();
      renderClips();
      return;
    }
    if (act === 'fav') {
      item.fav = !item.fav;
      store.queueSave();
      renderClips();
    }
  }

  // ---------------- dragging out ----------------

  function dragPaths(item) {
    if (item.type === 'file') return String(item.text).split('\n').map((s) => s.trim()).filter((s) => s !== '');
    if (item.type === 'image' && typeof item.src === 'string' && item.src) return [item.src];
    const p = st.dragExports.get(item.id);
    return p ? [p] : [];
  }

  function prepareExternalDrag(item) {
    if (item.type === 'file' || (item.type === 'image' && item.src) || st.dragExports.has(item.id)) return Promise.resolve();
    if (st.dragPreparing.has(item.id)) return st.dragPreparing.get(item.id);
    const p = (item.type === 'image' ? clipPicture(item) : Promise.resolve(item.text))
      // A clip deleted meanwhile gets no copy: its copy lives only while it does.
      .then((content) => (clips().includes(item) ? MV.invoke('prepare_drag_file', { kind: item.type, id: item.id, content }) : null))
      .then((path) => { if (typeof path === 'string' && path) st.dragExports.set(item.id, path); }, () => {})
      .then(() => { st.dragPreparing.delete(item.id); });
    st.dragPreparing.set(item.id, p);
    return p;
  }

  function startDrag(card, item) {
    if (st.clipDragActive) return;
    const paths = dragPaths(item);
    // The copy to drag could not be made (a full or read-only disk): the
    // pull says so, and the next press makes it again.
    if (!paths.length) {
      MV.ui.showToast('Não foi possível arrastar este item');
      return;
    }
    st.clipDragActive = true;
    card.classList.add('dragging-source');
    document.body.classList.add('dragging');
    MV.invoke('start_native_drag', { paths })
      .catch(() => MV.ui.showToast('Não foi possível arrastar este item'))
      .then(() => {
        st.clipDragActive = false;
        card.classList.remove('dragging-source');
        document.body.classList.remove('dragging');
      });
  }

  function wireCards(root) {
    root.addEventListener('click', (e) => {
      const card = e.target.closest('.cc');
      if (!card) return;
      const item = findItem(card.dataset.id);
      if (!item) return;
      const btn = e.target.closest('.cc-btn');
      if (btn) { e.stopPropagation(); onCardAction(item, btn.dataset.act); return; }
      copyBack(item);
    });
    root.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      const card = e.target.closest('.cc');
      if (!card || e.target !== card) return;
      const item = findItem(card.dataset.id);
      if (item) { e.preventDefault(); copyBack(item); }
    });
    root.addEventListener('pointerdown', (e) => {
      if (e.button !== 0 || e.target.closest('.cc-btn')) return;
      const card = e.target.closest('.cc');
      if (!card) return;
      const item = findItem(card.dataset.id);
      if (!item) return;
      st.press = { x: e.clientX, y: e.clientY, card, item, waited: false };
      prepareExternalDrag(item);
    });
    root.addEventListener('pointermove', (e) => {
      const press = st.press;
      if (!press || !(e.buttons & 1)) return;
      if (Math.hypot(e.clientX - press.x, e.clientY - press.y) < DRAG_THRESHOLD_PX) return;
      if (dragPaths(press.item).length) { st.press = null; startDrag(press.card, press.item); return; }
      if (press.waited) return;
      press.waited = true;
      prepareExternalDrag(press.item).then(() => {
        if (st.press === press && !st.clipDragActive) { st.press = null; startDrag(press.card, press.item); }
      });
    });
    const forget = () => { st.press = null; };
    root.addEventListener('pointerup', forget);
    root.addEventListener('pointercancel', forget);
    root.addEventListener('wheel', (e) => {
      if (Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
      root.scrollLeft += e.deltaY;
      e.preventDefault();
    }, { passive: false });
  }

  // ---------------- tab controls ----------------

  function setFilter(f) {
    st.currentClipFilter = st.currentClipFilter === f ? 'all' : f;
    renderClips();
    const root = $('cv-scroll');
    if (root) root.scrollLeft = 0;
  }

  function onClear() {
    const btn = $('clip-clear');
    if (!btn.classList.contains('confirm')) {
      btn.classList.add('confirm');
      labelClear(btn, 'Clique de novo para limpar (favoritos ficam)');
      clearTimeout(st.clearTimer);
      st.clearTimer = setTimeout(resetClear, CLEAR_CONFIRM_MS);
      return;
    }
    resetClear();
    const before = clips().length;
    store.data.clips = clips().filter((c) => c.fav);
    const removed = before - clips().length;
    store.queueSave();
    renderClips();
    MV.ui.showToast(removed ? 'Histórico limpo (favoritos mantidos)' : 'Nada para limpar');
  }

  // Tooltips become labels once; the label follows the state here.
  function labelClear(btn, key) {
    btn.title = MV.tt(key);
    btn.setAttribute('aria-label', MV.tt(key));
  }

  function resetClear() {
    clearTimeout(st.clearTimer);
    st.clearTimer = 0;
    const btn = $('clip-clear');
    if (!btn) return;
    btn.classList.remove('confirm');
    labelClear(btn, 'Limpar histórico (mantém os favoritos)');
  }

  function applyClipSettings(s) {
    if (!isObj(s)) return;
    clipCfg.capture = s.clip_capture !== false;
    clipCfg.panel = s.clip_panel !== false;
    clipCfg.dyn = s.dynamic_morvek !== false;
    clipCfg.secs = isNum(s.clip_panel_secs) && s.clip_panel_secs > 0 ? s.clip_panel_secs : 5;
    clipCfg.limit = isNum(s.clip_limit) && s.clip_limit > 0 ? s.clip_limit : 200;
    if (!clipCfg.panel || !clipCfg.dyn) hideCopyPanel();
    trimClips();
  }

  function openClipboardTab() {
    if (!MV.layout || !MV.layout.tabEnabled.clipboard) return false;
    const nav = document.querySelector('.nav-btn[data-tab="clipboard"]');
    if (nav) nav.click(); else MV.layout.switchTab('clipboard');
    return true;
  }

  // ---------------- copy panel ----------------

  // Kept apart from the class: expanding the morvek strips the class itself.
  function panelOpen() { return st.cpOpen; }

  function armPanelTimer(ms) {
    clearTimeout(st.cpTimer);
    st.cpTimer = setTimeout(hideCopyPanel, ms);
  }

  function renderCopyPanel() {
    const n = st.cpBatch.length;
    $('cp-title').textContent = n === 1 ? MV.tt('{n} item copiado', { n }) : MV.tt('{n} itens copiados', { n });
    const row = $('cp-cards');
    row.textContent = '';
    for (const { item } of st.cpBatch.slice(0, PANEL_CARDS)) {
      const card = MV.el('div', 'cpc ' + item.type);
      fillVisual(card, item, 200);
      const kind = CLIP_KINDS[item.type];
      const foot = MV.el('div', 'cpc-foot');
      foot.appendChild(MV.icon(kind.icon));
      foot.appendChild(MV.el('span', '', MV.tt(kind.label)));
      foot.appendChild(MV.el('span', 'cpc-now', MV.tt('Agora')));
      card.appendChild(foot);
      row.appendChild(card);
    }
    MV.refreshIcons(row);
  }

  function showCopyPanel(item, isNew) {
    if (!clipCfg.panel || !clipCfg.dyn || !MV.ui.isCollapsed()) return;
    const earlier = st.cpBatch.find((b) => b.item === item);
    const entry = { item, isNew: isNew || !!(earlier && earlier.isNew) };
    st.cpBatch = [entry].concat(st.cpBatch.filter((b) => b.item !== item)).slice(0, PANEL_MAX);
    renderCopyPanel();
    const panel = $('copy-panel');
    if (!panelOpen()) MV.call('set_panel_topmost', { on: true });
    st.cpOpen = true;
    panel.classList.add('show');
    MV.ui.reportHot();
    MV.ui.scheduleHotUpdates();
    armPanelTimer(clipCfg.secs * 1000);
  }

  function hideCopyPanel() {
    clearTimeout(st.cpTimer);
    st.cpTimer = 0;
    if (!panelOpen()) return;
    st.cpOpen = false;
    if ($('morvek').classList.contains('collapsed')) dropPictures();
    $('copy-panel').classList.remove('show');
    st.cpBatch = [];
    MV.call('set_panel_topmost', { on: false });
    MV.ui.reportHot();
    MV.ui.scheduleHotUpdates();
  }

  function discardBatch() {
    const fresh = st.cpBatch.filter((b) => b.isNew).map((b) => b.item);
    if (fresh.length) {
      store.data.clips = clips().filter((c) => !fresh.includes(c));
      store.queueSave();
      renderClips();
    }
    hideCopyPanel();
    if (fresh.length === 1) MV.ui.showToast('Item descartado');
    else if (fresh.length > 1) MV.ui.showToast(MV.tt('{n} itens descartados', { n: fresh.length }));
  }

  function wirePanel() {
    const panel = $('copy-panel');
    panel.addEventListener('mouseenter', () => { clearTimeout(st.cpTimer); st.cpTimer = 0; });
    panel.addEventListener('mouseleave', () => { if (panelOpen()) armPanelTimer(PANEL_LEAVE_MS); });
    $('cp-keep').addEventListener('click', (e) => { e.stopPropagation(); hideCopyPanel(); });
    $('cp-discard').addEventListener('click', (e) => { e.stopPropagation(); discardBatch(); });
    panel.addEventListener('click', () => {
      hideCopyPanel();
      if (MV.layout && MV.layout.tabEnabled.clipboard) {
        MV.ui.expand();
        MV.layout.switchTab('clipboard');
      }
    });
    // Expanding the morvek closes the panel.
    new MutationObserver(() => {
      if (!$('morvek').classList.contains('collapsed')) hideCopyPanel();
    }).observe($('morvek'), { attributes: true, attributeFilter: ['class'] });
  }

  // ---------------- wiring ----------------

  function wire() {
    store.define('clips', loadClips, (list) => list.map(saveClip));
    const root = $('cv-scroll');
    wireCards(root);
    for (const b of document.querySelectorAll('#tab-clipboard [data-filter]')) {
      b.addEventListener('click', () => setFilter(b.dataset.filter));
    }
    $('clip-search-input').addEventListener('input', (e) => {
      st.clipSearchQuery = e.target.value.trim();
      renderClips();
    });
    $('clip-clear').addEventListener('click', onClear);
    document.addEventListener('keydown', (e) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.key === 'k' || e.key === 'K')) {
        if (!openClipboardTab()) return;
        e.preventDefault();
        $('clip-search-input').focus();
      }
    });
    MV.ui.collapseGuard(() => !st.clipDragActive);
    MV.ui.onCollapse(() => { if (!panelOpen()) dropPictures(); });
    wirePanel();
    MV.onSettings(applyClipSettings);
    MV.listen('clip_copied', (p) => { onClipCopied(p); });
    window.addEventListener('morvek-language', () => { renderClips(); if (panelOpen()) renderCopyPanel(); });
    setInterval(() => {
      if (!MV.ui.isCollapsed() && MV.layout && MV.layout.current() === 'clipboard') renderClips();
    }, REFRESH_MS);
  }

  MV.clipboard = {
    CLIP_KINDS, clipCfg, st, wire, renderClips, normalizeClip, parseColor, detectClipType, clipTitle, clipAge,
    onClipCopied, trimClips, showCopyPanel, hideCopyPanel, copyBack,
  };
})();
