// Widget cards under the panel (Pomodoro and stopwatch), their tray in the
// panel's corner and their indicator in the collapsed pill.
(function () {
  'use strict';
  const MV = window.MV;
  const $ = MV.$;
  const RING = 276.46;
  const PILL_RING = 50.27;
  const TICK_MS = 250;
  const STORE_KEY = 'sv-widgets';
  const PHASES = {
    focus: { label: 'Foco', color: '#ff8a65', done: 'Foco concluído! Hora da pausa' },
    short: { label: 'Pausa curta', color: '#5ee0a0', done: 'Pausa terminou. Hora de focar' },
    long: { label: 'Pausa longa', color: '#6bb7ff', done: 'Pausa terminou. Hora de focar' },
  };

  const cfg = { widgets: true, pill: true, focus: 25, short: 5, long: 15, cycles: 4, auto: false, sound: true };
  const pomo = { phase: 'focus', running: false, started: false, endAt: 0, left: 25 * 60000, count: 0 };
  const sw = { running: false, startAt: 0, base: 0, laps: [] };
  let tray = { open: { pomodoro: false, stopwatch: false }, notesFlip: false };
  let tickTimer = 0;
  let frame = 0;
  let dotsKey = '';

  const pad2 = (n) => String(n).padStart(2, '0');
  function fmtClock(ms) {
    const s = Math.max(0, Math.ceil(ms / 1000));
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    return (h ? h + ':' + pad2(m) : pad2(m)) + ':' + pad2(s % 60);
  }
  function fmtWatch(ms, centis) {
    const cs = Math.max(0, Math.floor(ms / 10));
    const s = Math.floor(cs / 100);
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    const base = (h ? h + ':' + pad2(m) : pad2(m)) + ':' + pad2(s % 60);
    return centis ? base + '.' + pad2(cs % 100) : base;
  }

  const phaseLen = (p) => (cfg[p || pomo.phase] || 0) * 60000;
  const remaining = () => (pomo.running ? Math.max(0, pomo.endAt - Date.now()) : pomo.left);
  const elapsed = () => sw.base + (sw.running ? Date.now() - sw.startAt : 0);

  // ---- Pomodoro ----
  function pomoToggle() {
    if (pomo.running) {
      pomo.left = remaining();
      pomo.running = false;
    } else {
      if (pomo.left <= 0) pomo.left = phaseLen();
      pomo.endAt = Date.now() + pomo.left;
      pomo.running = true;
      pomo.started = true;
    }
    onTimersChanged();
  }
  function pomoAdvance(opts) {
    const completed = !!(opts && opts.completed);
    const autoStart = !!(opts && opts.autoStart);
    if (pomo.phase === 'focus') {
      if (completed) pomo.count++;
      pomo.phase = pomo.count >= cfg.cycles ? 'long' : 'short';
    } else {
      if (pomo.phase === 'long') pomo.count = 0;
      pomo.phase = 'focus';
    }
    pomo.left = phaseLen();
    pomo.started = false;
    pomo.running = false;
    if (autoStart && cfg.auto) {
      pomo.endAt = Date.now() + pomo.left;
      pomo.running = true;
      pomo.started = true;
    }
    onTimersChanged();
  }
  function pomoReset() {
    pomo.running = false;
    pomo.started = false;
    pomo.phase = 'focus';
    pomo.count = 0;
    pomo.left = phaseLen('focus');
    onTimersChanged();
  }
  function phaseEnded() {
    const message = MV.tt(PHASES[pomo.phase].done);
    pomoAdvance({ completed: true, autoStart: true });
    MV.ui.showToast(message);
    flashPill(message);
    if (cfg.sound) MV.call('play_alert', {});
  }
  function renderPomo() {
    const card = $('w-pomodoro');
    const ph = PHASES[pomo.phase];
    card.style.setProperty('--ph', ph.color);
    const rem = remaining();
    const len = phaseLen();
    $('pm-time').textContent = fmtClock(rem);
    $('pm-prg').style.strokeDashoffset = String(len > 0 ? RING * (1 - rem / len) : RING);
    $('pm-phase').textContent = MV.tt(ph.label);
    $('pm-toggle').textContent = MV.tt(pomo.running ? 'Pausar' : pomo.started ? 'Continuar' : 'Iniciar');
    const key = cfg.cycles + ':' + pomo.count;
    if (key !== dotsKey) {
      dotsKey = key;
      const dots = $('pm-dots');
      dots.textContent = '';
      for (let i = 0; i < cfg.cycles; i++) dots.appendChild(MV.el('span', i < pomo.count ? 'on' : ''));
    }
  }

  // ---- stopwatch ----
  function swToggle() {
    if (sw.running) { sw.base += Date.now() - sw.startAt; sw.running = false; }
    else { sw.startAt = Date.now(); sw.running = true; }
    onTimersChanged();
  }
  function swLap() {
    const total = elapsed();
    if (total === 0) return;
    const prev = sw.laps.length ? sw.laps[0].total : 0;
    sw.laps.unshift({ n: sw.laps.length + 1, total, split: total - prev });
    renderLaps();
  }
  function swReset() {
    sw.running = false;
    sw.base = 0;
    sw.laps = [];
    onTimersChanged();
    renderLaps();
  }
  function renderSw() {
    $('sw-time').textContent = fmtWatch(elapsed(), true);
    $('sw-toggle').textContent = MV.tt(sw.running ? 'Pausar' : sw.base > 0 ? 'Continuar' : 'Iniciar');
    $('sw-lap').disabled = !sw.running && elapsed() === 0;
  }
  function renderLaps() {
    const box = $('sw-laps');
    box.textContent = '';
    if (!sw.laps.length) { box.appendChild(MV.el('span', 'none', MV.tt('Sem voltas'))); return; }
    for (const lap of sw.laps) {
      const row = MV.el('div', 'lap');
      row.appendChild(MV.el('span', '', MV.tt('Volta {n}', { n: lap.n })));
      const right = MV.el('span');
      right.appendChild(MV.el('b', '', fmtWatch(lap.split, true)));
      right.appendChild(document.createTextNode(' · ' + fmtWatch(lap.total, false)));
      row.appendChild(right);
      box.appendChild(row);
    }
  }

  // ---- ticking ----
  const cardVisible = (name) => cfg.widgets && tray.open[name] && !MV.ui.isCollapsed();
  function frameLoop() {
    frame = 0;
    if (!sw.running || !cardVisible('stopwatch')) return;
    renderSw();
    frame = requestAnimationFrame(frameLoop);
  }
  function tick() {
    if (pomo.running && Date.now() >= pomo.endAt) phaseEnded();
    if (cardVisible('pomodoro')) renderPomo();
    if (sw.running && cardVisible('stopwatch') && !frame) frame = requestAnimationFrame(frameLoop);
    if (!cardVisible('stopwatch')) renderSw();
    updatePill();
  }
  function onTimersChanged() {
    const any = pomo.running || sw.running;
    if (any && !tickTimer) tickTimer = setInterval(tick, TICK_MS);
    if (!any && tickTimer) { clearInterval(tickTimer); tickTimer = 0; }
    renderPomo();
    renderSw();
    updatePill();
    refreshTray();
  }

  // ---- pill ----
  function updatePill() {
    const morvek = $('morvek');
    let which = null;
    if (cfg.widgets && cfg.pill) which = pomo.running ? 'pomo' : sw.running ? 'sw' : null;
    const was = morvek.classList.contains('timing');
    morvek.classList.toggle('timing', !!which);
    if (was !== !!which) MV.ui.scheduleHotUpdates();
    if (!which) return;
    let color;
    let progress;
    let text;
    if (which === 'pomo') {
      color = PHASES[pomo.phase].color;
      const len = phaseLen();
      progress = len > 0 ? remaining() / len : 0;
      text = fmtClock(remaining());
    } else {
      color = '#6bb7ff';
      progress = 1 - (elapsed() % 60000) / 60000;
      text = fmtWatch(elapsed(), false);
    }
    morvek.style.setProperty('--tm-color', color);
    $('pill-tm-prg').style.strokeDashoffset = String(PILL_RING * (1 - progress));
    $('pill-tm-time').textContent = text;
  }
  function flashPill(text, ms) {
    if (!cfg.pill) return;
    MV.clock.flashText(MV.tt(text), ms === undefined ? 6000 : ms);
  }

  // ---- tray ----
  function readTray() {
    try {
      const v = JSON.parse(localStorage.getItem(STORE_KEY));
      if (v && typeof v === 'object') {
        tray = { open: { pomodoro: !!(v.open && v.open.pomodoro === true), stopwatch: !!(v.open && v.open.stopwatch === true) }, notesFlip: v.notesFlip === true };
      }
    } catch (e) { /* nothing open */ }
  }
  function saveTray() {
    try { localStorage.setItem(STORE_KEY, JSON.stringify(tray)); } catch (e) { /* not remembered */ }
  }
  function setTrayOpen(open) { $('tray').classList.toggle('open', !!open); }
  function notesFlipped() { return tray.notesFlip && cfg.widgets; }
  function refreshTray() {
    const t = $('tray');
    t.classList.toggle('widgets-off', !cfg.widgets);
    const calendarShowing = !!(MV.calendar && MV.calendar.showsEvents && MV.calendar.showsEvents());
    t.classList.toggle('hidden-all', !cfg.widgets && !calendarShowing);
    if (MV.notes) MV.notes.refreshNotesClass();
    const mode = MV.ui.st.below.notes;
    for (const b of t.querySelectorAll('.tray-btn[data-w]')) {
      const w = b.dataset.w;
      let on;
      if (w === 'notes') {
        on = (mode === 'always') !== notesFlipped();
        b.hidden = mode === 'off';
      } else {
        on = tray.open[w];
        b.classList.toggle('run', w === 'pomodoro' ? pomo.running : sw.running);
      }
      b.classList.toggle('on', on);
      b.setAttribute('aria-pressed', on ? 'true' : 'false');
    }
    $('w-pomodoro').classList.toggle('show', cfg.widgets && tray.open.pomodoro);
    $('w-stopwatch').classList.toggle('show', cfg.widgets && tray.open.stopwatch);
    $('wdg-row').classList.toggle('show', cfg.widgets && (tray.open.pomodoro || tray.open.stopwatch));
    MV.ui.scheduleHotUpdates();
  }

  function applyWidgetSettings(s) {
    const wasOn = cfg.widgets;
    cfg.widgets = s.show_widgets !== false;
    cfg.pill = s.dynamic_morvek !== false;
    cfg.focus = Number(s.pomodoro_focus) || 25;
    cfg.short = Number(s.pomodoro_short) || 5;
    cfg.long = Number(s.pomodoro_long) || 15;
    cfg.cycles = Number(s.pomodoro_cycles) || 4;
    cfg.auto = s.pomodoro_auto === true;
    cfg.sound = s.widget_sound !== false;
    if (wasOn && !cfg.widgets) {
      pomoReset();
      swReset();
      setTrayOpen(false);
    }
    if (!pomo.running && !pomo.started) pomo.left = phaseLen();
    dotsKey = '';
    renderPomo();
    renderSw();
    renderLaps();
    updatePill();
    refreshTray();
  }

  function onLauncher(action) {
    if (action === 'pomodoro_toggle') pomoToggle();
    else if (action === 'pomodoro_reset') pomoReset();
    else if (action === 'stopwatch_toggle') swToggle();
    else if (action === 'stopwatch_reset') swReset();
    else if (typeof action === 'string' && action.startsWith('flash:')) flashPill(action.slice(6));
  }

  function wire() {
    readTray();
    $('pm-toggle').addEventListener('click', pomoToggle);
    $('pm-skip').addEventListener('click', () => pomoAdvance({ completed: false, autoStart: false }));
    $('pm-reset').addEventListener('click', pomoReset);
    $('sw-toggle').addEventListener('click', swToggle);
    $('sw-lap').addEventListener('click', swLap);
    $('sw-reset').addEventListener('click', swReset);
    $('tray-open').addEventListener('click', () => setTrayOpen(true));
    $('tray-close').addEventListener('click', () => setTrayOpen(false));
    for (const b of document.querySelectorAll('.tray-btn[data-w]')) {
      b.addEventListener('click', () => {
        const w = b.dataset.w;
        if (w === 'notes') tray.notesFlip = !tray.notesFlip;
        else tray.open[w] = !tray.open[w];
        saveTray();
        refreshTray();
      });
    }
    MV.ui.onCollapse(() => setTrayOpen(false));
    MV.ui.onBelow(() => refreshTray());
    MV.onSettings(applyWidgetSettings);
    MV.listen('spotlight_widget', onLauncher);
    window.addEventListener('morvek-language', () => { renderPomo(); renderSw(); renderLaps(); });
  }
  function start() {
    renderPomo();
    renderSw();
    renderLaps();
    refreshTray();
  }

  MV.widgets = {
    pomo, sw, cfg, fmtClock, fmtWatch, pomoToggle, pomoAdvance, pomoReset, phaseEnded, renderPomo, swToggle, swLap, swReset,
    renderSw, renderLaps, onTimersChanged, tick, updatePill, flashPill, setTrayOpen, refreshTray, applyWidgetSettings,
    notesFlipped, wire, start,
  };
})();
