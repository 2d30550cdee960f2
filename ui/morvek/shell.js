// The page shell: live areas reported to the native side (set_hot), the
// collapsed/expanded state and what expands or collapses it, stealth, the
// strip below the morvek, and the toast.
(function () {
  'use strict';
  const MV = window.MV;
  const $ = MV.$;
  const HOT_LOOP_MS = 420;
  const HOT_MIN_GAP_MS = 33;
  const HOVER_DELAY_MS = 350;
  const TOAST_MS = 1600;

  const st = {
    isCollapsed: false,
    expandCfg: { mode: 'delay' },
    winState: { onTop: false, overApp: false },
    lastHotRects: '',
    lastDrawn: '',
    hotUpdateFrame: 0,
    below: { dock: false, notes: 'hover' },
    hoverTimer: 0,
    hovered: false,
    // The pointer's last place in the page, and where it was when the morvek
    // collapsed, until it moves from there.
    pointerAt: null,
    restingAt: null,
    toastTimer: 0,
  };
  // Other sections hook into collapse and the Escape chain.
  const collapseHooks = [];
  const canCollapse = [];

  function box(el, s) {
    const r = el.getBoundingClientRect();
    return [r.left * s, r.top * s, r.width * s, r.height * s];
  }

  function appendFileMenuHotRect(rects, s) {
    const menu = $('file-context-menu');
    if (!menu || menu.hidden) return;
    const r = box(menu, s);
    const g = 6 * s;
    rects.push([r[0] - g, r[1] - g, r[2] + 2 * g, r[3] + 2 * g]);
  }

  function setHotRects(rects) {
    const sig = rects.map((r) => r.map((v) => Math.round(v)).join(',')).join(';');
    if (sig === st.lastHotRects) return;
    st.lastHotRects = sig;
    MV.call('set_hot', { rects });
  }

  // What the page draws: each shown box with its corner radii, in physical
  // pixels. Where nothing composites, the window is shown only there.
  function shown(el) {
    if (!el || el.getClientRects().length === 0) return false;
    const cs = getComputedStyle(el);
    return cs.visibility !== 'hidden' && parseFloat(cs.opacity) > 0;
  }
  function radius(v, side) {
    const n = parseFloat(v) || 0;
    return /%$/.test(v) ? (n / 100) * side : n;
  }
  function drawnBox(el, s) {
    const r = el.getBoundingClientRect();
    const cs = getComputedStyle(el);
    const side = Math.min(r.width, r.height);
    const radii = [cs.borderTopLeftRadius, cs.borderTopRightRadius, cs.borderBottomRightRadius, cs.borderBottomLeftRadius]
      .map((v) => radius(v, side) * s);
    return [r.left * s, r.top * s, r.width * s, r.height * s, radii];
  }
  function drawnBelow(out, s) {
    const below = $('below');
    if (!shown(below)) return;
    for (const child of below.children) {
      if (!shown(child)) continue;
      if (child.id === 'wdg-row') {
        for (const card of child.children) if (shown(card)) out.push(drawnBox(card, s));
      } else if (child.id === 'notes') {
        // The handle's row is empty but for its small bar.
        const bar = child.querySelector('.notes-handle > span');
        const notesBox = child.querySelector('.notes-box');
        if (shown(bar)) out.push(drawnBox(bar, s));
        if (shown(notesBox)) out.push(drawnBox(notesBox, s));
      } else {
        out.push(drawnBox(child, s));
      }
    }
  }
  function reportDrawn(s, stealth) {
    const out = [];
    const morvek = $('morvek');
    const copy = $('copy-panel');
    const menu = $('file-context-menu');
    const toast = $('toast');
    if (!stealth) out.push(drawnBox(morvek, s));
    if (!stealth && $('task-bar').classList.contains('show')) out.push(drawnBox($('task-bar').querySelector('.task-bar'), s));
    if (copy && copy.classList.contains('show')) out.push(drawnBox(copy, s));
    if (menu && !menu.hidden) out.push(drawnBox(menu, s));
    if (!stealth && !st.isCollapsed) drawnBelow(out, s);
    if (toast && toast.classList.contains('show')) out.push(drawnBox(toast, s));
    const sig = JSON.stringify(out.map((r) => r.flat().map((v) => Math.round(v))));
    if (sig === st.lastDrawn) return;
    st.lastDrawn = sig;
    MV.call('set_drawn', { rects: out });
  }

  function reportHot() {
    if (!MV.hasBridge) return;
    const s = window.devicePixelRatio || 1;
    const morvek = $('morvek');
    const copy = $('copy-panel');
    const rects = [];
    const stealth = morvek.classList.contains('stealth') || morvek.classList.contains('fps-mode-hidden');
    reportDrawn(s, stealth);
    if (stealth) {
      if (copy && copy.classList.contains('show')) rects.push(box(copy, s));
      appendFileMenuHotRect(rects, s);
      setHotRects(rects);
      return;
    }
    rects.push(box(morvek, s));
    const bar = $('task-bar');
    if (bar.classList.contains('show')) rects.push(box(bar, s));
    if (copy && copy.classList.contains('show')) rects.push(box(copy, s));
    appendFileMenuHotRect(rects, s);
    if (!st.isCollapsed) {
      const below = $('below').getBoundingClientRect();
      if (below.width > 0 && below.height > 0) {
        rects.push([below.left * s, (below.top - 12) * s, below.width * s, (below.height + 12) * s]);
      }
    }
    setHotRects(rects);
  }

  function scheduleHotUpdates() {
    if (st.hotUpdateFrame) cancelAnimationFrame(st.hotUpdateFrame);
    const start = performance.now();
    let last = -Infinity;
    const step = (now) => {
      if (now - start >= HOT_LOOP_MS) { st.hotUpdateFrame = 0; reportHot(); return; }
      if (now - last >= HOT_MIN_GAP_MS) { last = now; reportHot(); }
      st.hotUpdateFrame = requestAnimationFrame(step);
    };
    st.hotUpdateFrame = requestAnimationFrame(step);
  }

  function collapse() {
    if (st.isCollapsed) return;
    for (const fn of canCollapse) if (!fn()) return;
    st.isCollapsed = true;
    st.restingAt = st.hovered ? st.pointerAt : null;
    st.hovered = false;
    for (const fn of collapseHooks) { try { fn(); } catch (e) { setTimeout(() => { throw e; }); } }
    $('task-bar').classList.remove('show');
    const modal = $('apps-modal');
    if (modal) modal.hidden = true;
    $('morvek').classList.add('collapsed');
    scheduleHotUpdates();
  }

  function expand(focus) {
    if (!st.isCollapsed) return;
    st.isCollapsed = false;
    const copy = $('copy-panel');
    if (copy) copy.classList.remove('show');
    $('morvek').classList.remove('collapsed');
    scheduleHotUpdates();
    if (focus !== false) {
      try {
        const w = MV.shell && MV.shell.window && MV.shell.window.getCurrentWindow();
        if (w && typeof w.setFocus === 'function') Promise.resolve(w.setFocus()).catch(() => {});
      } catch (e) { /* focusing is a courtesy */ }
    }
  }

  function inStealth() { return $('morvek').classList.contains('stealth'); }

  // The morvek shrinks from under a pointer left on it (on the app just
  // clicked, say), and the engine then reports that pointer over the pill at
  // the same spot, as it also does when the pill appears under it: no hover,
  // the user did not move. A pointer that moved since the collapse opens it,
  // and so does one that left the page meanwhile, wherever it comes back.
  function atRest(e) {
    const r = st.restingAt;
    return !!r && !!e && e.clientX === r.x && e.clientY === r.y;
  }
  function notePointer(e) {
    st.pointerAt = { x: e.clientX, y: e.clientY };
    if (!atRest(e)) st.restingAt = null;
  }
  function pointerLeftPage(e) {
    if (e.relatedTarget) return;
    st.pointerAt = null;
    st.restingAt = null;
  }

  function expandOnHover(e) {
    if (atRest(e)) return;
    st.hovered = true;
    if (!st.isCollapsed || inStealth()) return;
    const mode = st.expandCfg.mode;
    if (mode === 'click') return;
    if (mode === 'hover') { expand(); return; }
    if (st.hoverTimer) return;
    st.hoverTimer = setTimeout(() => {
      st.hoverTimer = 0;
      if (st.hovered && st.isCollapsed) expand();
    }, HOVER_DELAY_MS);
  }

  function showToast(message) {
    $('toast-text').textContent = MV.tt(message);
    $('toast').classList.add('show');
    scheduleHotUpdates();
    clearTimeout(st.toastTimer);
    st.toastTimer = setTimeout(() => {
      $('toast').classList.remove('show');
      scheduleHotUpdates();
    }, TOAST_MS);
  }

  // Escape: each section may take the key first; otherwise the task bar, then collapse.
  const escapeSteps = [];
  function onEscape() {
    const modal = $('apps-modal');
    if (modal && !modal.hidden) { modal.hidden = true; return; }
    for (const step of escapeSteps) if (step()) return;
    const bar = $('task-bar');
    if (bar.classList.contains('show')) { bar.classList.remove('show'); reportHot(); return; }
    collapse();
  }

  function applyWindowSettings(s) {
    const m = s.expand_mode;
    st.expandCfg.mode = m === 'hover' || m === 'delay' || m === 'click' ? m : 'delay';
    st.winState.onTop = s.always_on_top === true;
    updateOverApp();
  }
  function updateOverApp() {
    document.body.classList.toggle('over-app', st.winState.onTop && st.winState.overApp);
  }
  function applyForeground(f) {
    st.winState.overApp = !!(f && f.overApp);
    updateOverApp();
  }
  function setStealth(on) {
    $('morvek').classList.toggle('stealth', !!on);
    if (on) collapse();
    reportHot();
    scheduleHotUpdates();
  }

  const belowHooks = [];
  function applyBelowSettings(s) {
    st.below.dock = s.quick_dock === true;
    const n = s.notes_widget;
    st.below.notes = n === 'off' || n === 'hover' || n === 'always' ? n : 'hover';
    $('dock').classList.toggle('on', st.below.dock);
    for (const fn of belowHooks) fn(st.below);
  }

  // Presses on these stay inside the morvek's own world: the file menu and the
  // rename dialog live at the end of body but belong to the Files tab.
  const INSIDE = '#morvek, #task-bar, #below, #file-context-menu, #file-rename-dialog';

  function wire() {
    const morvek = $('morvek');
    document.addEventListener('mousemove', notePointer, true);
    document.addEventListener('mousedown', notePointer, true);
    document.addEventListener('mouseout', pointerLeftPage, true);
    morvek.addEventListener('mouseenter', expandOnHover);
    morvek.addEventListener('mousemove', expandOnHover);
    morvek.addEventListener('mouseleave', () => {
      st.hovered = false;
      clearTimeout(st.hoverTimer);
      st.hoverTimer = 0;
    });
    morvek.addEventListener('click', (e) => {
      if (!st.isCollapsed) return;
      e.stopPropagation();
      expand();
    });
    document.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') onEscape();
    });
    document.addEventListener('pointerdown', (e) => {
      const t = e.target;
      if (t && t.closest && t.closest(INSIDE)) return;
      collapse();
    }, true);
    morvek.addEventListener('transitionend', reportHot);
    $('below').addEventListener('transitionend', reportHot);
    window.addEventListener('resize', reportHot);
    window.addEventListener('blur', collapse);
    const notes = $('notes');
    notes.addEventListener('mouseenter', scheduleHotUpdates);
    notes.addEventListener('mouseleave', scheduleHotUpdates);

    MV.listen('collapse_morvek', collapse);
    MV.listen('morvek_stealth', (on) => setStealth(on === true));
    MV.listen('toggle_morvek', () => (st.isCollapsed ? expand() : collapse()));
    MV.listen('foreground_state', applyForeground);
    MV.listen('fps_mode_transition', (p) => {
      $('morvek').classList.toggle('fps-mode-hidden', p === 'hide');
      scheduleHotUpdates();
    });
    try {
      const w = MV.shell && MV.shell.window && MV.shell.window.getCurrentWindow();
      if (w) {
        if (typeof w.listen === 'function') Promise.resolve(w.listen('blur', collapse)).catch(() => {});
        if (typeof w.onFocusChanged === 'function') {
          Promise.resolve(w.onFocusChanged((e) => {
            const focused = e && typeof e === 'object' && 'payload' in e ? e.payload : e;
            if (focused === false) collapse();
          })).catch(() => {});
        }
      }
    } catch (e) { /* without window events the native collapse still works */ }
    MV.onSettings((s) => { applyWindowSettings(s); applyBelowSettings(s); });
    window.__collapseMorvek = collapse;
  }

  function start() {
    MV.invoke('get_foreground_state', {}).then(applyForeground, () => {});
    MV.invoke('get_stealth', {}).then((on) => setStealth(on === true), () => {});
    requestAnimationFrame(reportHot);
  }

  MV.ui = {
    st, expand, collapse, reportHot, scheduleHotUpdates, showToast, setStealth,
    isCollapsed: () => st.isCollapsed,
    onCollapse: (fn) => collapseHooks.push(fn),
    collapseGuard: (fn) => canCollapse.push(fn),
    onEscape: (fn) => escapeSteps.push(fn),
    onBelow: (fn) => belowHooks.push(fn),
    wire, start,
  };
})();
