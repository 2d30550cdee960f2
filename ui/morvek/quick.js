// Pinned apps: the Quick access tab, the Home grid and the dock show the same
// list (data.apps), the picker adds to it from the desktop's app list, and a
// click starts the app through launch_app. Icons come in batches from
// get_app_icons and are kept for the life of the page. App names are always
// set as text.
(function () {
  'use strict';
  const MV = window.MV;
  const $ = MV.$;
  const ICON_BATCH = 16;
  const ICON_FLUSH_MS = 40;
  const TAB_CAPACITY = 4;
  const DOCK_CAPACITY = 9;
  const HOME_MAX = 7;
  const HOME_WITH_GROUP = 6;
  const SLIDE_PX = 48;
  const WHEEL_GAP_MS = 380;
  const SWIPE_PX = 30;
  const SWIPE_CLICK_MS = 250;
  const REMOVE_FADE_MS = 230;
  const SAVE_REPAINT_MS = 120;
  const COLLAPSE_AFTER_LAUNCH_MS = 350;
  const PICK_STAGGER_MS = 14;
  const PICK_STAGGER_MAX = 25;
  const LAZY_MARGIN_PX = 120;

  const apps = () => MV.store.data.apps;
  const tt = (key, vars) => MV.tt(key, vars);
  const isText = (v) => typeof v === 'string';
  // The theme script turns titles into nothing on elements with text of their
  // own (the icon's letter counts), so the name is given as a label as well.
  function name(el, text) {
    el.title = text;
    el.setAttribute('aria-label', text);
  }

  // ---------------- icons ----------------
  const icons = { cache: new Map(), waiting: new Map(), queue: [], busy: false, timer: 0 };

  // Hands the icon's data URL (or null) to `callback`, at once when known, and
  // answers the same value as a promise.
  function requestIcon(id, callback) {
    return new Promise((resolve) => {
      const answer = (url) => {
        resolve(url);
        if (typeof callback === 'function') {
          try { callback(url); } catch (e) { setTimeout(() => { throw e; }); }
        }
      };
      const key = String(id);
      if (icons.cache.has(key)) { answer(icons.cache.get(key)); return; }
      const waiting = icons.waiting.get(key);
      if (waiting) { waiting.push(answer); return; }
      icons.waiting.set(key, [answer]);
      icons.queue.push(key);
      if (!icons.timer) icons.timer = setTimeout(() => { icons.timer = 0; flushIcons(); }, ICON_FLUSH_MS);
    });
  }

  async function flushIcons() {
    if (icons.busy || !icons.queue.length) return;
    icons.busy = true;
    const batch = icons.queue.splice(0, ICON_BATCH);
    let reply = null;
    try { reply = await MV.invoke('get_app_icons', { ids: batch }); } catch (e) { reply = null; }
    batch.forEach((id, i) => {
      const v = Array.isArray(reply) ? reply[i] : null;
      const url = isText(v) && v !== '' ? 'data:image/png;base64,' + v : null;
      icons.cache.set(id, url);
      const waiting = icons.waiting.get(id) || [];
      icons.waiting.delete(id);
      for (const answer of waiting) answer(url);
    });
    icons.busy = false;
    if (icons.queue.length) flushIcons();
  }

  function letterOf(name) {
    const first = Array.from(String(name || '').trim())[0];
    return first ? first.toUpperCase() : '?';
  }

  // The app's icon square: its letter with a shimmer until the icon arrives.
  function makeAppIcon(app, lazy) {
    const box = MV.el('span', 'app-icon loading');
    box.setAttribute('data-i18n-skip', '');
    box.setAttribute('aria-hidden', 'true');
    box.appendChild(MV.el('span', 'app-letter', letterOf(app.name)));
    const fill = (url) => {
      box.classList.remove('loading');
      if (!url) return;
      const img = document.createElement('img');
      img.alt = '';
      img.draggable = false;
      img.src = url;
      box.replaceChildren(img);
      box.classList.add('has-img');
    };
    if (lazy) {
      box.__loadIcon = () => requestIcon(app.id, fill);
      lazy.observe(box);
    } else {
      requestIcon(app.id, fill);
    }
    return box;
  }

  function makeGroupIcon(list) {
    const box = MV.el('span', 'group-icon');
    box.setAttribute('aria-hidden', 'true');
    list.slice(0, 3).forEach((app, i) => {
      const icon = makeAppIcon(app);
      icon.classList.add('stack-' + i);
      box.appendChild(icon);
    });
    box.appendChild(MV.el('span', 'group-count', String(list.length)));
    return box;
  }

  // ---------------- launching and removing ----------------
  function launchApp(app) {
    return MV.invoke('launch_app', { id: app.id }).then(() => {
      MV.ui.showToast(tt('Abrindo {name}', { name: app.name }));
      setTimeout(() => MV.ui.collapse(), COLLAPSE_AFTER_LAUNCH_MS);
    }, () => MV.ui.showToast('Não foi possível abrir o app'));
  }

  function removeApp(app) {
    MV.store.data.apps = apps().filter((a) => a.id !== app.id);
    MV.store.queueSave();
    renderQuick();
  }

  // ---------------- strips ----------------
  const strips = [];
  const motionAllowed = () => !(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);

  function navButton(cls, title, label, iconName) {
    const b = MV.el('button', cls);
    b.type = 'button';
    b.dataset.title = title;
    b.dataset.label = label || title;
    b.appendChild(MV.icon(iconName));
    labelNav(b);
    return b;
  }
  function labelNav(b) {
    b.title = tt(b.dataset.title);
    b.setAttribute('aria-label', tt(b.dataset.label));
  }

  // A row of app tiles in pages. Sectioned: pages of `capacity` with dots.
  // Grouped: capacity − 1 apps and a group tile that opens the rest in pages.
  function createStrip(host, opts) {
    const st = { group: false, page: 0, fresh: new Set(), leaving: null, lastWheel: 0, swipeAt: 0, touch: null };
    host.classList.add('strip');
    host.replaceChildren();
    const stage = MV.el('div', 'strip-stage');
    const back = navButton('strip-back', 'Voltar', null, 'chevron-left');
    const prev = navButton('strip-nav prev', 'Anterior', 'Página anterior', 'chevron-left');
    const next = navButton('strip-nav next', 'Próxima', 'Próxima página', 'chevron-right');
    const dots = MV.el('div', 'strip-dots');
    host.append(back, prev, stage, next, dots);
    MV.refreshIcons(host);
    let track = null;

    function model() {
      const list = apps();
      const n = list.length;
      const c = opts.capacity;
      if (opts.sectioned) {
        const pages = Math.max(1, Math.ceil(n / c));
        st.page = Math.min(Math.max(st.page, 0), pages - 1);
        return { items: list.slice(st.page * c, st.page * c + c).map((app) => ({ app })), pages };
      }
      const overflow = n > c ? list.slice(c - 1) : [];
      if (st.group && !overflow.length) { st.group = false; st.page = 0; }
      if (!st.group) {
        st.page = 0;
        if (!overflow.length) return { items: list.map((app) => ({ app })), pages: 1 };
        return { items: list.slice(0, c - 1).map((app) => ({ app })).concat([{ group: overflow }]), pages: 1 };
      }
      const pages = Math.max(1, Math.ceil(overflow.length / c));
      st.page = Math.min(Math.max(st.page, 0), pages - 1);
      return { items: overflow.slice(st.page * c, st.page * c + c).map((app) => ({ app })), pages };
    }

    function paintDots(pages) {
      dots.replaceChildren();
      dots.hidden = !opts.dots || pages <= 1;
      if (dots.hidden) return;
      for (let i = 0; i < pages; i++) {
        const d = MV.el('button', 'strip-dot' + (i === st.page ? ' on' : ''));
        d.type = 'button';
        d.title = (i + 1) + '/' + pages;
        d.setAttribute('aria-label', tt('Seção') + ' ' + (i + 1) + ' ' + tt('de') + ' ' + pages);
        d.addEventListener('click', () => show(i));
        dots.appendChild(d);
      }
    }

    function paint(direction) {
      const m = model();
      const fresh = st.fresh;
      st.fresh = new Set();
      const nextTrack = MV.el('div', 'strip-track');
      if (!m.items.length && !st.group) nextTrack.appendChild(opts.empty());
      for (const item of m.items) {
        nextTrack.appendChild(item.group ? opts.groupTile(item.group, openGroup) : opts.tile(item.app, fresh.has(item.app.id)));
      }
      if (!st.group && opts.extra) nextTrack.appendChild(opts.extra());
      host.classList.toggle('in-group', st.group);
      host.classList.toggle('paged', m.pages > 1);
      back.hidden = !st.group;
      const arrows = !opts.sectioned && m.pages > 1;
      prev.hidden = !arrows;
      next.hidden = !arrows;
      prev.disabled = st.page <= 0;
      next.disabled = st.page >= m.pages - 1;
      paintDots(m.pages);
      if (st.leaving) { st.leaving.remove(); st.leaving = null; }
      const old = track;
      track = nextTrack;
      stage.appendChild(nextTrack);
      MV.refreshIcons(nextTrack);
      if (!old) return;
      if (direction && motionAllowed() && typeof nextTrack.animate === 'function') {
        const timing = opts.sectioned
          ? { out: 260, outEase: 'cubic-bezier(.4, 0, 1, 1)', in: 520, inEase: 'cubic-bezier(.34, 1.56, .64, 1)' }
          : { out: 190, outEase: 'cubic-bezier(.2, .8, .2, 1)', in: 300, inEase: 'cubic-bezier(.2, .8, .2, 1)' };
        old.classList.add('leaving');
        st.leaving = old;
        const out = old.animate([{ transform: 'translateX(0)', opacity: 1 }, { transform: 'translateX(' + (-direction * SLIDE_PX) + 'px)', opacity: 0 }],
          { duration: timing.out, easing: timing.outEase, fill: 'forwards' });
        out.onfinish = () => { old.remove(); if (st.leaving === old) st.leaving = null; };
        nextTrack.animate([{ transform: 'translateX(' + (direction * SLIDE_PX) + 'px)', opacity: 0 }, { transform: 'translateX(0)', opacity: 1 }],
          { duration: timing.in, easing: timing.inEase });
      } else {
        old.remove();
      }
    }

    function openGroup() { st.group = true; st.page = 0; paint(1); }
    function closeGroup() { st.group = false; st.page = 0; paint(-1); }
    function pages() { return model().pages; }
    function go(step) {
      const before = st.page;
      st.page = Math.min(Math.max(before + step, 0), pages() - 1);
      if (st.page !== before) paint(Math.sign(st.page - before));
    }
    function show(page) {
      const before = st.page;
      st.page = Math.min(Math.max(page, 0), pages() - 1);
      paint(Math.sign(st.page - before));
    }
    function showLast(freshIds) {
      for (const id of freshIds || []) st.fresh.add(id);
      show(Number.MAX_SAFE_INTEGER);
    }
    function refresh() { paint(0); }
    function reset() {
      if (!st.group && st.page === 0) return;
      st.group = false;
      st.page = 0;
      paint(0);
    }

    back.addEventListener('click', closeGroup);
    prev.addEventListener('click', () => go(-1));
    next.addEventListener('click', () => go(1));
    stage.addEventListener('wheel', (e) => {
      if (pages() <= 1) return;
      e.preventDefault();
      const now = Date.now();
      if (now - st.lastWheel < WHEEL_GAP_MS) return;
      const delta = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
      if (!delta) return;
      st.lastWheel = now;
      go(delta > 0 ? 1 : -1);
    }, { passive: false });
    stage.addEventListener('pointerdown', (e) => {
      if (e.pointerType === 'touch') st.touch = { x: e.clientX };
    });
    stage.addEventListener('pointerup', (e) => {
      if (e.pointerType !== 'touch' || !st.touch) return;
      const dx = e.clientX - st.touch.x;
      st.touch = null;
      if (Math.abs(dx) < SWIPE_PX || pages() <= 1) return;
      st.swipeAt = Date.now();
      go(dx < 0 ? 1 : -1);
    });
    stage.addEventListener('click', (e) => {
      if (st.swipeAt && Date.now() - st.swipeAt < SWIPE_CLICK_MS) { e.stopPropagation(); e.preventDefault(); }
      st.swipeAt = 0;
    }, true);

    function relabel() { for (const b of [back, prev, next]) labelNav(b); }

    const strip = { host, st, relabel, openGroup, closeGroup, go, show, showLast, refresh, reset, pages };
    strips.push(strip);
    paint(0);
    return strip;
  }

  // ---------------- the three places ----------------
  let tabStrip = null;
  let dockStrip = null;

  // A tile that is one press target with a remove button inside it: the tile
  // is not a button itself, so the remove button can be one.
  function pressable(cls, removeCls, app, onRemove, removeTitle) {
    const tile = MV.el('div', cls);
    tile.tabIndex = 0;
    tile.setAttribute('role', 'button');
    name(tile, app.name);
    tile.setAttribute('data-i18n-skip', '');
    tile.dataset.appId = app.id;
    const remove = MV.el('button', removeCls);
    remove.type = 'button';
    remove.title = tt(removeTitle);
    remove.setAttribute('aria-label', tt(removeTitle));
    remove.tabIndex = -1;
    remove.appendChild(MV.icon('x'));
    remove.addEventListener('click', (e) => { e.stopPropagation(); onRemove(tile); });
    tile.addEventListener('click', () => launchApp(app));
    tile.addEventListener('keydown', (e) => {
      if (e.target !== tile) return;
      if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); launchApp(app); }
    });
    return { tile, remove };
  }

  function quickTile(app, fresh) {
    const { tile, remove } = pressable('app-tile' + (fresh ? ' pop' : ''), 'app-remove', app, (t) => {
      if (t.classList.contains('removing')) return;
      t.classList.add('removing');
      setTimeout(() => removeApp(app), REMOVE_FADE_MS);
    }, 'Remover');
    tile.appendChild(makeAppIcon(app));
    tile.appendChild(MV.el('span', 'app-name', app.name));
    tile.appendChild(remove);
    return tile;
  }

  function quickEmpty() {
    const box = MV.el('div', 'quick-empty');
    box.appendChild(MV.icon('layout-grid'));
    box.appendChild(MV.el('b', null, tt('Nenhum app adicionado')));
    box.appendChild(MV.el('span', null, tt('Adicione seus apps favoritos para abri-los com um clique.')));
    return box;
  }

  function dockItem(app, fresh) {
    const { tile, remove } = pressable('dock-item' + (fresh ? ' pop' : ''), 'dock-remove', app, () => removeApp(app), 'Remover da dock');
    tile.appendChild(makeAppIcon(app));
    tile.appendChild(remove);
    return tile;
  }

  function dockGroup(list, open) {
    const item = MV.el('button', 'dock-item dock-group');
    item.type = 'button';
    name(item, tt('Mais ({n})', { n: list.length }));
    item.appendChild(makeGroupIcon(list));
    item.addEventListener('click', open);
    return item;
  }

  function addTile(cls) {
    const b = MV.el('button', cls);
    b.type = 'button';
    name(b, tt('Adicionar apps'));
    b.appendChild(MV.use('i-plus'));
    b.addEventListener('click', openAppsModal);
    return b;
  }

  function dockEmpty() { return MV.el('span', 'dock-empty', tt('Nenhum app na dock. Use + para adicionar.')); }

  function dockOn() { return MV.settings.quick_dock === true; }
  function homeOn() { return MV.settings.quick_apps_home === true; }

  function renderDock() {
    if (!dockStrip || !dockOn()) return;
    dockStrip.refresh();
  }

  // ---------------- Home grid ----------------
  function closePopovers() {
    let closed = false;
    for (const pop of document.querySelectorAll('.home-quick-pop')) { pop.remove(); closed = true; }
    for (const b of document.querySelectorAll('.home-quick-group.open')) b.classList.remove('open');
    return closed;
  }

  function homeItem(app, cls) {
    const b = MV.el('button', cls || 'home-quick-item');
    b.type = 'button';
    name(b, app.name);
    b.setAttribute('data-i18n-skip', '');
    b.dataset.appId = app.id;
    b.appendChild(makeAppIcon(app));
    b.addEventListener('click', () => { closePopovers(); launchApp(app); });
    return b;
  }

  function toggleGroupPopover(button, overflow) {
    const wasOpen = button.classList.contains('open');
    closePopovers();
    if (wasOpen) return;
    const card = $('home-card');
    const pop = MV.el('div', 'home-quick-pop');
    pop.setAttribute('role', 'menu');
    for (const app of overflow) pop.appendChild(homeItem(app, 'home-quick-pop-item'));
    const c = card.getBoundingClientRect();
    const r = button.getBoundingClientRect();
    pop.style.bottom = Math.round(c.bottom - r.top + 6) + 'px';
    pop.style.left = Math.round(r.left + r.width / 2 - c.left) + 'px';
    pop.style.maxHeight = Math.max(60, Math.round(r.top - c.top - 10)) + 'px';
    $('home-quick-panel').appendChild(pop);
    button.classList.add('open');
  }

  function renderHomeQuickApps() {
    const panel = $('home-quick-panel');
    closePopovers();
    if (!homeOn()) { panel.replaceChildren(); return; }
    const list = apps();
    const head = MV.el('div', 'home-quick-head');
    head.appendChild(MV.el('b', null, tt('Acesso Rápido')));
    head.appendChild(MV.el('span', null, tt('Apps fixados')));
    const grid = MV.el('div', 'home-quick-grid');
    const overflow = list.length > HOME_MAX ? list.slice(HOME_WITH_GROUP) : [];
    const shown = overflow.length ? list.slice(0, HOME_WITH_GROUP) : list;
    for (const app of shown) grid.appendChild(homeItem(app));
    if (overflow.length) {
      const g = MV.el('button', 'home-quick-item home-quick-group');
      g.type = 'button';
      name(g, tt('Mais ({n})', { n: overflow.length }));
      g.appendChild(makeGroupIcon(overflow));
      g.addEventListener('click', () => toggleGroupPopover(g, overflow));
      grid.appendChild(g);
    }
    grid.appendChild(addTile('home-quick-item home-quick-add'));
    panel.replaceChildren(head, grid);
  }

  // ---------------- the picker ----------------
  const pick = { allApps: null, failed: false, loading: null, selection: new Map(), lazy: null, built: false };

  function normalise(text) {
    return String(text).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  }

  function pickerOpen() { const m = $('apps-modal'); return !!m && !m.hidden; }

  function buildModal() {
    if (pick.built) return;
    pick.built = true;
    const modal = $('apps-modal');
    const dialog = MV.el('div', 'apps-dialog');
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    dialog.setAttribute('aria-labelledby', 'apps-title');
    const head = MV.el('div', 'apps-head');
    const title = MV.el('b', 'apps-title');
    title.id = 'apps-title';
    const close = MV.el('button', 'apps-close');
    close.id = 'apps-close';
    close.type = 'button';
    close.appendChild(MV.icon('x'));
    head.append(title, close);
    const search = MV.el('label', 'apps-search');
    search.appendChild(MV.icon('search'));
    const input = MV.el('input');
    input.id = 'apps-search';
    input.type = 'text';
    input.autocomplete = 'off';
    input.spellcheck = false;
    search.appendChild(input);
    const grid = MV.el('div', 'pick-grid');
    grid.id = 'pick-grid';
    const foot = MV.el('div', 'apps-foot');
    const count = MV.el('span', 'apps-count');
    count.id = 'apps-count';
    const cancel = MV.el('button', 'wbtn');
    cancel.id = 'apps-cancel';
    cancel.type = 'button';
    const save = MV.el('button', 'wbtn primary');
    save.id = 'apps-save';
    save.type = 'button';
    foot.append(count, cancel, save);
    dialog.append(head, search, grid, foot);
    modal.replaceChildren(dialog);
    MV.refreshIcons(modal);

    close.addEventListener('click', closeAppsModal);
    cancel.addEventListener('click', closeAppsModal);
    save.addEventListener('click', saveApps);
    input.addEventListener('input', () => { if (pick.allApps) renderPickGrid(); });
    modal.addEventListener('pointerdown', (e) => { if (e.target === modal) closeAppsModal(); });
    if (typeof IntersectionObserver === 'function') {
      pick.lazy = new IntersectionObserver((entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          pick.lazy.unobserve(entry.target);
          if (entry.target.__loadIcon) entry.target.__loadIcon();
        }
      }, { root: grid, rootMargin: LAZY_MARGIN_PX + 'px' });
    }
    paintModalTexts();
  }

  function paintModalTexts() {
    if (!pick.built) return;
    $('apps-title').textContent = tt('Adicionar apps');
    const close = $('apps-close');
    close.title = tt('Fechar');
    close.setAttribute('aria-label', tt('Fechar'));
    $('apps-search').placeholder = tt('Pesquisar apps');
    $('apps-cancel').textContent = tt('Cancelar');
    $('apps-save').textContent = tt('Salvar');
    updateFooter();
  }

  function updateFooter() {
    const n = pick.selection.size;
    $('apps-count').textContent = n === 0 ? tt('Nenhum app selecionado') : n === 1 ? tt('1 app selecionado') : tt('{n} apps selecionados', { n });
    $('apps-save').disabled = n === 0;
  }

  function pickMessage(text, spinner) {
    const box = MV.el('div', 'pick-message');
    if (spinner) box.appendChild(MV.el('span', 'spinner'));
    box.appendChild(MV.el('span', null, tt(text)));
    $('pick-grid').replaceChildren(box);
  }

  function openAppsModal() {
    buildModal();
    closePopovers();
    pick.selection.clear();
    const input = $('apps-search');
    input.value = '';
    updateFooter();
    const modal = $('apps-modal');
    modal.hidden = false;
    modal.classList.add('show');
    try { input.focus({ preventScroll: true }); } catch (e) { input.focus(); }
    if (pick.allApps) { renderPickGrid(); return; }
    pickMessage('Carregando apps do computador…', true);
    loadApps();
  }

  function loadApps() {
    if (pick.loading) return pick.loading;
    pick.loading = MV.invoke('list_apps', {}).then((list) => {
      const valid = (Array.isArray(list) ? list : []).filter((a) => a && isText(a.id) && isText(a.name));
      const collator = new Intl.Collator(MV.locale(), { sensitivity: 'base' });
      pick.allApps = valid.map((a) => ({ id: a.id, name: a.name })).sort((a, b) => collator.compare(a.name, b.name));
      pick.failed = false;
    }, () => { pick.failed = true; }).then(() => {
      pick.loading = null;
      if (!pickerOpen()) return;
      if (!pick.allApps) { pickMessage('Não foi possível listar os apps'); return; }
      renderPickGrid();
    });
    return pick.loading;
  }

  function closeAppsModal() {
    const modal = $('apps-modal');
    if (!modal) return;
    modal.hidden = true;
    modal.classList.remove('show');
  }

  function renderPickGrid() {
    const grid = $('pick-grid');
    const query = normalise($('apps-search').value.trim());
    const list = query ? pick.allApps.filter((a) => normalise(a.name).includes(query)) : pick.allApps;
    grid.scrollTop = 0;
    if (pick.lazy) pick.lazy.disconnect();
    if (!list.length) { pickMessage(query ? 'Nenhum app encontrado' : 'Nenhum app disponível'); return; }
    const pinned = new Set(apps().map((a) => a.id));
    const tiles = list.map((app, i) => {
      const tile = MV.el('button', 'pick-tile');
      tile.type = 'button';
      tile.setAttribute('data-i18n-skip', '');
      tile.dataset.appId = app.id;
      tile.style.animationDelay = Math.min(i, PICK_STAGGER_MAX) * PICK_STAGGER_MS + 'ms';
      tile.appendChild(makeAppIcon(app, pick.lazy));
      tile.appendChild(MV.el('span', 'pick-name', app.name));
      const check = MV.el('span', 'pick-check');
      check.appendChild(MV.use('i-check'));
      tile.appendChild(check);
      if (pinned.has(app.id)) {
        tile.classList.add('pinned');
        tile.setAttribute('aria-disabled', 'true');
        name(tile, tt('{name} (já adicionado)', { name: app.name }));
        return tile;
      }
      name(tile, app.name);
      if (pick.selection.has(app.id)) tile.classList.add('selected');
      tile.setAttribute('aria-pressed', String(pick.selection.has(app.id)));
      tile.addEventListener('click', () => {
        if (pick.selection.has(app.id)) pick.selection.delete(app.id);
        else pick.selection.set(app.id, app);
        const on = pick.selection.has(app.id);
        tile.classList.toggle('selected', on);
        tile.setAttribute('aria-pressed', String(on));
        updateFooter();
      });
      return tile;
    });
    grid.replaceChildren(...tiles);
  }

  function saveApps() {
    if (!pick.selection.size) return;
    const pinned = new Set(apps().map((a) => a.id));
    const added = [];
    for (const app of pick.selection.values()) {
      if (pinned.has(app.id)) continue;
      pinned.add(app.id);
      added.push({ id: app.id, name: app.name });
    }
    MV.store.data.apps = apps().concat(added);
    MV.store.queueSave();
    closeAppsModal();
    const ids = added.map((a) => a.id);
    setTimeout(() => renderQuick(ids), SAVE_REPAINT_MS);
    MV.ui.showToast(added.length === 1 ? 'App adicionado!' : tt('{n} apps adicionados!', { n: added.length }));
  }

  // ---------------- all three ----------------
  function renderQuick(newIds) {
    if (tabStrip) {
      if (newIds && newIds.length) tabStrip.showLast(newIds);
      else tabStrip.refresh();
    }
    renderHomeQuickApps();
    if (newIds && newIds.length && dockStrip && dockOn()) for (const id of newIds) dockStrip.st.fresh.add(id);
    renderDock();
  }

  function wire() {
    tabStrip = createStrip($('quick-area'), {
      capacity: TAB_CAPACITY, sectioned: true, dots: true, tile: quickTile, empty: quickEmpty,
    });
    dockStrip = createStrip($('dock'), {
      capacity: DOCK_CAPACITY, sectioned: false, dots: false, tile: dockItem, empty: dockEmpty,
      groupTile: dockGroup, extra: () => addTile('dock-item dock-add'),
    });
    $('btn-add-app').addEventListener('click', openAppsModal);
    let dockShown = false;
    MV.onSettings(() => {
      renderHomeQuickApps();
      renderDock();
      // The dock changes the height of what lies under the panel.
      if (dockOn() !== dockShown) { dockShown = dockOn(); MV.ui.scheduleHotUpdates(); }
    });
    MV.ui.onCollapse(() => {
      for (const s of strips) s.reset();
      closePopovers();
      closeAppsModal();
    });
    MV.ui.onEscape(closePopovers);
    document.addEventListener('pointerdown', (e) => {
      const t = e.target;
      if (t && t.closest && t.closest('.home-quick-pop, .home-quick-group')) return;
      closePopovers();
    }, true);
    window.addEventListener('morvek-language', () => {
      for (const s of strips) s.relabel();
      renderQuick();
      paintModalTexts();
      if (pickerOpen() && pick.allApps) renderPickGrid();
    });
  }

  MV.requestIcon = requestIcon;
  MV.quick = {
    requestIcon, makeAppIcon, makeGroupIcon, launchApp, removeApp, createStrip, renderQuick, renderHomeQuickApps,
    renderDock, openAppsModal, closeAppsModal, renderPickGrid, saveApps, strips, pick, icons,
    tab: () => tabStrip, dock: () => dockStrip, wire,
  };
})();
