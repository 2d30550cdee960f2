// The heads-up display beside a game: paints every state the native side
// sends, and nothing else. It takes no input; the hotkey opens the details.
(function () {
  'use strict';

  var FRAME_HISTORY_MS = 30000;
  var SAMPLE_EVERY_MS = 400;
  var COLORS = { good: '#1688ff', warn: '#f4e409', hot: '#ff4d28' };
  var ICONS = ['gauge', 'cpu', 'gpu', 'database'];
  // Where the frames come from: the X Present extension, or window damage
  // for a game that draws without it.
  var SOURCES = { 1: 'Fonte dos quadros: Present', 2: 'Fonte dos quadros: XDamage (sem Present)' };
  var PREVIEW = {
    position: 'left', name: '', shortcut: 'Alt+Shift+F', fps: 75, avg_fps: 74, frame_ms: 13.3,
    low1: 68, low01: 59, target: 75, opacity: 100, metric: 'usage', show_ram: true, ready: true,
    cpu_temp: 62, gpu_temp: 68, gpu_usage: 78, cpu_usage: 38, ram_usage: 62, vram_used_mb: 4820,
    vram_total_mb: 8192, temp_warn: 75, temp_crit: 85, expanded: true
  };

  var shell = window.__SHELL__;
  var lastState = null;
  var frameHistory = [];
  var hud = document.getElementById('hud');
  var $ = function (id) { return document.getElementById(id); };

  function tr(text, vars) {
    return typeof window.tt === 'function' ? window.tt(text, vars) : text;
  }

  function isNum(v) { return typeof v === 'number' && isFinite(v); }
  function whole(v) { return isNum(v) ? String(Math.round(v)) : '--'; }
  function clampPct(v) { return isNum(v) ? Math.max(0, Math.min(100, v)) : 0; }
  function targetOf(s) { return Math.max(1, (isNum(s.target) && s.target) || 60); }

  // ---- tones ----
  function fpsTone(v, target) {
    if (!isNum(v) || !(v > 0)) return 'off';
    var r = v / Math.max(1, (isNum(target) && target) || 60);
    return r < 0.65 ? 'hot' : r < 0.85 ? 'warn' : 'good';
  }
  function tempTone(t, warnAt, critAt) {
    if (!isNum(t)) return 'off';
    var w = (isNum(warnAt) && warnAt) || 75;
    var c = (isNum(critAt) && critAt) || 85;
    return t >= c ? 'hot' : t >= w ? 'warn' : 'good';
  }
  function usageTone(u) {
    if (!isNum(u)) return 'off';
    return u >= 90 ? 'hot' : u >= 75 ? 'warn' : 'good';
  }
  function frameTimeTone(ms, target) {
    if (!isNum(ms)) return 'off';
    var ideal = 1000 / Math.max(1, (isNum(target) && target) || 60);
    return ms > 1.8 * ideal ? 'hot' : ms > 1.3 * ideal ? 'warn' : 'good';
  }

  // ---- pieces ----
  function setText(el, text, tone) {
    if (el.textContent !== text) el.textContent = text;
    if (tone) el.setAttribute('data-tone', tone);
  }

  function setDial(meter, pct, tone) {
    var arc = meter.querySelector('.arc');
    var r = Number(arc.getAttribute('r'));
    var len = 2 * Math.PI * r;
    var p = clampPct(pct);
    arc.style.strokeDasharray = len.toFixed(2) + ' ' + len.toFixed(2);
    arc.style.strokeDashoffset = (len * (1 - p / 100)).toFixed(2);
    arc.setAttribute('data-fill', String(Math.round(p)));
    arc.setAttribute('data-tone', tone);
  }

  function setBar(row, usage) {
    var tone = usageTone(usage);
    var fill = row.querySelector('.bar-fill');
    fill.style.width = clampPct(usage) + '%';
    fill.setAttribute('data-tone', tone);
    setText(row.querySelector('.bar-value'), isNum(usage) ? whole(usage) + '%' : '--%', tone);
  }

  function paintMeter(id, text, pct, tone, textTone) {
    var meter = $(id);
    setText(meter.querySelector('.reading'), text, textTone || tone);
    setDial(meter, pct, tone);
  }

  function framesShown(s) { return s.ready === true && isNum(s.fps) && s.fps > 0; }

  function eyesState(s, shown) {
    var cpu = isNum(s.cpu_usage) ? s.cpu_usage : null;
    var gpu = isNum(s.gpu_usage) ? s.gpu_usage : null;
    if (!shown && cpu === null && gpu === null) return 'sleep';
    var ratio = shown ? s.fps / targetOf(s) : null;
    var load = Math.max(cpu || 0, gpu || 0);
    if ((ratio !== null && ratio < 0.60) || load >= 96) return 'critical';
    if ((ratio !== null && ratio < 0.82) || load >= 88) return 'warn';
    return 'normal';
  }

  // ---- frame-time chart ----
  function drawChart(frameMs, target) {
    var now = performance.now();
    if (isNum(frameMs) && frameMs > 0) {
      var last = frameHistory[frameHistory.length - 1];
      if (!last || now - last.t >= SAMPLE_EVERY_MS) frameHistory.push({ t: now, ms: frameMs });
    }
    while (frameHistory.length && now - frameHistory[0].t > FRAME_HISTORY_MS) frameHistory.shift();

    var targetMs = 1000 / Math.max(1, (isNum(target) && target) || 60);
    setText($('chart-meta'), tr('30 S · meta {ms} ms', { ms: targetMs.toFixed(1) }));

    var canvas = $('chart');
    var ratio = Math.max(1, window.devicePixelRatio || 1);
    var w = Math.max(1, Math.round(canvas.clientWidth * ratio));
    var h = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    var ctx = canvas.getContext('2d');
    if (!ctx) return;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, w, h);
    ctx.scale(ratio, ratio);
    var cw = w / ratio;
    var ch = h / ratio;

    var top = Math.max(2 * targetMs, 20);
    frameHistory.forEach(function (p) { top = Math.max(top, 1.1 * p.ms); });
    var x = function (t) { return cw - ((now - t) / FRAME_HISTORY_MS) * cw; };
    var y = function (ms) {
      var v = Math.min(ms, top);
      return (ch - 3) - (v / top) * (ch - 6);
    };

    ctx.save();
    ctx.setLineDash([3, 3]);
    ctx.lineWidth = 1;
    ctx.strokeStyle = 'rgba(255, 255, 255, 0.08)';
    ctx.beginPath();
    ctx.moveTo(0, y(targetMs));
    ctx.lineTo(cw, y(targetMs));
    ctx.stroke();
    ctx.restore();

    ctx.lineCap = 'round';
    for (var i = 1; i < frameHistory.length; i++) {
      var a = frameHistory[i - 1];
      var b = frameHistory[i];
      var r = b.ms / targetMs;
      ctx.strokeStyle = r > 1.8 ? COLORS.hot : r > 1.3 ? COLORS.warn : COLORS.good;
      ctx.lineWidth = r > 1.8 ? 2 : 1.5;
      ctx.beginPath();
      ctx.moveTo(x(a.t), y(a.ms));
      ctx.lineTo(x(b.t), y(b.ms));
      ctx.stroke();
    }
  }

  // ---- painting a payload ----
  function paint(state) {
    if (!state || typeof state !== 'object' || Array.isArray(state)) return;
    var s = state;
    lastState = s;

    var opacity = isNum(s.opacity) && s.opacity !== 0 ? s.opacity : 75;
    $('body').style.opacity = String(Math.max(30, Math.min(100, opacity)) / 100);
    hud.classList.toggle('right', s.position === 'right');
    hud.classList.toggle('expanded', s.expanded === true);

    var shortcut = typeof s.shortcut === 'string' && s.shortcut ? s.shortcut : 'Alt+Shift+F';
    setText($('shortcut'), shortcut.split('+').join(' + '));
    setText($('game'), typeof s.name === 'string' && s.name ? s.name : tr('Jogo'));

    var shown = framesShown(s);
    var target = s.target;
    var targetText = ((isNum(target) && target) || 60) + ' FPS';
    if (shown) {
      var tone = fpsTone(s.fps, target);
      paintMeter('m-fps', whole(s.fps), (s.fps / targetOf(s)) * 100, tone);
      setText($('s-fps'), whole(s.fps), fpsTone(s.fps, target));
      setText($('s-avg'), whole(s.avg_fps), fpsTone(s.avg_fps, target));
      setText($('s-low1'), whole(s.low1), fpsTone(s.low1, target));
      setText($('s-low01'), whole(s.low01), fpsTone(s.low01, target));
      setText($('s-ms'), (isNum(s.frame_ms) ? s.frame_ms.toFixed(1) : '--') + ' ms', frameTimeTone(s.frame_ms, target));
    } else {
      paintMeter('m-fps', '--', 0, 'off', 'text');
      ['s-fps', 's-avg', 's-low1', 's-low01'].forEach(function (id) { setText($(id), '--', 'text'); });
      setText($('s-ms'), '-- ms', 'text');
    }
    setText($('s-target'), targetText);

    var temps = s.metric === 'temperature';
    [['m-cpu', s.cpu_usage, s.cpu_temp], ['m-gpu', s.gpu_usage, s.gpu_temp]].forEach(function (m) {
      if (temps) {
        paintMeter(m[0], isNum(m[2]) ? whole(m[2]) + '°' : '--°', m[2], tempTone(m[2], s.temp_warn, s.temp_crit));
      } else {
        paintMeter(m[0], isNum(m[1]) ? whole(m[1]) + '%' : '--%', m[1], usageTone(m[1]));
      }
    });
    setBar($('b-cpu'), s.cpu_usage);
    setBar($('b-gpu'), s.gpu_usage);

    var ram = s.show_ram === true;
    $('m-ram').hidden = !ram;
    hud.classList.toggle('with-ram', ram);
    if (ram) paintMeter('m-ram', isNum(s.ram_usage) ? whole(s.ram_usage) + '%' : '--%', s.ram_usage, usageTone(s.ram_usage));

    var used = s.vram_used_mb;
    var total = s.vram_total_mb;
    setText($('vram'), isNum(used) && isNum(total) && total > 0
      ? tr('VRAM: {used} / {total} MB', { used: whole(used), total: whole(total) })
      : tr('VRAM indisponível'));

    var source = typeof s.source === 'number' ? SOURCES[s.source] : null;
    $('source').hidden = !source;
    setText($('source'), source ? tr(source) : '');

    $('eyes').setAttribute('data-state', eyesState(s, shown));
    drawChart(shown ? s.frame_ms : null, target);
  }

  // ---- start ----
  function drawIcons() {
    var lib = window.lucide;
    if (!lib || !lib.icons || typeof lib.createElement !== 'function') return;
    Array.prototype.forEach.call(document.querySelectorAll('i[data-lucide]'), function (el) {
      var name = el.getAttribute('data-lucide');
      if (ICONS.indexOf(name) < 0) return;
      var node = lib.icons[name.charAt(0).toUpperCase() + name.slice(1)];
      if (!node) return;
      el.replaceWith(lib.createElement(node, {
        xmlns: 'http://www.w3.org/2000/svg', width: 24, height: 24, viewBox: '0 0 24 24', fill: 'none',
        stroke: 'currentColor', 'stroke-width': 2, 'stroke-linecap': 'round', 'stroke-linejoin': 'round',
        'aria-hidden': 'true', 'data-lucide': name
      }));
    });
  }

  function showSoon() {
    requestAnimationFrame(function () {
      requestAnimationFrame(function () { hud.classList.add('visible'); });
    });
  }

  function listen(name, fn) {
    if (!shell || !shell.event || typeof shell.event.listen !== 'function') return;
    try {
      var r = shell.event.listen(name, fn);
      if (r && typeof r.then === 'function') r.then(null, function () {});
    } catch (e) { /* without the listener the page keeps its last picture */ }
  }

  drawIcons();
  document.addEventListener('contextmenu', function (e) { e.preventDefault(); });

  if (/[?&]preview(=|&|$)/.test(window.location.search)) {
    paint(PREVIEW);
    hud.classList.add('visible');
    return;
  }

  listen('fps_hud', function (e) { paint(e && e.payload); });
  listen('fps_hud_expanded', function (e) { hud.classList.toggle('expanded', !!(e && e.payload === true)); });
  listen('fps_hud_closing', function () { hud.classList.add('closing'); });
  window.addEventListener('morvek-language', function () { if (lastState) paint(lastState); });

  var asked = null;
  try {
    asked = shell && shell.core && typeof shell.core.invoke === 'function' ? shell.core.invoke('fps_hud_state', {}) : null;
  } catch (e) { asked = null; }
  if (!asked || typeof asked.then !== 'function') {
    hud.classList.add('visible');
    return;
  }
  asked.then(function (state) {
    if (state && typeof state === 'object') paint(state);
    showSoon();
  }, function () {
    hud.classList.add('visible');
  });
})();
