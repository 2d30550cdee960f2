// Time-driven parts of the pill: the clock, the task notice, the
// introduction when the program starts and the farewell when it quits;
// plus the date routines the Home tab shares.
(function () {
  'use strict';
  const MV = window.MV;
  const $ = MV.$;
  const DROP_MS = 1000;
  const LOGO_MS = 2400;
  const ROLL_MS = 820;
  const INTRO_FALLBACK_MS = 25000;
  // A timer may fire a little early; landing just past the minute's turn
  // keeps it from reading the old minute again.
  const CLOCK_LATE_MS = 50;

  const DATE_NAMES = {
    pt: { wd: ['Dom', 'Seg', 'Ter', 'Qua', 'Qui', 'Sex', 'Sáb'], mon: ['Jan', 'Fev', 'Mar', 'Abr', 'Mai', 'Jun', 'Jul', 'Ago', 'Set', 'Out', 'Nov', 'Dez'] },
    en: { wd: ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'], mon: ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'] },
    es: { wd: ['Dom', 'Lun', 'Mar', 'Mié', 'Jue', 'Vie', 'Sáb'], mon: ['Ene', 'Feb', 'Mar', 'Abr', 'May', 'Jun', 'Jul', 'Ago', 'Sep', 'Oct', 'Nov', 'Dic'] },
  };
  const names = () => DATE_NAMES[MV.lang()] || DATE_NAMES.pt;
  const pad2 = (n) => String(n).padStart(2, '0');
  const wdName = (d) => names().wd[d.getDay()];
  const monName = (d) => names().mon[d.getMonth()];
  const dayMonth = (d) => (MV.lang() === 'en' ? monName(d) + ' ' + d.getDate() : d.getDate() + ' de ' + monName(d).toLowerCase());
  const dateKey = (d) => d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
  const startOfDay = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
  const fmtTime = (d) => pad2(d.getHours()) + ':' + pad2(d.getMinutes());

  // ---- clock and task notice ----
  const pillNotice = { enabled: true, everyMs: 15 * 60000, showMs: 4000 };
  let pillNoticeTimer = 0;
  let pillHideTimer = 0;

  // The pill shows hours and minutes, so it wakes once at each minute's turn
  // and writes only a changed text: a tick each second repainted the pill
  // for nothing, and that was most of the program's cost at rest.
  let clockTimer = 0;
  function updateClock() {
    const now = new Date();
    const el = $('pill-time');
    const shown = fmtTime(now);
    if (el.textContent !== shown) el.textContent = shown;
    clearTimeout(clockTimer);
    clockTimer = setTimeout(updateClock, 60000 - (now.getSeconds() * 1000 + now.getMilliseconds()) + CLOCK_LATE_MS);
  }

  function hideNotice() {
    clearTimeout(pillHideTimer);
    pillHideTimer = 0;
    $('pill-swap').classList.remove('show-tasks');
  }
  // Slides a text into the pill for ms; the widgets' flashes share the timer.
  function flashText(text, ms) {
    $('pill-tasks').textContent = text;
    $('pill-swap').classList.add('show-tasks');
    clearTimeout(pillHideTimer);
    pillHideTimer = setTimeout(hideNotice, ms);
  }

  function openTasksToday() {
    const key = dateKey(new Date());
    return MV.store.data.todos.filter((t) => t.date === key && !t.done).length;
  }

  async function showPillTasks() {
    const n = openTasksToday();
    if (n === 0 || !MV.ui.isCollapsed()) return;
    let visible = false;
    try { visible = (await MV.invoke('morvek_visible', {})) === true; } catch (e) { visible = false; }
    if (!visible || !MV.ui.isCollapsed()) return;
    flashText(MV.tt(n === 1 ? 'Você tem {n} tarefa hoje' : 'Você tem {n} tarefas hoje', { n }), pillNotice.showMs);
  }

  function schedulePillNotice() {
    clearTimeout(pillNoticeTimer);
    pillNoticeTimer = 0;
    if (!pillNotice.enabled) return;
    pillNoticeTimer = setTimeout(async () => {
      await showPillTasks();
      schedulePillNotice();
    }, pillNotice.everyMs);
  }

  function applyPillSettings(s) {
    const enabled = s.dynamic_morvek !== false && s.task_notice !== false;
    const everyMs = Math.max(1, Number(s.task_notice_interval) || 15) * 60000;
    const showMs = Math.max(1, Number(s.task_notice_duration) || 4) * 1000;
    const restart = enabled !== pillNotice.enabled || everyMs !== pillNotice.everyMs;
    pillNotice.enabled = enabled;
    pillNotice.everyMs = everyMs;
    pillNotice.showMs = showMs;
    if (!enabled) hideNotice();
    if (restart) schedulePillNotice();
  }

  // ---- introduction ----
  let introStarted = false;
  let introFallback = 0;
  let introEnded = false;
  const afterIntroSteps = [];
  function finishIntro() {
    introStarted = true;
    clearTimeout(introFallback);
    document.body.classList.remove('booting', 'dropping');
    $('pill-view').classList.remove('intro');
    $('pill-cube').classList.remove('roll-target');
    requestAnimationFrame(() => MV.ui.reportHot());
    introEnded = true;
    while (afterIntroSteps.length) afterIntroSteps.shift()();
  }
  // Runs `fn` once the pill is in place (now, when it already is).
  function afterIntro(fn) {
    if (introEnded) fn();
    else afterIntroSteps.push(fn);
  }
  function startIntro() {
    if (introStarted) return;
    introStarted = true;
    clearTimeout(introFallback);
    document.body.classList.remove('booting');
    document.body.classList.add('dropping');
    MV.ui.scheduleHotUpdates();
    setTimeout(() => document.body.classList.remove('dropping'), DROP_MS + 60);
    setTimeout(() => {
      $('pill-cube').classList.add('roll-target');
      setTimeout(finishIntro, ROLL_MS + 80);
    }, LOGO_MS);
  }

  // ---- farewell ----
  let explodeStarted = false;
  function explode() {
    if (explodeStarted) return;
    explodeStarted = true;
    if (MV.eyes) MV.eyes.furious();
    const morvek = $('morvek');
    const r = morvek.getBoundingClientRect();
    const cx = r.left + r.width / 2;
    const cy = r.top + r.height / 2;
    const layer = MV.el('div', 'fx-layer');
    layer.style.cssText = 'position:fixed;inset:0;z-index:99999;pointer-events:none;overflow:hidden';
    document.body.appendChild(layer);
    const SHAKE_MS = 420;
    const frames = [];
    for (let i = 0; i <= 14; i++) {
      const k = i / 14;
      const a = 0.8 + 5 * k;
      const x = (i % 2 === 0 ? 1 : -1) * a;
      const y = (i % 3 === 0 ? -1 : 1) * 0.4 * a;
      frames.push({
        transform: 'translate(' + x.toFixed(2) + 'px,' + y.toFixed(2) + 'px) scale(' + (1 + 0.05 * k).toFixed(3) + ')',
        filter: 'brightness(' + (1 + 0.9 * k).toFixed(2) + ') drop-shadow(0 0 ' + (4 + 14 * k).toFixed(1) + 'px rgba(255,60,30,' + (0.3 + 0.6 * k).toFixed(2) + '))',
      });
    }
    if (typeof morvek.animate !== 'function') return;
    morvek.animate(frames, { duration: SHAKE_MS, easing: 'linear', fill: 'forwards' });
    setTimeout(() => {
      morvek.animate([{ transform: 'scale(1.05)', filter: 'brightness(2.4)', opacity: 1 }, { transform: 'scale(1.35)', filter: 'brightness(5)', opacity: 0 }],
        { duration: 240, easing: 'ease-out', fill: 'forwards' });
      document.querySelector('.stage').animate([{ opacity: 1 }, { opacity: 0 }], { duration: 260, easing: 'ease-in', fill: 'forwards' });
      const size = Math.max(360, 0.9 * r.width);
      const flash = MV.el('div');
      flash.style.cssText = 'position:absolute;left:' + (cx - size / 2) + 'px;top:' + (cy - size / 2) + 'px;width:' + size + 'px;height:' + size +
        'px;border-radius:50%;background:radial-gradient(circle,#fff8e0 0%,#ffb13f 30%,rgba(255,80,30,.5) 55%,transparent 70%)';
      layer.appendChild(flash);
      flash.animate([{ transform: 'scale(.15)', opacity: 1 }, { transform: 'scale(1.3)', opacity: 0 }], { duration: 560, easing: 'ease-out', fill: 'forwards' });
      [[3, 0, 11, 700], [2, 90, 8, 850]].forEach(([bw, delay, sc, dur]) => {
        const ring = MV.el('div');
        ring.style.cssText = 'position:absolute;left:' + (cx - 20) + 'px;top:' + (cy - 20) + 'px;width:40px;height:40px;border-radius:50%;border:' + bw + 'px solid #ff8a2a;opacity:0';
        layer.appendChild(ring);
        ring.animate([{ transform: 'scale(1)', opacity: 1 }, { transform: 'scale(' + sc + ')', opacity: 0 }], { duration: dur, delay, easing: 'ease-out', fill: 'forwards' });
      });
      const count = Math.round(Math.min(96, 30 + (r.width * r.height) / 5000));
      const sparks = ['#ff3b1f', '#ff7a1f', '#ffc13f', '#fff3d6'];
      const pillColor = getComputedStyle(morvek).backgroundColor;
      for (let i = 0; i < count; i++) {
        const px = r.left + Math.random() * r.width;
        const py = r.top + Math.random() * r.height;
        const ang = Math.atan2(py - cy, px - cx) + (Math.random() * 1.2 - 0.6);
        const dist = (90 + Math.random() * 240) * (0.6 + 0.6 * Math.min(1, r.width / 500));
        const dx = Math.cos(ang) * dist;
        const dy = Math.sin(ang) * dist * 0.85;
        const p = MV.el('div');
        const shard = Math.random() < 0.4;
        const w = shard ? 8 + Math.random() * 14 : 3 + Math.random() * 5;
        const h = shard ? 4 + Math.random() * 5 : w;
        const color = shard ? pillColor : sparks[Math.floor(Math.random() * sparks.length)];
        p.style.cssText = 'position:absolute;left:' + px + 'px;top:' + py + 'px;width:' + w + 'px;height:' + h + 'px;background:' + color +
          ';border-radius:' + (shard ? '2px' : '50%') + (shard ? '' : ';box-shadow:0 0 6px ' + color);
        layer.appendChild(p);
        const spin = (Math.random() * 2 - 1) * 540;
        p.animate([
          { transform: 'translate(0,0) rotate(0) scale(1)', opacity: 1 },
          { transform: 'translate(' + dx + 'px,' + dy + 'px) rotate(' + spin + 'deg) scale(1)', opacity: 1, offset: 0.55 },
          { transform: 'translate(' + dx * 1.12 + 'px,' + (dy * 1.12 + 110) + 'px) rotate(' + spin * 1.2 + 'deg) scale(.25)', opacity: 0 },
        ], { duration: 650 + Math.random() * 400, delay: Math.random() * 70, easing: 'cubic-bezier(.2,.7,.3,1)', fill: 'forwards' });
      }
    }, SHAKE_MS);
  }

  function wire() {
    MV.onSettings(applyPillSettings);
    MV.listen('morvek_intro', startIntro);
    MV.listen('morvek_explode', explode);
  }

  function start() {
    updateClock();
    // Timers stand still while the machine sleeps: read the time again when
    // the page comes back.
    document.addEventListener('visibilitychange', updateClock);
    window.addEventListener('focus', updateClock);
    schedulePillNotice();
    if (!MV.shell || !MV.shell.event || typeof MV.shell.event.listen !== 'function') finishIntro();
    else introFallback = setTimeout(() => { if (!introStarted) finishIntro(); }, INTRO_FALLBACK_MS);
  }

  MV.clock = {
    DATE_NAMES, wdName, monName, dayMonth, pad2, dateKey, startOfDay, fmtTime,
    flashText, hideNotice, showPillTasks, applyPillSettings, finishIntro, startIntro, afterIntro, pillNotice, wire, start,
  };
})();
