// Add-event page: the card of the `calendar_event` window. It asks for a
// name, the day the morvek page chose and optional start and end times;
// creates the event in the user's Google Agenda when the connection may,
// hands it to the morvek window either way, and closes.
//
// A retry never makes the event twice: the provider call carries a request
// id kept for as long as the same event is being saved, and once the
// provider has the event only the hand-over to the morvek window is retried.
(function () {
  'use strict';

  var shell = window.__SHELL__;
  var DAY_RE = /^\d{4}-\d{2}-\d{2}$/;
  var TEXT = {
    local: 'O evento ficará salvo neste computador.',
    google: 'O evento será sincronizado com seu Google Agenda.',
    reconnectLine: 'Reconecte o Google Agenda nas Configurações para autorizar novos eventos.',
    statusFailed: 'Não foi possível verificar o Google Agenda. Tente novamente em instantes.',
    accountFailed: 'Não foi possível verificar sua conta. Tente novamente em instantes.',
    checkForm: 'Confira o nome, a data e os horários.',
    unavailable: 'Não foi possível verificar a agenda. Feche e abra o formulário para tentar novamente.',
    cannotCreate: 'Desconecte e conecte o Google Agenda novamente nas Configurações.',
    reconnect: 'Reconecte o Google Agenda nas Configurações.',
    saveFailed: 'Não foi possível salvar o evento. Tente novamente.'
  };
  // The texts in the interface language, looked up when shown.
  function say(name) {
    return typeof window.tt === 'function' ? window.tt(TEXT[name]) : TEXT[name];
  }

  var state = { google: false, canCreate: false, statusUnavailable: true };
  // The event being saved: what was sent, the id the provider call travels
  // with, and which steps are already done.
  var attempt = null;
  var saving = false;

  var $ = function (id) { return document.getElementById(id); };

  function invoke(name, args) {
    try {
      return Promise.resolve(shell.core.invoke(name, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function newRequestId() {
    var b = new Uint8Array(16);
    window.crypto.getRandomValues(b);
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    var hex = Array.prototype.map.call(b, function (x) { return (x + 0x100).toString(16).slice(1); }).join('');
    return hex.slice(0, 8) + '-' + hex.slice(8, 12) + '-' + hex.slice(12, 16) + '-' + hex.slice(16, 20) + '-' + hex.slice(20);
  }

  function setDay(day) {
    if (typeof day === 'string' && DAY_RE.test(day)) $('date').value = day;
  }

  function showError(text) { $('error').textContent = text || ''; }

  function close() { return invoke('close_calendar_event').catch(function () {}); }

  // ---- destination ----
  var destinationPainted = false;
  var lastAccountFailed = false;
  function paintDestination(accountFailed) {
    destinationPainted = true;
    lastAccountFailed = accountFailed;
    $('reconnect').hidden = !(state.google && !state.canCreate);
    $('destination').textContent = accountFailed ? say('accountFailed')
      : state.statusUnavailable ? say('statusFailed')
      : state.canCreate ? say('google')
      : state.google ? say('reconnectLine')
      : say('local');
  }

  // A language that arrives after the line was written rewrites it.
  window.addEventListener('morvek-language', function () {
    if (destinationPainted) paintDestination(lastAccountFailed);
  });

  function readDestination() {
    var status = invoke('calendar_status').catch(function () { return null; });
    Promise.all([invoke('account_get'), status]).then(function (r) {
      var signedIn = !!(r[0] && r[0].signed_in === true);
      var s = r[1] && typeof r[1] === 'object' ? r[1] : null;
      state.statusUnavailable = signedIn && !s;
      state.google = signedIn && !!s && s.connected === true;
      state.canCreate = state.google && s.can_create === true;
      paintDestination(false);
    }, function () {
      state.statusUnavailable = true;
      paintDestination(true);
    });
  }

  // ---- the times sent to the provider ----
  function pad(n) { return (n < 10 ? '0' : '') + n; }

  function localInstant(date, time) {
    var d = date.split('-').map(Number);
    var t = time.split(':').map(Number);
    return new Date(d[0], d[1] - 1, d[2], t[0], t[1], 0, 0);
  }

  function nextDay(date) {
    var d = date.split('-').map(Number);
    var next = new Date(Date.UTC(d[0], d[1] - 1, d[2] + 1));
    return String(next.getUTCFullYear()).padStart(4, '0') + '-' + pad(next.getUTCMonth() + 1) + '-' + pad(next.getUTCDate());
  }

  function providerArgs(title, date, time, end) {
    if (!time) return { title: title, start: date, end: nextDay(date) };
    var start = localInstant(date, time);
    var finish = end ? localInstant(date, end) : new Date(start.getTime() + 60 * 60 * 1000);
    return { title: title, start: start.toISOString(), end: finish.toISOString() };
  }

  // ---- save ----
  function save(e) {
    e.preventDefault();
    if (saving) return;
    var title = $('title').value.trim();
    var date = $('date').value;
    var time = $('time').value;
    var end = $('end').value;
    showError('');
    if (!title || !date || (end && !time) || (end && end <= time)) { showError(say('checkForm')); return; }
    if (state.statusUnavailable) { showError(say('unavailable')); return; }
    if (state.google && !state.canCreate) { showError(say('cannotCreate')); return; }

    saving = true;
    $('save').disabled = true;
    var event = { title: title, date: date, time: time, end: end, local: !state.canCreate };
    var args = state.canCreate ? providerArgs(title, date, time, end) : null;
    var key = JSON.stringify([event, args]);
    // The same event again keeps its id and the steps already done; a
    // changed one is a new event.
    if (!attempt || attempt.key !== key) attempt = { key: key, requestId: newRequestId(), created: false, handed: false };
    var current = attempt;
    var step = Promise.resolve();
    if (args && !current.created) {
      step = invoke('calendar_create_event', {
        title: args.title, start: args.start, end: args.end, requestId: current.requestId
      }).then(function () { current.created = true; });
    }
    step.then(function () {
      if (current.handed) return null;
      return invoke('calendar_event_saved', { event: event }).then(function () { current.handed = true; });
    }).then(function () {
      return invoke('close_calendar_event');
    }).then(function () {
      saving = false;
      $('save').disabled = false;
    }, function (err) {
      saving = false;
      $('save').disabled = false;
      showError(err && typeof err === 'object' && err.code === 'google_reconnect' ? say('reconnect') : say('saveFailed'));
    });
  }

  // ---- controls ----
  $('event-form').addEventListener('submit', save);
  $('close').addEventListener('click', close);
  $('cancel').addEventListener('click', close);
  $('reconnect').addEventListener('click', function () {
    invoke('open_settings_tab', { tab: 'integracoes' }).catch(function () {}).then(close);
  });
  document.addEventListener('keydown', function (e) {
    if (e.key === 'Escape') { e.preventDefault(); close(); }
  });
  document.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  $('top').addEventListener('mousedown', function (e) {
    if (e.button !== 0 || (e.target.closest && e.target.closest('button'))) return;
    invoke('start_drag').catch(function () {});
  });

  // ---- load ----
  if (shell && shell.event && typeof shell.event.listen === 'function') {
    shell.event.listen('calendar_event_date', function (e) { setDay(e && e.payload); });
  }
  invoke('take_calendar_event_date').then(setDay, function () {});
  readDestination();
  $('title').focus();
})();
