// Launcher commands typed in the field: timers and alarms (kept and fired by
// the native side), the running timers, the morvek's Pomodoro and stopwatch,
// the settings window and the dictionary item.
(function () {
  'use strict';

  const norm = (s) => String(s == null ? '' : s).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  const tt = (key, vars) => (typeof window.tt === 'function' ? window.tt(key, vars) : key);
  const pad2 = (n) => String(n).padStart(2, '0');

  const sp = () => window.SP || null;
  const invoke = (name, args) => (sp() ? sp().invoke(name, args) : Promise.reject(new Error('no bridge')));
  const settings = () => (sp() && sp().S && sp().S.settings) || {};
  const timers = () => (sp() && sp().S && Array.isArray(sp().S.timers) ? sp().S.timers : []);
  const close = () => { if (sp()) sp().close(); };

  const UNIT = '(hours|hour|horas|hora|hrs|hr|h|minutes|minute|minutos|minuto|mins|min|m|seconds|second|segundos|segundo|segs|seg|secs|sec|s)';
  const PART = new RegExp('(\\d+(?:\\.\\d+)?)\\s*(?:' + UNIT + '(?![a-z]))?', 'g');
  const HOURS_MINUTES = /^\s*(\d+(?:\.\d+)?)\s*h\s*(\d+(?:\.\d+)?)\s*$/;

  // "90", "1h30", "1,5 h", "2 min 10 s" -> milliseconds, or null.
  function parseDuration(text) {
    const t = norm(text).replace(/,/g, '.');
    let ms = 0;
    const hm = HOURS_MINUTES.exec(t);
    if (hm) {
      ms = Number(hm[1]) * 3600000 + Number(hm[2]) * 60000;
    } else {
      let found = false;
      for (const m of t.matchAll(PART)) {
        found = true;
        const v = Number(m[1]);
        const u = m[2] || '';
        ms += v * (u.startsWith('h') ? 3600000 : u.startsWith('s') ? 1000 : 60000);
      }
      if (!found) return null;
    }
    if (!Number.isFinite(ms) || ms < 1000) return null;
    return Math.round(ms);
  }

  // 1 h 30 min, 1 min 30 s, 45 s; the seconds only without hours.
  function fmtDuration(ms) {
    const t = Math.round(Math.max(0, ms) / 1000);
    const h = Math.floor(t / 3600);
    const m = Math.floor((t % 3600) / 60);
    const s = t % 60;
    const parts = [];
    if (h) parts.push(h + ' h');
    if (m) parts.push(m + ' min');
    if (s && !h) parts.push(s + ' s');
    return parts.length ? parts.join(' ') : '0 s';
  }

  const ALARM = /^(?:as |para |at |a las |a la )?(\d{1,2})(?:(?::|h)(\d{2})?)?\s*(am|pm)?$/;

  // "7", "19:30", "7pm", "as 8h" -> { due, label, tomorrow }, or null.
  function parseAlarm(text, now) {
    const m = ALARM.exec(norm(text).trim());
    if (!m) return null;
    let h = Number(m[1]);
    const min = m[2] === undefined ? 0 : Number(m[2]);
    if (m[3] === 'pm' && h < 12) h += 12;
    if (m[3] === 'am' && h === 12) h = 0;
    if (h > 23 || min > 59) return null;
    const base = new Date(now === undefined ? Date.now() : now);
    const at = new Date(base.getFullYear(), base.getMonth(), base.getDate(), h, min, 0, 0);
    let tomorrow = false;
    if (at.getTime() <= base.getTime()) {
      at.setDate(at.getDate() + 1);
      tomorrow = true;
    }
    return { due: at.getTime(), label: pad2(h) + ':' + pad2(min), tomorrow };
  }

  // A failed start rejects: the page shows its text in the chip and stays open.
  function startTimer(label, due, flash) {
    return invoke('spotlight_timer_add', { label, due })
      .then(() => invoke('spotlight_widget', { action: 'flash:' + flash }).catch(() => {}))
      .then(() => close());
  }

  function widget(action, flash) {
    return invoke('spotlight_widget', { action }).catch(() => {})
      .then(() => invoke('spotlight_widget', { action: 'flash:' + flash }).catch(() => {}))
      .then(() => close());
  }

  // Cancels a running timer and lists them again in place; the launcher stays.
  function cancelTimer(id) {
    const refetch = () => (sp() && typeof sp().fetchTimers === 'function' ? sp().fetchTimers() : null);
    return invoke('spotlight_timer_cancel', { id }).then(refetch, (e) => {
      refetch();
      throw e;
    });
  }

  const TIMER_WORDS = '(?:timer|temporizador|countdown|contagem regressiva|cronometro regressivo)';
  const ALARM_WORDS = '(?:alarme|alarm|alarma|despertador|acordar)';
  const TIMER_RE = new RegExp('^' + TIMER_WORDS + '\\s+(.+)$');
  const ALARM_RE = new RegExp('^' + ALARM_WORDS + '\\s+(.+)$');
  const LISTING = new Set(['timer', 'timers', 'temporizador', 'temporizadores', 'alarme', 'alarmes', 'alarma', 'alarmas',
    'despertador', 'despertadores']);
  const SETTINGS_WORDS = new Set(['configuracoes', 'configuracao', 'configuracion', 'config', 'ajustes', 'opciones',
    'preferencias', 'preferences', 'settings', 'spotlight']);
  const DEFINE_RE = /^(?:def|definir|define|definicao|definicion|significado|meaning|dicionario|diccionario|dictionary|dic)\s+[a-z-]{2,40}$/;

  function cmd(key, icon, title, sub, kind, run, extra) {
    return Object.assign({ type: 'cmd', key, icon, title, sub, kind, run }, extra || {});
  }

  function timerHint() {
    return {
      type: 'note', key: 'no-timer', icon: 'timer', noAction: true,
      title: tt('Nenhum timer ativo'), sub: tt('Digite "timer 10 min" ou "alarme 15:30"'),
    };
  }

  function runningTimerItems() {
    const list = timers();
    if (!list.length) return [timerHint()];
    const now = Date.now();
    return list.map((t) => cmd('timer:' + t.id, 'timer', tt(String(t.label == null ? '' : t.label)),
      tt('Termina em {d} · ↵ cancela', { d: fmtDuration(Math.max(0, Number(t.due) - now)) }), tt('Ativo'),
      () => cancelTimer(t.id), { keep: true }));
  }

  // The command items for a query, in order; several may apply.
  function commands(q) {
    const typed = String(q == null ? '' : q).trim();
    const n = norm(typed);
    if (!n) return [];
    const s = settings();
    const timersOn = s.spotlight_timers !== false;
    const widgetsOn = timersOn && s.show_widgets !== false;
    const out = [];

    if (timersOn) {
      const tm = TIMER_RE.exec(n);
      const ms = tm ? parseDuration(tm[1]) : null;
      if (ms !== null) {
        const d = fmtDuration(ms);
        out.push(cmd('cmd:timer', 'timer', tt('Iniciar timer de {d}', { d }), tt('Avisa com som e um alerta no centro da tela'),
          tt('Timer'), () => startTimer(tt('Timer de {d}', { d }), Date.now() + ms, tt('Timer de {d} iniciado', { d }))));
      }
      const am = ALARM_RE.exec(n);
      const alarm = am ? parseAlarm(am[1]) : null;
      if (alarm) {
        const time = alarm.label;
        const title = alarm.tomorrow ? tt('Alarme para {time} (amanhã)', { time }) : tt('Alarme para {time}', { time });
        out.push(cmd('cmd:alarm', 'alarm', title, tt('Toca no horário, mesmo com o Spotlight fechado'), tt('Alarme'),
          () => startTimer(tt('Alarme {time}', { time }), alarm.due, tt('Alarme das {time} definido', { time }))));
      }
      if (LISTING.has(n)) out.push(...runningTimerItems());
    }
    if (widgetsOn && /^(?:pomodoro|foco|focus)/.test(n)) {
      out.push(cmd('cmd:pomodoro-toggle', 'timer', tt('Iniciar / pausar o Pomodoro'),
        tt('Usa os tempos definidos em Configurações › Widgets'), tt('Duza'),
        () => widget('pomodoro_toggle', tt('Pomodoro'))));
      out.push(cmd('cmd:pomodoro-reset', 'reset', tt('Zerar o Pomodoro'), tt('Volta ao primeiro foco'), tt('Duza'),
        () => widget('pomodoro_reset', tt('Pomodoro zerado'))));
    }
    if (widgetsOn && /^(?:cronometro|stopwatch)/.test(n)) {
      out.push(cmd('cmd:stopwatch-toggle', 'timer', tt('Iniciar / pausar o cronômetro'),
        tt('O tempo aparece na pílula da ilha'), tt('Duza'), () => widget('stopwatch_toggle', tt('Cronômetro'))));
      out.push(cmd('cmd:stopwatch-reset', 'reset', tt('Zerar o cronômetro'), tt('Apaga o tempo e as voltas'), tt('Duza'),
        () => widget('stopwatch_reset', tt('Cronômetro zerado'))));
    }
    if (SETTINGS_WORDS.has(n)) {
      out.push(cmd('cmd:settings', 'gear', tt('Configurações do DevoduZor'),
        n === 'spotlight' ? tt('Ajuste o atalho e o que o Spotlight pesquisa') : tt('Abrir a janela de configurações'),
        tt('DevoduZor'), () => invoke('open_settings_window', {})));
    }
    if (s.spotlight_dictionary !== false && DEFINE_RE.test(n)) {
      const parts = typed.split(/\s+/);
      const word = parts[parts.length - 1].toLowerCase();
      const D = window.SpotDictionary;
      out.push(D ? D.item(word) : { type: 'define', key: 'def:' + word, icon: 'book', word });
    }
    return out;
  }

  const p = sp();
  if (p && p.sources && typeof p.sources.register === 'function') p.sources.register('commands', commands);

  window.SpotCommands = { commands, parseDuration, fmtDuration, parseAlarm };
})();
