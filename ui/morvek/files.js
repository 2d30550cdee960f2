// The Files tab: shortcuts to files and folders dropped on the morvek. The
// list keeps only paths; what each item is now comes from the native side,
// asked again at load, on focus, after a drop, a duplicate or a failed action.
(function () {
  'use strict';
  const MV = window.MV;
  const $ = MV.$;
  const CARD_MIN = 118;
  const CARD_MIN_NARROW = 124;
  const DRAG_START_PX = 6;
  const MENU_WIDTH = 184;

  const KINDS = {
    image: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg', 'heic', 'tif', 'tiff'],
    video: ['mp4', 'm4v', 'mov', 'avi', 'mkv', 'webm', 'wmv', 'mpeg', 'mpg'],
    installer: ['exe', 'msi', 'msix', 'appx', 'bat', 'cmd', 'com'],
    pdf: ['pdf'],
  };
  const KIND_ICON = { folder: 'folder', image: 'image', video: 'film', installer: 'package', pdf: 'file-text', file: 'file' };

  const st = {
    fileFilter: 'all',
    fileSearchText: '',
    filePage: 0,
    fileSelectionMode: false,
    fileSelection: new Set(),
    fileSelectionAnchor: null,
    fileMenuItemId: null,
    fileMenuAnchor: null,
    fileDragOrigin: null,
    fileNativeDragActive: false,
    filePathStatus: new Map(),
    fileImagePreviewCache: new Map(),
    fileImagePreviewPending: new Set(),
    externalFileDragTargetActive: false,
    pageSize: 6,
    menuExtra: false,
    suppressClick: false,
    renameId: null,
  };

  const files = () => MV.store.data.files;
  const setFiles = (list) => { MV.store.data.files = list; };
  const byId = (id) => files().find((r) => r.id === id);
  const save = () => MV.store.queueSave();
  const toast = (text) => MV.ui.showToast(text);

  function newFileId() { return Date.now() + '-' + Math.random(); }

  function lastComponent(path) {
    const pieces = String(path).split(/[\\/]/).filter((p) => p !== '');
    return pieces.length ? pieces[pieces.length - 1] : String(path);
  }

  function fileKind(rec) {
    if (rec.isDirectory === true || rec.kind === 'folder') return 'folder';
    const base = rec.name || lastComponent(rec.path || '');
    const dot = base.lastIndexOf('.');
    const ext = (dot >= 0 ? base.slice(dot + 1) : base).toLowerCase();
    for (const kind of Object.keys(KINDS)) if (KINDS[kind].includes(ext)) return kind;
    return 'file';
  }

  // ---------------- sizes and dates ----------------
  function formatSize(n) {
    if (typeof n !== 'number' || !Number.isFinite(n) || n < 0) return '';
    const one = (v) => v.toLocaleString(MV.locale(), { minimumFractionDigits: 1, maximumFractionDigits: 1 });
    if (n < 1024) return n + ' B';
    if (n < 1024 ** 2) return Math.round(n / 1024) + ' KB';
    if (n < 1024 ** 3) return one(n / 1024 ** 2) + ' MB';
    return one(n / 1024 ** 3) + ' GB';
  }
  function formatDate(ms) {
    if (typeof ms !== 'number' || !Number.isFinite(ms) || ms <= 0) return '';
    try {
      return new Date(ms).toLocaleDateString(MV.locale(), { day: '2-digit', month: 'short', year: 'numeric' });
    } catch (e) { return ''; }
  }
  const firstTime = (...values) => values.find((v) => typeof v === 'number' && Number.isFinite(v) && v > 0);

  // ---------------- status from the native side ----------------
  let refreshing = null;
  let refreshAgain = false;
  function refreshFileStatus() {
    if (refreshing) { refreshAgain = true; return refreshing; }
    refreshing = doRefresh().finally(() => {
      refreshing = null;
      if (refreshAgain) { refreshAgain = false; refreshFileStatus(); }
    });
    return refreshing;
  }
  async function doRefresh() {
    const list = files();
    if (!list.length || !MV.hasBridge) { renderFiles(); return; }
    let reply;
    try {
      reply = await MV.invoke('inspect_files', { paths: list.map((r) => r.path) });
    } catch (e) { renderFiles(); return; }
    if (!Array.isArray(reply)) { renderFiles(); return; }
    const status = new Map();
    for (const info of reply) if (info && typeof info.path === 'string') status.set(info.path, info);
    st.filePathStatus = status;
    let changed = false;
    for (const info of reply) {
      if (!info || typeof info.path !== 'string') continue;
      const rec = files().find((r) => r.path === info.path);
      if (!rec) continue;
      if (info.exists === true) {
        const next = { name: info.name, isDirectory: info.isDirectory, sizeBytes: info.size,
          createdAtMs: info.createdAtMs, modifiedAtMs: info.modifiedAtMs };
        for (const k of Object.keys(next)) if (rec[k] !== next[k]) { rec[k] = next[k]; changed = true; }
        if (rec.exists === false) changed = true;
        rec.exists = true;
      } else if (rec.exists !== false) {
        rec.exists = false;
        changed = true;
      }
    }
    if (changed) save();
    renderFiles();
  }

  // ---------------- view ----------------
  function passesSearch(rec) {
    const q = st.fileSearchText.trim().toLocaleLowerCase();
    if (!q) return true;
    return ((rec.name || '') + ' ' + rec.path).toLocaleLowerCase().includes(q);
  }
  function passesFilter(rec) {
    const f = st.fileFilter;
    if (f === 'all') return true;
    const kind = fileKind(rec);
    return f === 'file' ? kind !== 'folder' : kind === f;
  }
  function visibleFiles() {
    const list = files().map((rec, i) => ({ rec, i })).filter(({ rec }) => passesFilter(rec) && passesSearch(rec));
    list.sort((a, b) => {
      const fa = fileKind(a.rec) === 'folder' ? 0 : 1;
      const fb = fileKind(b.rec) === 'folder' ? 0 : 1;
      if (fa !== fb) return fa - fb;
      const pa = a.rec.pinned ? 0 : 1;
      const pb = b.rec.pinned ? 0 : 1;
      if (pa !== pb) return pa - pb;
      const ta = Number(a.rec.addedAt) || 0;
      const tb = Number(b.rec.addedAt) || 0;
      if (ta !== tb) return tb - ta;
      return a.i - b.i;
    });
    return list.map(({ rec }) => rec);
  }

  function statusOf(rec) { return st.filePathStatus.get(rec.path); }
  function itemExists(rec) {
    const s = statusOf(rec);
    if (s) return s.exists === true;
    return rec.exists !== false;
  }
  function kindShown(rec) {
    const s = statusOf(rec);
    return s && s.isDirectory === true ? 'folder' : fileKind(rec);
  }

  function updateCounters() {
    const searched = files().filter(passesSearch);
    const counts = { all: searched.length, folder: 0, file: 0, image: 0, video: 0, installer: 0 };
    for (const rec of searched) {
      const kind = fileKind(rec);
      if (kind === 'folder') counts.folder++; else counts.file++;
      if (kind in counts && kind !== 'folder' && kind !== 'file' && kind !== 'all') counts[kind]++;
    }
    for (const chip of document.querySelectorAll('.file-filter-chip')) {
      const f = chip.dataset.fileFilter;
      const n = counts[f] || 0;
      const counter = $('files-count-' + f);
      if (counter) counter.textContent = String(n);
      chip.hidden = f !== 'all' && n === 0;
      chip.classList.toggle('active', f === st.fileFilter);
    }
  }

  // The number of cards one page holds: the grid's columns times its rows.
  function measurePageSize() {
    const grid = $('files-container');
    const css = getComputedStyle(grid);
    // Laid out, the tracks read as lengths; hidden, as the rule itself.
    const tracks = (v) => (v && /^[\d.]+px(\s+[\d.]+px)*$/.test(v.trim()) ? v.trim().split(/\s+/).length : 0);
    let cols = tracks(css.gridTemplateColumns);
    // Cards past the page fall into empty implicit rows: only real rows count.
    const rows = Math.max(1, (css.gridTemplateRows || '').split(/\s+/).filter((t) => parseFloat(t) > 0).length);
    if (!cols || !grid.clientWidth) {
      const w = grid.clientWidth;
      const min = window.innerWidth <= 700 ? CARD_MIN_NARROW : CARD_MIN;
      cols = w > 0 ? Math.max(1, Math.floor((w + 10) / (min + 10))) : 0;
    }
    if (cols > 0) st.pageSize = cols * rows;
    return st.pageSize;
  }

  function emptyState(title, line) {
    const box = MV.el('div', 'files-empty');
    box.appendChild(MV.icon(title === 'Nenhum item encontrado' ? 'search-x' : 'folder-down', 'files-empty-icon'));
    box.appendChild(MV.el('b', null, MV.tt(title)));
    box.appendChild(MV.el('span', null, MV.tt(line)));
    return box;
  }

  function cardDetail(rec, exists, kind) {
    if (!exists) return MV.tt('Não encontrado no local original');
    const s = statusOf(rec) || {};
    if (kind === 'folder') {
      const when = formatDate(firstTime(s.createdAtMs, rec.createdAtMs, rec.addedAt));
      return when || MV.tt('Data indisponível');
    }
    const size = formatSize(typeof s.size === 'number' ? s.size : rec.sizeBytes);
    const when = formatDate(firstTime(s.modifiedAtMs, rec.modifiedAtMs, rec.addedAt));
    return [size, when].filter((p) => p).join(' · ');
  }

  function extLabel(rec, kind) {
    if (kind === 'folder') return MV.tt('ATALHO');
    const name = rec.name || lastComponent(rec.path);
    const dot = name.lastIndexOf('.');
    if (dot > 0 && dot < name.length - 1) return name.slice(dot + 1).toUpperCase();
    return MV.tt('Arquivo');
  }

  function buildCard(rec) {
    const exists = itemExists(rec);
    const kind = kindShown(rec);
    const card = MV.el('div', 'file-row');
    card.tabIndex = 0;
    card.setAttribute('role', 'option');
    card.dataset.fileId = String(rec.id);
    const selected = st.fileSelection.has(rec.id);
    card.setAttribute('aria-selected', selected ? 'true' : 'false');
    card.classList.toggle('selected', selected);
    card.classList.toggle('pinned', !!rec.pinned);
    card.classList.toggle('missing', !exists);
    card.classList.toggle('image-card', kind === 'image');
    card.classList.toggle('folder-card', kind === 'folder');

    const thumb = MV.el('div', 'file-thumb');
    if (kind === 'folder') {
      const img = MV.el('img', 'file-thumb-img');
      img.src = 'img/files-folder.png';
      img.alt = '';
      thumb.appendChild(img);
    } else if (kind === 'pdf') {
      const img = MV.el('img', 'file-thumb-img');
      img.src = 'img/pdf.png';
      img.alt = 'PDF';
      thumb.appendChild(img);
    } else {
      thumb.appendChild(MV.icon(KIND_ICON[kind] || 'file', 'file-icon'));
    }
    for (const img of thumb.querySelectorAll('img')) img.draggable = false;
    card.appendChild(thumb);

    const pin = MV.el('span', 'file-pin');
    pin.appendChild(MV.icon('pin'));
    card.appendChild(pin);
    const menuBtn = MV.el('button', 'file-menu-btn');
    menuBtn.type = 'button';
    menuBtn.title = MV.tt('Mais ações');
    menuBtn.setAttribute('aria-label', MV.tt('Mais ações'));
    menuBtn.appendChild(MV.icon('ellipsis'));
    card.appendChild(menuBtn);

    const info = MV.el('div', 'file-info');
    if (kind !== 'image') info.appendChild(MV.el('span', 'file-ext', extLabel(rec, kind)));
    const name = MV.el('span', 'file-name', rec.name || lastComponent(rec.path));
    const detail = MV.el('span', 'file-detail', cardDetail(rec, exists, kind));
    // the file's own name, size and date: a long one ends in an ellipsis, the card title holds it whole
    name.dataset.userText = '';
    detail.dataset.userText = '';
    info.append(name, detail);
    card.appendChild(info);
    card.title = rec.path;

    if (kind === 'image' && exists) loadFileImagePreview(rec.path, card);
    return card;
  }

  function showPreview(card, url) {
    if (!url || !card) return;
    const img = MV.el('img', 'file-preview');
    img.alt = '';
    img.draggable = false;
    img.addEventListener('error', () => img.remove());
    img.src = url;
    card.classList.add('has-preview');
    card.querySelector('.file-thumb').appendChild(img);
  }

  function loadFileImagePreview(path, card) {
    if (st.fileImagePreviewCache.has(path)) { showPreview(card, st.fileImagePreviewCache.get(path)); return; }
    if (st.fileImagePreviewPending.has(path) || !MV.hasBridge) return;
    st.fileImagePreviewPending.add(path);
    MV.invoke('read_file_image_preview', { path })
      .then((url) => (typeof url === 'string' ? url : ''), () => '')
      .then((url) => {
        st.fileImagePreviewPending.delete(path);
        st.fileImagePreviewCache.set(path, url);
        const id = card.dataset.fileId;
        showPreview(document.querySelector('.file-row[data-file-id="' + CSS.escape(id) + '"]'), url);
      });
  }

  function renderPages(pages) {
    const box = $('files-pages');
    box.textContent = '';
    if (pages < 2) return;
    for (let i = 0; i < pages; i++) {
      const dot = MV.el('button', 'files-page-dot' + (i === st.filePage ? ' active' : ''));
      dot.type = 'button';
      dot.setAttribute('aria-label', MV.tt('Página {n}', { n: i + 1 }));
      dot.setAttribute('aria-current', i === st.filePage ? 'page' : 'false');
      dot.addEventListener('click', () => { st.filePage = i; renderFiles(); });
      box.appendChild(dot);
    }
  }

  function renderSelectionBar() {
    const n = st.fileSelection.size;
    $('files-selection').classList.toggle('show', n > 0);
    $('files-selection-count').textContent = MV.tt('{n} selecionados', { n });
    const toggle = $('files-select-toggle');
    toggle.classList.toggle('on', st.fileSelectionMode);
    toggle.querySelector('span').textContent = MV.tt(st.fileSelectionMode ? 'Concluir seleção' : 'Selecionar');
  }

  function renderFiles() {
    const grid = $('files-container');
    if (!grid) return;
    const known = new Set(files().map((r) => r.id));
    for (const id of [...st.fileSelection]) if (!known.has(id)) st.fileSelection.delete(id);
    updateCounters();
    renderSelectionBar();
    const visible = visibleFiles();
    const size = Math.max(1, measurePageSize());
    const pages = Math.max(1, Math.ceil(visible.length / size));
    st.filePage = Math.min(Math.max(0, st.filePage), pages - 1);
    renderPages(pages);
    grid.textContent = '';
    grid.classList.toggle('empty', visible.length === 0);
    if (!files().length) {
      grid.appendChild(emptyState('Arraste arquivos e pastas para cá', 'Os originais permanecem no local atual; a ilha guarda apenas atalhos.'));
    } else if (!visible.length) {
      grid.appendChild(emptyState('Nenhum item encontrado', 'Tente outra busca ou filtro.'));
    } else {
      for (const rec of visible.slice(st.filePage * size, (st.filePage + 1) * size)) grid.appendChild(buildCard(rec));
    }
    MV.refreshIcons(grid);
    MV.refreshIcons($('files-pages'));
  }

  // ---------------- selection and opening ----------------
  function setSelection(ids) {
    st.fileSelection = new Set(ids);
    renderFiles();
  }
  function changeSelection(rec, e) {
    if (e && e.shiftKey && st.fileSelectionAnchor !== null) {
      const visible = visibleFiles();
      const a = visible.findIndex((r) => r.id === st.fileSelectionAnchor);
      const b = visible.findIndex((r) => r.id === rec.id);
      if (a >= 0 && b >= 0) {
        for (let i = Math.min(a, b); i <= Math.max(a, b); i++) st.fileSelection.add(visible[i].id);
        renderFiles();
        return;
      }
    }
    if (st.fileSelection.has(rec.id)) st.fileSelection.delete(rec.id); else st.fileSelection.add(rec.id);
    st.fileSelectionAnchor = rec.id;
    renderFiles();
  }

  function markMissing(rec) {
    const prev = statusOf(rec) || { path: rec.path };
    st.filePathStatus.set(rec.path, { ...prev, exists: false });
    rec.exists = false;
  }

  function activate(rec, e) {
    if (st.fileSelectionMode || (e && (e.ctrlKey || e.metaKey || e.shiftKey))) { changeSelection(rec, e); return; }
    st.fileSelectionAnchor = rec.id;
    setSelection([rec.id]);
    if (!itemExists(rec)) { toast('Este item foi movido, renomeado ou excluído.'); return; }
    MV.invoke('open_path', { path: rec.path }).catch(() => {
      markMissing(rec);
      renderFiles();
      toast('Não foi possível abrir o item original.');
    });
  }

  function selectedPathsInOrder() {
    return files().filter((r) => st.fileSelection.has(r.id)).map((r) => r.path);
  }

  function setSelectionMode(on) {
    st.fileSelectionMode = on;
    if (!on) st.fileSelection.clear();
    renderFiles();
  }

  // ---------------- menu ----------------
  function menuOpen() { const m = $('file-context-menu'); return !!m && !m.hidden; }

  function placeMenu() {
    const menu = $('file-context-menu');
    const anchor = st.fileMenuAnchor || {};
    const W = window.innerWidth;
    const H = window.innerHeight;
    const margin = Math.min(32, Math.max(8, (W - MENU_WIDTH) / 2));
    const height = menu.offsetHeight || Math.min(340, menu.scrollHeight || 250);
    const point = anchor.point;
    const rect = anchor.rect;
    let left = point ? point.x : (rect ? rect.right - MENU_WIDTH : margin);
    let top = point ? point.y : (rect ? rect.bottom + 4 : margin);
    if (top + height > H - margin) top = point ? point.y - height : (rect ? rect.top - height - 4 : margin);
    left = Math.min(Math.max(left, margin), W - MENU_WIDTH - margin);
    top = Math.min(Math.max(top, margin), H - height - margin);
    menu.style.left = left + 'px';
    menu.style.top = top + 'px';
    MV.ui.reportHot();
  }

  function openMenu(rec, anchor) {
    const menu = $('file-context-menu');
    st.fileMenuItemId = rec.id;
    st.fileMenuAnchor = anchor;
    st.menuExtra = false;
    $('file-menu-extra').hidden = true;
    const pin = menu.querySelector('[data-file-action="pin"] span');
    if (pin) pin.textContent = MV.tt(rec.pinned ? 'Desafixar' : 'Fixar');
    menu.hidden = false;
    placeMenu();
  }

  function closeMenu() {
    const menu = $('file-context-menu');
    if (!menu || menu.hidden) return;
    menu.hidden = true;
    st.fileMenuItemId = null;
    st.fileMenuAnchor = null;
    MV.ui.reportHot();
  }

  function actionFailed(err) {
    const text = typeof err === 'string' ? err : String(err && err.message || err);
    toast(text.includes('não encontrado') ? 'Este item não existe mais no local original.' : 'Não foi possível concluir a ação.');
    refreshFileStatus();
  }

  function removeRecords(ids) {
    setFiles(files().filter((r) => !ids.has(r.id)));
    for (const id of ids) st.fileSelection.delete(id);
    save();
    renderFiles();
  }

  function runAction(action) {
    const rec = byId(st.fileMenuItemId);
    closeMenu();
    if (!rec) return;
    switch (action) {
      case 'open':
        MV.invoke('open_path', { path: rec.path }).catch(actionFailed);
        break;
      case 'reveal':
        MV.invoke(kindShown(rec) === 'folder' ? 'open_path' : 'reveal_path', { path: rec.path }).catch(actionFailed);
        break;
      case 'copy':
        MV.invoke('copy_files', { paths: [rec.path] }).then(() => toast('Arquivo copiado.'), actionFailed);
        break;
      case 'copy-path':
        MV.invoke('copy_clip', { content: rec.path }).then(() => toast('Caminho copiado.'), actionFailed);
        break;
      case 'pin':
        rec.pinned = !rec.pinned;
        save();
        renderFiles();
        break;
      case 'remove':
        removeRecords(new Set([rec.id]));
        toast('Atalho removido da ilha.');
        break;
      case 'duplicate':
        MV.invoke('duplicate_path', { path: rec.path }).then((path) => {
          if (typeof path !== 'string' || !path) return;
          files().unshift({ id: newFileId(), path, name: lastComponent(path), addedAt: Date.now(), pinned: false });
          save();
          refreshFileStatus();
          toast('Cópia criada ao lado do original.');
        }, actionFailed);
        break;
      case 'rename':
        openRename(rec);
        break;
      default:
        break;
    }
  }

  // ---------------- rename ----------------
  function renameOpen() { const d = $('file-rename-dialog'); return !!d && !d.hidden; }
  function openRename(rec) {
    st.renameId = rec.id;
    const input = $('file-rename-input');
    input.value = rec.name || lastComponent(rec.path);
    $('file-rename-dialog').hidden = false;
    requestAnimationFrame(() => { input.focus(); input.select(); });
  }
  function closeRename() {
    $('file-rename-dialog').hidden = true;
    $('file-rename-input').value = '';
    st.renameId = null;
  }
  function submitRename() {
    const rec = byId(st.renameId);
    const name = $('file-rename-input').value.trim();
    if (!rec) { closeRename(); return; }
    if (!name) return;
    if (name === (rec.name || lastComponent(rec.path))) { closeRename(); return; }
    const old = rec.path;
    MV.invoke('rename_path', { path: old, name }).then((path) => {
      if (typeof path !== 'string' || !path) { toast('Não foi possível renomear. Confira se o nome está disponível.'); return; }
      const prev = st.filePathStatus.get(old) || {};
      st.filePathStatus.delete(old);
      rec.path = path;
      rec.name = lastComponent(path);
      rec.exists = true;
      st.filePathStatus.set(path, { path, exists: true, isDirectory: !!(prev.isDirectory || rec.isDirectory),
        size: typeof prev.size === 'number' ? prev.size : rec.sizeBytes });
      save();
      renderFiles();
      closeRename();
      toast('Item renomeado.');
    }, () => toast('Não foi possível renomear. Confira se o nome está disponível.'));
  }

  // ---------------- dropping files in ----------------
  function fileDropPointOnMorvek(position) {
    if (!position || typeof position !== 'object') return false;
    const { x, y } = position;
    if (typeof x !== 'number' || typeof y !== 'number' || !Number.isFinite(x) || !Number.isFinite(y)) return false;
    const r = $('morvek').getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const inside = (px, py) => px >= r.left && px <= r.right && py >= r.top && py <= r.bottom;
    return inside(x, y) || inside(x / ratio, y / ratio);
  }

  function placeDropOverlay() {
    const r = $('morvek').getBoundingClientRect();
    const o = $('files-drop-feedback');
    o.style.left = r.left + 'px';
    o.style.top = r.top + 'px';
    o.style.width = r.width + 'px';
    o.style.height = r.height + 'px';
  }

  function beginExternalFileDrag() {
    st.externalFileDragTargetActive = true;
    $('files-layout').classList.add('external-drag-over');
    $('files-drop-feedback').classList.add('show');
    MV.ui.expand(false);
    if (MV.layout.tabEnabled.files) MV.layout.switchTab('files');
    placeDropOverlay();
    // The morvek grows into place: keep the overlay on it while it does.
    requestAnimationFrame(placeDropOverlay);
    setTimeout(placeDropOverlay, 400);
  }

  function clearExternalFileDrag() {
    st.externalFileDragTargetActive = false;
    $('files-layout').classList.remove('external-drag-over');
    $('files-drop-feedback').classList.remove('show');
  }

  function addDroppedFilePaths(paths) {
    const distinct = [];
    for (const p of Array.isArray(paths) ? paths : []) {
      const text = typeof p === 'string' ? p : String(p);
      if (text && !distinct.includes(text)) distinct.push(text);
    }
    // Paths are compared exactly: this system's names tell letter case apart.
    for (const path of distinct) {
      if (files().some((r) => r.path === path)) continue;
      files().unshift({ id: newFileId(), path, name: lastComponent(path), addedAt: Date.now(), pinned: false });
    }
    st.filePage = 0;
    clearExternalFileDrag();
    if (!distinct.length) { renderFiles(); return; }
    save();
    refreshFileStatus();
    toast(MV.tt('{n} itens adicionados à aba Arquivos.', { n: distinct.length }));
  }

  function onFilesDrag(e) {
    if (!e || typeof e !== 'object') return;
    switch (e.phase) {
      case 'enter':
        if (fileDropPointOnMorvek(e.position)) beginExternalFileDrag();
        break;
      case 'over':
        if (st.externalFileDragTargetActive || fileDropPointOnMorvek(e.position)) beginExternalFileDrag();
        break;
      case 'drop':
        if (st.externalFileDragTargetActive) addDroppedFilePaths(e.paths);
        clearExternalFileDrag();
        break;
      case 'leave':
        clearExternalFileDrag();
        break;
      default:
        break;
    }
  }

  // ---------------- dragging files out ----------------
  function startNativeDrag(rec, card) {
    if (!st.fileSelection.has(rec.id)) {
      st.fileSelection = new Set([rec.id]);
      renderFiles();
    }
    const paths = selectedPathsInOrder();
    st.fileNativeDragActive = true;
    st.suppressClick = true;
    const source = document.querySelector('.file-row[data-file-id="' + CSS.escape(String(rec.id)) + '"]') || card;
    source.classList.add('dragging-source');
    document.body.classList.add('dragging');
    const done = () => {
      st.fileNativeDragActive = false;
      st.fileDragOrigin = null;
      for (const c of document.querySelectorAll('.file-row.dragging-source')) c.classList.remove('dragging-source');
      document.body.classList.remove('dragging');
    };
    MV.invoke('start_native_drag', { paths }).then(done, () => { done(); toast('Não foi possível arrastar este item.'); });
  }

  // ---------------- wiring ----------------
  function cardOf(target) {
    const card = target && target.closest ? target.closest('.file-row') : null;
    if (!card) return null;
    const rec = files().find((r) => String(r.id) === card.dataset.fileId);
    return rec ? { card, rec } : null;
  }

  function inTextField(el) {
    return !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable);
  }

  function wire() {
    // The menu, the dialog and the overlay live at the end of body, out of
    // reach of the tabs' clipping.
    for (const id of ['file-context-menu', 'file-rename-dialog', 'files-drop-feedback']) {
      const el = $(id);
      if (el) document.body.appendChild(el);
    }
    const grid = $('files-container');

    $('files-search').addEventListener('input', (e) => {
      st.fileSearchText = e.target.value;
      st.filePage = 0;
      renderFiles();
    });
    for (const chip of document.querySelectorAll('.file-filter-chip')) {
      chip.addEventListener('click', () => {
        st.fileFilter = chip.dataset.fileFilter;
        st.filePage = 0;
        renderFiles();
      });
    }
    $('files-select-toggle').addEventListener('click', () => setSelectionMode(!st.fileSelectionMode));
    $('files-selection-clear').addEventListener('click', () => { st.fileSelection.clear(); renderFiles(); });
    $('files-selection-remove').addEventListener('click', () => {
      removeRecords(new Set(st.fileSelection));
      toast('Atalhos removidos da ilha.');
    });
    $('files-selection-copy').addEventListener('click', () => {
      MV.invoke('copy_files', { paths: selectedPathsInOrder() })
        .then(() => toast('Arquivos copiados.'), () => toast('Não foi possível copiar os itens selecionados.'));
    });

    grid.addEventListener('click', (e) => {
      const hit = cardOf(e.target);
      if (!hit) return;
      if (e.target.closest('.file-menu-btn')) {
        e.stopPropagation();
        if (menuOpen() && st.fileMenuItemId === hit.rec.id) { closeMenu(); return; }
        const r = e.target.closest('.file-menu-btn').getBoundingClientRect();
        openMenu(hit.rec, { rect: { left: r.left, top: r.top, right: r.right, bottom: r.bottom }, point: null });
        return;
      }
      if (st.suppressClick) { st.suppressClick = false; return; }
      activate(hit.rec, e);
    });
    grid.addEventListener('contextmenu', (e) => {
      const hit = cardOf(e.target);
      if (!hit) return;
      e.preventDefault();
      if (!st.fileSelection.has(hit.rec.id)) setSelection([hit.rec.id]);
      openMenu(hit.rec, { rect: null, point: { x: e.clientX, y: e.clientY } });
    });
    grid.addEventListener('keydown', (e) => {
      const hit = cardOf(e.target);
      if (!hit || e.target !== hit.card) return;
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        activate(hit.rec, e);
      } else if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
        e.preventDefault();
        const r = hit.card.getBoundingClientRect();
        openMenu(hit.rec, { rect: { left: r.left, top: r.top, right: r.right, bottom: r.bottom }, point: null });
      }
    });

    // Drag out: a press on an existing card, then 6 px of travel.
    grid.addEventListener('pointerdown', (e) => {
      st.suppressClick = false;
      const hit = cardOf(e.target);
      if (!hit || e.button !== 0 || e.target.closest('.file-menu-btn') || !itemExists(hit.rec)) return;
      st.fileDragOrigin = { id: hit.rec.id, x: e.clientX, y: e.clientY };
    });
    document.addEventListener('pointermove', (e) => {
      const o = st.fileDragOrigin;
      if (!o || st.fileNativeDragActive || !(e.buttons & 1)) return;
      if (Math.hypot(e.clientX - o.x, e.clientY - o.y) < DRAG_START_PX) return;
      const rec = byId(o.id);
      if (!rec) { st.fileDragOrigin = null; return; }
      startNativeDrag(rec, null);
    });
    const forget = () => { if (!st.fileNativeDragActive) st.fileDragOrigin = null; };
    document.addEventListener('pointerup', forget);
    document.addEventListener('pointercancel', forget);
    // The web view's own drags of images and text never start from the tab.
    document.addEventListener('dragstart', (e) => {
      if (e.target && e.target.closest && e.target.closest('#tab-files')) e.preventDefault();
    });

    const menu = $('file-context-menu');
    menu.addEventListener('click', (e) => {
      const b = e.target.closest('button');
      if (!b) return;
      if (b.id === 'file-menu-more') {
        st.menuExtra = !st.menuExtra;
        $('file-menu-extra').hidden = !st.menuExtra;
        placeMenu();
        return;
      }
      if (b.dataset.fileAction) runAction(b.dataset.fileAction);
    });
    document.addEventListener('pointerdown', (e) => {
      if (menuOpen() && !e.target.closest('#file-context-menu') && !e.target.closest('.file-menu-btn')) closeMenu();
    }, true);

    $('file-rename-form').addEventListener('submit', (e) => { e.preventDefault(); submitRename(); });
    $('file-rename-cancel').addEventListener('click', closeRename);
    $('file-rename-dialog').addEventListener('pointerdown', (e) => {
      if (e.target === $('file-rename-dialog')) closeRename();
    });
    MV.ui.onEscape(() => {
      if (renameOpen()) { closeRename(); return true; }
      if (menuOpen()) { closeMenu(); return true; }
      return false;
    });

    document.addEventListener('keydown', (e) => {
      if (!(e.ctrlKey || e.metaKey) || (e.key !== 'a' && e.key !== 'A')) return;
      if (MV.layout.current() !== 'files' || MV.ui.isCollapsed() || inTextField(document.activeElement)) return;
      e.preventDefault();
      setSelection(visibleFiles().map((r) => r.id));
    });

    MV.ui.collapseGuard(() => !st.externalFileDragTargetActive);
    MV.listen('morvek_files_drag', onFilesDrag);
    const onFocus = () => { if (files().length) refreshFileStatus(); };
    window.addEventListener('focus', onFocus);
    window.addEventListener('morvek-language', renderFiles);
    if (typeof ResizeObserver === 'function') {
      let lastWidth = -1;
      new ResizeObserver(() => {
        const w = grid.clientWidth;
        if (w !== lastWidth) { lastWidth = w; renderFiles(); }
      }).observe(grid);
    }
  }

  function start() { renderFiles(); }

  MV.files = {
    st, wire, start, renderFiles, refreshFileStatus, visibleFiles, fileKind, formatSize, formatDate,
    fileDropPointOnMorvek, addDroppedFilePaths, lastComponent,
  };
})();
