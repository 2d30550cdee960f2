// The eyes in the pill (driven by the cursor tracker, the typing tracker and
// the tray-menu watcher) and the screen-recording indicator.
(function () {
  'use strict';
  const MV = window.MV;
  const $ = MV.$;
  const EYE_MAX_X = 6;
  const EYE_MAX_Y = 3;
  const EYE_TYPE_MAX_Y = 5;
  const EYE_DROWSY_MS = 12000;
  const EYE_SLEEP_MS = 26000;
  const EYE_TYPE_IDLE_MS = 1500;
  const EYE_PW_HOLD_MS = 4000;
  const EYE_SHAPES = {
    open: [[0, 0, 100], [0, 0, 100]],
    blink: [[88, 88, 100], [88, 88, 100]],
    squint: [[50, 50, 100], [50, 50, 100]],
    angry: [[6, 42, 100], [42, 6, 100]],
    rage: [[0, 58, 100], [58, 0, 100]],
    happy: [[0, 0, 52], [0, 0, 52]],
    doubt: [[34, 46, 100], [8, 8, 100]],
    drowsyA: [[46, 46, 100], [46, 46, 100]],
    drowsyB: [[82, 82, 100], [82, 82, 100]],
    sleep: [[94, 94, 100], [94, 94, 100]],
    focus: [[14, 14, 100], [14, 14, 100]],
    focusHard: [[28, 28, 100], [28, 28, 100]],
    shut: [[90, 90, 100], [90, 90, 100]],
  };
  const EYE_MOODS = ['rage', 'happy', 'doubt'];
  const EYE_IDLE_STATES = ['open', 'drowsyA', 'drowsyB', 'sleep'];
  const EYE_TYPING_STATES = ['focus', 'focusHard', 'doubt'];
  // Below this distance the eyes snap onto their target: the transform has
  // two decimals, so the last steps of the easing would repeat it.
  const EYE_SETTLE = 0.001;

  const eyes = {
    on: false, tx: 0, ty: 0, x: 0, y: 0, state: 'open', lastMove: Date.now(), down: false, nod: false,
    dance: 0, side: 1, sway: 0, beatSeen: null, lastBeatAt: 0, danceHappy: false,
    opts: { dance: true, react: true, sleep: true, typing: true },
    flags: { rage: false, happy: false, menu: false, pw: false },
    cursor: null, kick: 0, furious: false,
    typing: { on: false, keys: [], bs: 0, col: 0, lastKick: 0, timer: 0 },
    raf: 0, blinkTimer: 0, idleTimer: 0, angryTimer: 0, pwTimer: 0,
  };
  const rec = { on: false, since: 0, timer: 0 };

  const collapsed = () => MV.ui.isCollapsed();
  // The media pill publishes what plays; without it nothing dances.
  const music = () => (MV.media && MV.media.music) || { playing: false, beatId: null, pulse: 0 };
  const dancing = () => !!(music().playing && eyes.opts.dance);

  // The frame loop rests once a frame would only repeat the last transform
  // (a live requestAnimationFrame loop keeps WebKit painting the pill); all
  // that changes what a frame computes calls this to start it again.
  function wakeFrame() {
    if (eyes.on && !eyes.raf) eyes.raf = requestAnimationFrame(eyesFrame);
  }

  function eyesSet(shape, ms) {
    const dur = ms === undefined ? 120 : ms;
    eyes.state = shape;
    const pair = EYE_SHAPES[shape] || EYE_SHAPES.open;
    const list = $('eyes').querySelectorAll('.eye');
    list.forEach((eye, i) => {
      const [a, b, c] = pair[i] || pair[0];
      eye.style.transition = 'clip-path ' + dur + 'ms, background-color 150ms';
      eye.style.clipPath = 'polygon(0 ' + a + '%, 100% ' + b + '%, 100% ' + c + '%, 0 ' + c + '%)';
    });
  }

  function eyesBase() {
    if (!eyes.opts.sleep || dancing()) return 'open';
    const idle = Date.now() - eyes.lastMove;
    if (idle > EYE_SLEEP_MS) return 'sleep';
    if (idle > EYE_DROWSY_MS) return eyes.nod ? 'drowsyB' : 'drowsyA';
    return 'open';
  }
  function eyesTypingShape() {
    if (eyes.typing.bs >= 3) return 'doubt';
    if (eyes.typing.keys.length >= 7) return 'focusHard';
    return 'focus';
  }
  function eyesRest() {
    if (eyes.flags.pw) return 'shut';
    if (eyes.typing.on) return eyesTypingShape();
    return eyesBase();
  }
  function eyesMood() {
    if (eyes.furious || eyes.flags.rage) return 'rage';
    if (eyes.flags.happy) return 'happy';
    if (eyes.flags.menu) return 'doubt';
    return null;
  }
  function applyMood() {
    if (!eyes.on) return;
    const mood = eyesMood();
    const el = $('eyes');
    el.classList.toggle('rage', mood === 'rage');
    el.classList.toggle('happy', mood === 'happy');
    const cover = !mood && eyes.flags.pw;
    el.classList.toggle('cover', cover);
    if (mood) { clearTimeout(eyes.angryTimer); eyesSet(mood, 140); return; }
    if (cover) { clearTimeout(eyes.angryTimer); eyesSet('shut', 180); return; }
    if (EYE_MOODS.includes(eyes.state) || eyes.state === 'shut' || EYE_TYPING_STATES.includes(eyes.state)) eyesSet(eyesRest(), 200);
  }
  // Mood and cover change the target and whether the eyes dance.
  function eyesApplyMood() {
    applyMood();
    wakeFrame();
  }
  function eyesAim(x, y, maxY) {
    const d = window.devicePixelRatio || 1;
    const r = $('pill-swap').getBoundingClientRect();
    eyes.tx = Math.tanh((x / d - (r.left + r.width / 2)) / 220) * EYE_MAX_X;
    eyes.ty = Math.tanh((y / d - (r.top + r.height / 2)) / 120) * (maxY === undefined ? EYE_MAX_Y : maxY);
    wakeFrame();
  }
  function wake() {
    if (eyes.state === 'drowsyA' || eyes.state === 'drowsyB' || eyes.state === 'sleep') eyesSet('open', eyes.state === 'sleep' ? 300 : 160);
  }
  function eyesAngry() {
    eyesSet('angry');
    clearTimeout(eyes.angryTimer);
    eyes.angryTimer = setTimeout(() => { if (eyes.state === 'angry') eyesSet(eyesRest()); }, 700);
  }

  function onCursor(p) {
    if (!eyes.on || !collapsed() || !p || typeof p !== 'object') return;
    const x = Number(p.x) || 0;
    const y = Number(p.y) || 0;
    const down = p.down === true;
    const press = down && !eyes.down;
    eyes.cursor = { x, y };
    if (press && eyes.typing.on) eyesTypingEnd(false);
    if (!eyes.typing.on) eyesAim(x, y);
    eyes.lastMove = Date.now();
    if (!eyesMood()) {
      wake();
      if (press && eyes.opts.react && !eyes.flags.pw) eyesAngry();
    }
    eyes.down = down;
  }

  function stopTyping() {
    clearTimeout(eyes.typing.timer);
    eyes.typing.on = false;
    eyes.typing.keys = [];
    eyes.typing.bs = 0;
    eyes.typing.col = 0;
    wakeFrame(); // the follow rate and the dance depend on typing
  }
  function eyesPasswordEnd() {
    if (!eyes.flags.pw) return;
    clearTimeout(eyes.pwTimer);
    eyes.flags.pw = false;
    eyesApplyMood();
  }
  function eyesPassword(enter) {
    stopTyping();
    eyes.flags.pw = true;
    clearTimeout(eyes.pwTimer);
    eyes.pwTimer = setTimeout(eyesPasswordEnd, enter ? 600 : EYE_PW_HOLD_MS);
    eyesApplyMood();
  }
  function eyesTypingEnd(reread) {
    const was = eyes.typing.on;
    stopTyping();
    if (!was || !eyes.on) return;
    if (eyes.cursor) eyesAim(eyes.cursor.x, eyes.cursor.y); else { eyes.tx = 0; eyes.ty = 0; }
    if (eyesMood() || eyes.flags.pw) return;
    if (reread) {
      eyesSet('blink', 90);
      setTimeout(() => { if (eyes.state === 'blink' && !eyes.typing.on) eyesSet(eyesRest(), 160); }, 150);
    } else {
      eyesSet(eyesRest(), 160);
    }
  }
  function eyesTyping(ev) {
    eyesPasswordEnd();
    const now = Date.now();
    const started = !eyes.typing.on;
    eyes.typing.keys = eyes.typing.keys.filter((t) => now - t < 1000);
    eyes.typing.keys.push(now);
    eyes.typing.on = true;
    const kind = ev.kind;
    if (kind === 'enter') { eyes.typing.col = 0; eyes.typing.bs = 0; }
    else if (kind === 'bs') { eyes.typing.bs++; eyes.typing.col = Math.max(0, eyes.typing.col - 1); }
    else { eyes.typing.bs = 0; eyes.typing.col++; }
    const hasPos = typeof ev.x === 'number' && typeof ev.y === 'number';
    if (hasPos) {
      const drift = ev.src === 'guess' ? Math.min(eyes.typing.col * 7, 320) * (window.devicePixelRatio || 1) : 0;
      eyesAim(ev.x + drift, ev.y, EYE_TYPE_MAX_Y);
    } else if (started && eyes.cursor) {
      eyesAim(eyes.cursor.x, eyes.cursor.y, EYE_TYPE_MAX_Y);
    }
    if (!eyesMood()) {
      const shape = eyesTypingShape();
      if (eyes.state !== shape) eyesSet(shape, 140);
      if (kind === 'enter') {
        eyesSet('blink', 70);
        setTimeout(() => { if (eyes.state === 'blink' && eyes.typing.on) eyesSet(eyesTypingShape(), 120); }, 110);
      }
    }
    if (now - eyes.typing.lastKick >= 80) { eyes.kick = 1.3; eyes.typing.lastKick = now; }
    clearTimeout(eyes.typing.timer);
    eyes.typing.timer = setTimeout(() => eyesTypingEnd(true), EYE_TYPE_IDLE_MS);
    wakeFrame(); // the key bump
  }
  function onTyping(ev) {
    if (!eyes.on || !eyes.opts.typing || !collapsed() || !ev || typeof ev !== 'object') return;
    eyes.lastMove = Date.now();
    wake();
    if (ev.pw === true) eyesPassword(ev.kind === 'enter'); else eyesTyping(ev);
  }

  function onMenu(open) {
    eyes.flags.menu = eyes.opts.react ? open === true : false;
    eyesApplyMood();
  }
  function onTrayHover(item) {
    eyes.flags.rage = eyes.opts.react && item === 'quit';
    eyes.flags.happy = eyes.opts.react && item === 'about';
    eyesApplyMood();
  }

  function eyesFrame() {
    eyes.raf = 0;
    if (!eyes.on) return;
    const mood = eyesMood();
    const cover = !mood && eyes.flags.pw;
    let tx = eyes.tx;
    let ty = eyes.ty;
    if (cover) { tx = 0; ty = 1.5; }
    const rate = eyes.typing.on ? 0.28 : 0.18;
    eyes.x += (tx - eyes.x) * rate;
    eyes.y += (ty - eyes.y) * rate;
    if (Math.abs(tx - eyes.x) < EYE_SETTLE) eyes.x = tx;
    if (Math.abs(ty - eyes.y) < EYE_SETTLE) eyes.y = ty;
    const m = music();
    const dance = dancing() && !mood && !cover && !eyes.typing.on;
    eyes.dance += ((dance ? 1 : 0) - eyes.dance) * 0.12;
    if (!dance && eyes.dance <= 0.01) eyes.dance = 0; // no sway below this anyway
    let dx = 0;
    let dy = 0;
    let rot = 0;
    if (eyes.dance > 0.01) {
      const now = Date.now();
      const t = now / 1000;
      if (m.beatId !== eyes.beatSeen) { eyes.beatSeen = m.beatId; eyes.lastBeatAt = now; eyes.side = -eyes.side; }
      const noBeat = now - eyes.lastBeatAt > 1500;
      const swing = noBeat ? Math.sin(t * 2.8) : eyes.side;
      eyes.sway += (swing * 3 - eyes.sway) * 0.2;
      dx = eyes.sway * eyes.dance;
      dy = (-(m.pulse || 0) * 3.6 - (noBeat ? Math.abs(Math.sin(t * 2.8)) * 1.2 : 0)) * eyes.dance;
      rot = eyes.sway * 2.6 * eyes.dance;
    }
    if (dance) {
      if ((m.pulse || 0) > 0.5 && eyes.state === 'open') { eyesSet('happy', 70); eyes.danceHappy = true; }
      else if ((m.pulse || 0) < 0.2 && eyes.danceHappy && eyes.state === 'happy') { eyesSet('open', 120); eyes.danceHappy = false; }
    } else if (eyes.danceHappy) {
      eyes.danceHappy = false;
      if (!mood) eyesSet(eyesRest(), 160);
    }
    if (eyes.kick > 0.02) { dy += eyes.kick; eyes.kick *= 0.72; } else eyes.kick = 0;
    $('eyes').style.transform = 'translate(' + (eyes.x + dx).toFixed(2) + 'px,' + (eyes.y + dy).toFixed(2) + 'px) rotate(' + rot.toFixed(2) + 'deg)';
    const still = !dance && eyes.dance === 0 && eyes.kick === 0 && !eyes.danceHappy && eyes.x === tx && eyes.y === ty;
    if (!still) eyes.raf = requestAnimationFrame(eyesFrame);
  }

  function scheduleBlink() {
    clearTimeout(eyes.blinkTimer);
    eyes.blinkTimer = setTimeout(() => {
      if (eyes.on && collapsed() && eyes.state === 'open') {
        const slow = Math.random() < 0.2;
        eyesSet(slow ? 'squint' : 'blink');
        setTimeout(() => { if (eyes.state === (slow ? 'squint' : 'blink')) eyesSet(eyesRest()); }, slow ? 900 : 140);
      }
      if (eyes.on) scheduleBlink();
    }, 2500 + Math.random() * 3500);
  }
  function idleTick() {
    if (dancing()) wakeFrame(); // in case the music started without a musicChanged()
    if (eyesMood() || !EYE_IDLE_STATES.includes(eyes.state)) return;
    if (!eyes.opts.sleep || dancing()) { if (eyes.state !== 'open') eyesSet('open', 300); return; }
    const idle = Date.now() - eyes.lastMove;
    if (idle > EYE_SLEEP_MS) { if (eyes.state !== 'sleep') eyesSet('sleep', 1400); }
    else if (idle > EYE_DROWSY_MS) { eyes.nod = !eyes.nod; eyesSet(eyes.nod ? 'drowsyB' : 'drowsyA', 900); }
  }

  function applyEyesSettings(s) {
    const shown = s.dynamic_morvek !== false && s.center_display === 'eyes';
    const sleepWas = eyes.opts.sleep;
    eyes.opts = { dance: s.eyes_dance !== false, react: s.eyes_react !== false, sleep: s.eyes_sleep !== false, typing: s.eyes_typing !== false };
    $('pill-swap').classList.toggle('eyes-on', shown);
    if (!shown || !eyes.opts.typing) {
      stopTyping();
      clearTimeout(eyes.pwTimer);
      eyes.flags.pw = false;
      $('eyes').classList.remove('cover');
    }
    if (shown === eyes.on) {
      if (!shown) return;
      if (!eyes.opts.react) {
        eyes.flags.menu = eyes.flags.rage = eyes.flags.happy = false;
        eyes.down = false;
      }
      eyesApplyMood();
      if (sleepWas && !eyes.opts.sleep && ['drowsyA', 'drowsyB', 'sleep'].includes(eyes.state)) eyesSet('open', 300);
      return;
    }
    clearTimeout(eyes.blinkTimer);
    clearInterval(eyes.idleTimer);
    eyes.on = shown;
    if (shown) {
      eyes.lastMove = Date.now();
      eyesSet('open');
      eyesApplyMood();
      wakeFrame();
      eyes.idleTimer = setInterval(idleTick, 1500);
      scheduleBlink();
    } else if (eyes.raf) {
      cancelAnimationFrame(eyes.raf);
      eyes.raf = 0;
    }
  }

  // The farewell: furious until the end.
  function furious() {
    eyes.furious = true;
    eyesApplyMood();
  }

  // ---- recording indicator ----
  function fmtElapsed(ms) {
    const s = Math.max(0, Math.floor(ms / 1000));
    const pad2 = MV.clock.pad2;
    const h = Math.floor(s / 3600);
    const mm = pad2(Math.floor((s % 3600) / 60));
    const ss = pad2(s % 60);
    return h ? pad2(h) + ':' + mm + ':' + ss : mm + ':' + ss;
  }
  function recTick() { $('pill-rec-time').textContent = fmtElapsed(Date.now() - rec.since * 1000); }
  function applyRecording(state) {
    const on = !!(state && state.recording === true);
    rec.on = on;
    $('morvek').classList.toggle('recording', on);
    clearInterval(rec.timer);
    rec.timer = 0;
    if (on) {
      const since = Number(state.since);
      rec.since = Number.isFinite(since) && state.since !== null && state.since !== undefined ? since : Date.now() / 1000;
      const app = state.app || state.appName;
      const tip = typeof app === 'string' && app ? MV.tt('Gravando a tela ({app})', { app }) : MV.tt('Gravando a tela');
      for (const id of ['pill-rec-dot', 'pill-rec-time']) $(id).setAttribute('aria-label', tip);
      // Drawn under the pill while the pointer rests on it (the pill clips its slots).
      $('pill-rec-tip').textContent = tip;
      recTick();
      rec.timer = setInterval(recTick, 500);
    }
    MV.ui.scheduleHotUpdates();
  }

  function wire() {
    MV.onSettings(applyEyesSettings);
    MV.listen('eyes_cursor', onCursor);
    MV.listen('eyes_typing', onTyping);
    MV.listen('menu_open', onMenu);
    MV.listen('tray_hover', onTrayHover);
    MV.listen('screen_rec', applyRecording);
  }
  function start() {
    MV.invoke('get_recording_state', {}).then(applyRecording, () => {});
  }

  MV.eyes = {
    // The media pill calls musicChanged() when `MV.media.music` changes.
    eyes, rec, EYE_SHAPES, musicChanged: wakeFrame, eyesSet, eyesBase, eyesRest, eyesMood, eyesApplyMood, eyesAim, onCursor, onTyping, onMenu, onTrayHover,
    applyEyesSettings, applyRecording, fmtElapsed, furious, wire, start,
  };
})();
