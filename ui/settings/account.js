// Account section of the settings page: the signed-out and signed-in cards at
// the top of the general tab, settings sync with its first-sync choice, the
// device list, the password and delete-account sheets, and the Google Agenda
// panel of the integrations tab. The page keeps no account data of its own: it
// renders whatever status the native side answers or sends with
// `account_changed`. Passwords stay in their inputs and are never logged.
(function () {
  'use strict';

  var shell = window.__SHELL__;
  var GENERIC_ERROR = 'Algo deu errado. Tente novamente.';
  // the program reports to the account service every 10 minutes
  var ACTIVE_WINDOW_MS = 25 * 60 * 1000;
  var POLL_MS = 2000;
  var POLL_TICKS = 60;
  var REMOVE_ARM_MS = 3500;

  var SVG_CLOSE = '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round"><path d="M4 4l8 8M12 4l-8 8"/></svg>';
  var SVG_PERSON = '<svg viewBox="0 0 24 24" width="26" height="26" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"><circle cx="12" cy="8" r="4"/><path d="M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7"/></svg>';

  function pwField(id, name, label, autocomplete) {
    return '<div class="acc-field"><label for="' + id + '">' + label + '</label><div class="pw-wrap">' +
      '<input class="acc-input" type="password" id="' + id + '" name="' + name + '" maxlength="128" autocomplete="' + autocomplete + '" spellcheck="false">' +
      '<button type="button" class="pw-eye" data-eye="' + id + '" aria-label="Mostrar senha"></button></div></div>';
  }

  var SECTION_HTML =
    '<section class="section"><h2 class="section-title">Conta</h2>' +
    '<div id="acc-out"><div class="card">' +
      '<div class="acc-hero"><div class="avatar big ghost">' + SVG_PERSON + '</div>' +
        '<div class="acc-hero-text"><div class="acc-title">Você não está conectado</div>' +
        '<div class="acc-sub acc-invite">Ainda não tem conta? <button type="button" class="link-btn" id="acc-register">Criar conta grátis</button></div></div>' +
        '<button type="button" class="btn accent" id="acc-open">Iniciar sessão</button></div>' +
      '<div class="row"><div class="row-text"><div class="row-title">Só as suas preferências</div>' +
        '<div class="row-desc">Tema, ilha, Spotlight, Pomodoro e as demais opções. Sua área de transferência, notas, tarefas e arquivos nunca saem do seu PC.</div></div></div>' +
    '</div></div>' +
    '<div id="acc-in" hidden>' +
      '<div class="card"><div class="acc-hero"><div class="avatar big" id="acc-avatar" aria-hidden="true"></div>' +
        '<div class="acc-hero-text"><div class="acc-title" id="acc-name" data-user-text></div><div class="acc-sub" id="acc-email" data-user-text></div></div>' +
        '<button type="button" class="btn" id="acc-logout">Sair</button></div></div>' +
      '<section class="section"><h2 class="section-title">Sincronização</h2><div class="card">' +
        '<div class="row"><div class="row-text"><div class="row-title" id="acc-sync-title">Sincronizar configurações</div>' +
          '<div class="row-desc">Mantém suas preferências iguais em todos os PCs em que você entrar. A área de transferência, as notas e as tarefas não são enviadas.</div></div>' +
          '<div class="row-ctl"><label class="switch"><input type="checkbox" role="switch" id="acc-sync" aria-labelledby="acc-sync-title"><span class="track"></span></label></div></div>' +
        '<div class="row"><div class="row-text"><div class="row-title">Última sincronização</div><div class="row-desc" id="acc-last-sync"></div></div>' +
          '<div class="row-ctl"><button type="button" class="btn" id="acc-sync-now">Sincronizar agora</button></div></div>' +
      '</div></section>' +
      '<section class="section" id="acc-devices" hidden><h2 class="section-title">Dispositivos</h2><div class="card" id="dev-card"></div></section>' +
      '<section class="section"><h2 class="section-title">Segurança</h2><div class="card">' +
        '<div class="row"><div class="row-text"><div class="row-title">Alterar senha</div><div class="row-desc">Ao trocar, os outros dispositivos precisam entrar de novo.</div></div>' +
          '<div class="row-ctl"><button type="button" class="btn" id="acc-pw-open">Alterar</button></div></div>' +
        '<div class="row"><div class="row-text"><div class="row-title">Excluir conta</div><div class="row-desc">Apaga a conta e todas as configurações guardadas na nuvem. Não dá para desfazer.</div></div>' +
          '<div class="row-ctl"><button type="button" class="btn danger" id="acc-del-open">Excluir</button></div></div>' +
      '</div></section>' +
    '</div></section>';

  var INTEGRATIONS_HTML =
    '<p class="lead">Conecte sua agenda para mostrar os eventos do dia no Início.</p>' +
    '<section class="section"><h2 class="section-title">Google Agenda</h2><div class="card">' +
      '<div class="row cal-row" id="google-calendar-row"><img class="cal-icon" src="img/google-calendar.svg" alt="">' +
        '<div class="row-text"><div class="row-title">Google Agenda</div><div class="row-desc" id="google-calendar-status">Conecte sua agenda para mostrar os eventos do dia no Início.</div></div>' +
        '<div class="row-ctl"><button type="button" class="btn accent" id="google-calendar-button">Conectar</button></div></div>' +
    '</div></section>';

  var SHEETS_HTML =
    '<div class="veil submodal" id="sync-modal" data-locked hidden><div class="sheet narrow" role="dialog" aria-modal="true" aria-labelledby="sync-title" tabindex="-1">' +
      '<div class="sheet-head"><h2 class="sheet-title" id="sync-title">Sincronizar configurações?</h2></div>' +
      '<div class="sheet-body"><p class="acc-lead">Sua conta já tem configurações salvas na nuvem. Como quer sincronizar este PC?</p>' +
      '<div class="choices" style="margin-top:12px">' +
        '<button type="button" class="choice primary" data-choice="download"><b>Usar as da minha conta</b><span>As configurações deste PC serão substituídas pelas que estão salvas na conta.</span></button>' +
        '<button type="button" class="choice" data-choice="upload"><b>Manter as deste PC</b><span>As configurações da conta serão substituídas pelas deste PC.</span></button>' +
        '<button type="button" class="choice" data-choice="skip"><b>Agora não</b><span>Nada muda e a sincronização fica desligada. Você ativa quando quiser em Conta › Sincronização.</span></button>' +
      '</div><p class="form-error" role="alert"></p></div></div></div>' +
    '<div class="veil submodal" id="pw-modal" hidden><div class="sheet narrow" role="dialog" aria-modal="true" aria-labelledby="pw-title" tabindex="-1">' +
      '<div class="sheet-head"><h2 class="sheet-title" id="pw-title">Alterar senha</h2><button type="button" class="icon-btn" data-close aria-label="Fechar">' + SVG_CLOSE + '</button></div>' +
      '<div class="sheet-body"><form class="acc-form" id="pw-form" novalidate>' +
        pwField('pw-current', 'current_password', 'Senha atual', 'current-password') +
        pwField('pw-new', 'new_password', 'Nova senha', 'new-password') +
        '<ul class="acc-rules" id="pw-rules"><li data-rule="len">10 ou mais caracteres</li><li data-rule="mix">letras e números</li></ul>' +
        '<p class="form-error" role="alert"></p><button type="submit" class="btn accent">Alterar senha</button>' +
      '</form></div></div></div>' +
    '<div class="veil submodal" id="del-modal" hidden><div class="sheet narrow" role="dialog" aria-modal="true" aria-labelledby="del-title" tabindex="-1">' +
      '<div class="sheet-head"><h2 class="sheet-title" id="del-title">Excluir conta</h2><button type="button" class="icon-btn" data-close aria-label="Fechar">' + SVG_CLOSE + '</button></div>' +
      '<div class="sheet-body"><form class="acc-form" id="del-form" novalidate>' +
        '<p class="acc-lead">Sua conta e as configurações guardadas na nuvem serão apagadas para sempre. As configurações deste PC continuam como estão. Para confirmar, digite a sua senha.</p>' +
        pwField('del-password', 'password', 'Senha', 'current-password') +
        '<p class="form-error" role="alert"></p><button type="submit" class="btn danger">Excluir minha conta</button>' +
      '</form></div></div></div>';

  var $ = function (sel, root) { return (root || document).querySelector(sel); };
  var $$ = function (sel, root) { return Array.prototype.slice.call((root || document).querySelectorAll(sel)); };

  var section = $('#account-section');
  var integrations = $('#integrations-section');
  var sheets = $('#owned-sheets');
  if (!section || !sheets) return;
  section.classList.add('loading');
  // The markup is the page's own constant text; nothing from outside goes through innerHTML.
  section.innerHTML = SECTION_HTML;
  sheets.insertAdjacentHTML('beforeend', SHEETS_HTML);
  if (integrations) integrations.innerHTML = INTEGRATIONS_HTML;
  if (window.I18n && typeof window.I18n.apply === 'function') {
    window.I18n.apply(section);
    window.I18n.apply(sheets);
    if (integrations) window.I18n.apply(integrations);
  }

  var syncModal = $('#sync-modal');
  var pwModal = $('#pw-modal');
  var delModal = $('#del-modal');
  var pwForm = $('#pw-form');
  var delForm = $('#del-form');

  // ---- page state ----
  var account = { signed_in: false };
  var accountReady = false;
  var devices = null;
  var devicesLoading = false;
  var calendarConnected = false;
  var calendarNeedsProfileReconnect = false;
  var calendarPoll = null;
  var calendarPainted = null;
  var statusTimer = null;

  function tr(text, vars) {
    return typeof window.tt === 'function' ? window.tt(text, vars) : text;
  }

  function invoke(name, args) {
    try {
      return Promise.resolve(shell.core.invoke(name, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function locale() {
    return window.I18n && typeof window.I18n.locale === 'function' ? window.I18n.locale() : 'pt-BR';
  }

  function errorText(err) {
    if (err && typeof err === 'object' && typeof err.message === 'string' && err.message) return tr(err.message);
    if (typeof err === 'string' && err) return err;
    return tr(GENERIC_ERROR);
  }

  function errorField(err) {
    return err && typeof err === 'object' && typeof err.field === 'string' && err.field ? err.field : null;
  }

  // ---- status line ----
  function showStatus(message, isError) {
    if (typeof window.showStatus === 'function') window.showStatus(message, isError);
  }
  function statusEl() { return document.getElementById('status'); }
  function clearOkStatus() {
    var s = statusEl();
    if (s && !s.classList.contains('error')) showStatus('');
  }
  // Shows a message and clears it after `ms`, unless something else has been
  // written to the status line meanwhile.
  function flash(message, ms) {
    clearTimeout(statusTimer);
    showStatus(message);
    var shown = statusEl() ? statusEl().textContent : '';
    statusTimer = setTimeout(function () {
      var s = statusEl();
      if (s && s.textContent === shown) clearOkStatus();
    }, ms);
  }
  function showError(message) {
    clearTimeout(statusTimer);
    showStatus(message, true);
  }

  // ---- sheets ----
  function isOpen(sheet) { return !sheet.hidden; }
  function openModal(sheet, el) {
    if (typeof window.openModal === 'function') window.openModal(sheet, el);
  }
  function closeModal(sheet, el) {
    if (typeof window.closeModal === 'function') window.closeModal(sheet, el);
  }

  // ---- form helpers ----
  var fields = window.AccountForms.create({ errorLine: '.form-error', submit: 'button[type="submit"]', eye: '.pw-eye', eyeSize: 16 });
  var formError = fields.formError;
  var busyForm = fields.busyForm;
  var paintEye = fields.paintEye;
  var paintEyes = fields.paintEyes;
  fields.bindEyes();

  function clearFormError(form) { formError(form, ''); }

  function resetForm(form) {
    form.reset();
    $$('.pw-eye', form).forEach(function (btn) {
      document.getElementById(btn.getAttribute('data-eye')).type = 'password';
      paintEye(btn);
    });
    clearFormError(form);
  }

  // ---- password rules ----
  var passwordProblem = window.AccountForms.passwordProblem;
  function paintRules(pw) {
    var met = window.AccountForms.rulesMet(pw);
    $$('#pw-rules li').forEach(function (li) { li.classList.toggle('met', !!met[li.getAttribute('data-rule')]); });
  }
  function resetRules() { paintRules(''); }
  function bindRules() {
    $('#pw-new').addEventListener('input', function (e) { paintRules(e.target.value); });
  }
  bindRules();

  // ---- avatar ----
  function hueOf(text) {
    var hue = 0;
    for (var ch of String(text || '')) hue = (hue * 31 + ch.charCodeAt(0)) >>> 0;
    return hue % 360;
  }
  function paintAvatar(el, user) {
    var hue = user && typeof user.email === 'string' ? hueOf(user.email) : 210;
    el.textContent = user && typeof user.initial === 'string' ? user.initial : '';
    el.style.background = 'linear-gradient(135deg, hsl(' + hue + ', 62%, 52%), hsl(' + (hue + 24) + ', 58%, 38%))';
  }

  // ---- dates ----
  function parseDate(text) {
    if (typeof text !== 'string' || !text) return null;
    var ms = Date.parse(text);
    return isNaN(ms) ? null : ms;
  }
  function whenText(text) {
    var ms = parseDate(text);
    if (ms === null) return '';
    try {
      return new Date(ms).toLocaleString(locale(), { dateStyle: 'short', timeStyle: 'short' });
    } catch (e) {
      return new Date(ms).toLocaleString();
    }
  }
  function relative(value, unit) {
    try {
      return new Intl.RelativeTimeFormat(locale(), { numeric: 'auto' }).format(value, unit);
    } catch (e) {
      return String(value) + ' ' + unit;
    }
  }
  function seenTag(entry) {
    if (entry && entry.current === true) return { active: true, text: tr('Ativo agora') };
    var ms = parseDate(entry && entry.last_seen);
    if (ms === null) return { active: false, text: '—' };
    var elapsed = Date.now() - ms;
    if (elapsed < ACTIVE_WINDOW_MS) return { active: true, text: tr('Ativo') };
    var minutes = Math.round(elapsed / 60000);
    var when;
    if (minutes < 60) when = relative(-minutes, 'minute');
    else if (minutes < 24 * 60) when = relative(-Math.round(minutes / 60), 'hour');
    else if (minutes < 7 * 24 * 60) when = relative(-Math.round(minutes / 1440), 'day');
    else {
      var opts = { day: '2-digit', month: 'short' };
      if (elapsed > 300 * 24 * 3600 * 1000) opts.year = 'numeric';
      try { when = new Date(ms).toLocaleDateString(locale(), opts); } catch (e) { when = new Date(ms).toLocaleDateString(); }
    }
    return { active: false, text: tr('Visto {when}', { when: when }) };
  }

  // ---- rendering ----
  function user() {
    return account && account.signed_in === true && account.user && typeof account.user === 'object' ? account.user : null;
  }
  function text(v) { return typeof v === 'string' ? v : ''; }

  function renderAccount(view) {
    var wasIn = !!user();
    account = view && typeof view === 'object' ? view : { signed_in: false };
    var u = user();
    var sync = account.sync && typeof account.sync === 'object' ? account.sync : {};
    section.classList.remove('loading');
    if (accountReady && !wasIn && u) flash(tr('Bem-vindo, {name}!', { name: text(u.first_name) }), 3000);
    accountReady = true;

    $('#acc-in').hidden = !u;
    $('#acc-out').hidden = !!u;

    if (u) {
      paintAvatar($('#acc-avatar'), u);
      $('#acc-name').textContent = text(u.first_name) + ' ' + text(u.last_name);
      $('#acc-email').textContent = text(u.email);
      var on = sync.enabled === true;
      $('#acc-sync').checked = on;
      $('#acc-sync-now').disabled = !on;
      var last = text(sync.last_sync);
      $('#acc-last-sync').textContent = !on ? tr('Sincronização desligada neste PC.')
        : last ? (whenText(last) || last) : tr('Ainda não sincronizado.');
      loadCalendarStatus();
    } else {
      closeModal(pwModal);
      closeModal(delModal);
      devices = null;
      stopPoll();
    }
    if (u && !wasIn) loadDevices();
    renderDevices();

    if (u && sync.pending_choice === true) {
      if (!isOpen(syncModal)) {
        $('.form-error', syncModal).textContent = '';
        $$('[data-choice]', syncModal).forEach(function (b) { b.disabled = false; });
        openModal(syncModal, $('[data-choice="download"]', syncModal));
      }
    } else {
      closeModal(syncModal);
    }
  }

  // ---- devices ----
  function loadDevices() {
    if (!user() || devicesLoading) return;
    devicesLoading = true;
    invoke('devices_list').then(function (reply) {
      devices = reply;
    }, function () {
      devices = null;
    }).then(function () {
      devicesLoading = false;
      renderDevices();
    });
  }

  function deviceList() {
    var list = devices && typeof devices === 'object' && Array.isArray(devices.devices) ? devices.devices : [];
    return list.filter(function (d) { return d && typeof d === 'object'; });
  }

  function renderDevices() {
    var card = $('#dev-card');
    var list = user() ? deviceList() : [];
    $('#acc-devices').hidden = list.length === 0;
    card.textContent = '';
    var ordered = list.map(function (d, i) { return { d: d, i: i, seen: parseDate(d.last_seen) }; });
    ordered.sort(function (a, b) {
      var ac = a.d.current === true, bc = b.d.current === true;
      if (ac !== bc) return ac ? -1 : 1;
      var as = a.seen === null ? -Infinity : a.seen, bs = b.seen === null ? -Infinity : b.seen;
      if (as !== bs) return bs > as ? 1 : -1;
      return a.i - b.i;
    });
    ordered.forEach(function (o) {
      var d = o.d;
      var current = d.current === true;
      var row = document.createElement('div');
      row.className = 'row dev-row';
      var body = document.createElement('div');
      body.className = 'row-text';
      var title = document.createElement('div');
      title.className = 'dev-title';
      var name = document.createElement('span');
      name.className = 'dev-name';
      name.setAttribute('data-user-text', '');
      name.textContent = text(d.name) || 'Windows';
      title.appendChild(name);
      if (current) {
        var here = document.createElement('span');
        here.className = 'tag';
        here.textContent = tr('Este PC');
        title.appendChild(here);
      }
      var seen = seenTag(d);
      var tag = document.createElement('span');
      tag.className = 'tag seen' + (seen.active ? ' active' : '');
      tag.textContent = seen.text;
      title.appendChild(tag);
      var desc = document.createElement('div');
      desc.className = 'row-desc';
      desc.textContent = current ? tr('Você está usando este computador.')
        : tr('Último acesso: {when}', { when: whenText(d.last_seen) || '—' });
      body.appendChild(title);
      body.appendChild(desc);
      row.appendChild(body);
      if (!current) {
        var ctl = document.createElement('div');
        ctl.className = 'row-ctl';
        var btn = document.createElement('button');
        btn.type = 'button';
        btn.className = 'btn small';
        btn.textContent = tr('Remover');
        btn.addEventListener('click', function () { removeDevice(text(d.id), btn); });
        ctl.appendChild(btn);
        row.appendChild(ctl);
      }
      card.appendChild(row);
    });
  }

  function removeDevice(id, btn) {
    if (!btn.classList.contains('armed')) {
      btn.classList.add('armed');
      btn.textContent = tr('Confirmar?');
      btn._disarm = setTimeout(function () {
        if (!btn.isConnected || btn.disabled) return;
        btn.classList.remove('armed');
        btn.textContent = tr('Remover');
      }, REMOVE_ARM_MS);
      return;
    }
    clearTimeout(btn._disarm);
    btn.disabled = true;
    invoke('device_remove', { deviceId: id }).then(function () {
      flash('Dispositivo removido', 2500);
      invoke('account_refresh').then(renderAccount, function () {}).then(loadDevices);
    }, function (err) {
      showError(errorText(err));
      btn.disabled = false;
      btn.classList.remove('armed');
      btn.textContent = tr('Remover');
    });
  }

  // ---- sign-in and sign-out ----
  $('#acc-open').addEventListener('click', function () {
    invoke('open_login', { mode: 'login' }).catch(function () {});
  });
  $('#acc-register').addEventListener('click', function () {
    invoke('open_login', { mode: 'register' }).catch(function () {});
  });
  $('#acc-logout').addEventListener('click', function () {
    var btn = $('#acc-logout');
    btn.disabled = true;
    invoke('account_logout').then(function (reply) {
      renderAccount(reply);
      flash('Você saiu da conta', 2000);
    }, function () { /* the view stays as it was */ }).then(function () {
      btn.disabled = false;
    });
  });

  // ---- sync ----
  $('#acc-sync').addEventListener('change', function (e) {
    var sw = e.target;
    var wanted = sw.checked;
    sw.disabled = true;
    invoke('account_set_sync', { enabled: wanted }).then(renderAccount, function (err) {
      sw.checked = !wanted;
      showError(errorText(err));
    }).then(function () {
      sw.disabled = false;
    });
  });

  $('#acc-sync-now').addEventListener('click', function () {
    var btn = $('#acc-sync-now');
    btn.disabled = true;
    clearTimeout(statusTimer);
    showStatus('Sincronizando…');
    invoke('account_sync_now').then(function (reply) {
      renderAccount(reply);
      flash('Configurações sincronizadas', 1800);
    }, function (err) {
      showError(errorText(err));
    }).then(function () {
      btn.disabled = !(account && account.sync && account.sync.enabled === true);
    });
  });

  $$('[data-choice]', syncModal).forEach(function (choice) {
    choice.addEventListener('click', function () {
      var value = choice.getAttribute('data-choice');
      var all = $$('[data-choice]', syncModal);
      all.forEach(function (b) { b.disabled = true; });
      $('.form-error', syncModal).textContent = '';
      invoke('account_sync_choice', { choice: value }).then(function (reply) {
        renderAccount(reply);
        flash(value === 'skip' ? 'Sincronização desligada neste PC' : 'Configurações sincronizadas', 2500);
      }, function (err) {
        $('.form-error', syncModal).textContent = errorText(err);
        all.forEach(function (b) { b.disabled = false; });
      });
    });
  });

  // ---- change password ----
  $('#acc-pw-open').addEventListener('click', function () {
    resetForm(pwForm);
    resetRules();
    openModal(pwModal, $('#pw-current'));
  });
  pwForm.addEventListener('submit', function (e) {
    e.preventDefault();
    var current = $('#pw-current').value;
    var next = $('#pw-new').value;
    if (current === '') { formError(pwForm, 'Informe a senha atual.', 'current_password'); return; }
    var problem = passwordProblem(next);
    if (problem) { formError(pwForm, problem, 'new_password'); return; }
    clearFormError(pwForm);
    busyForm(pwForm, true, 'Alterando…');
    invoke('account_change_password', { currentPassword: current, newPassword: next }).then(function () {
      busyForm(pwForm, false);
      resetForm(pwForm);
      resetRules();
      closeModal(pwModal, $('#acc-pw-open'));
      flash('Senha alterada. Os outros dispositivos precisarão entrar de novo.', 4000);
    }, function (err) {
      busyForm(pwForm, false);
      formError(pwForm, errorText(err), errorField(err));
    });
  });

  // ---- delete account ----
  $('#acc-del-open').addEventListener('click', function () {
    resetForm(delForm);
    openModal(delModal, $('#del-password'));
  });
  delForm.addEventListener('submit', function (e) {
    e.preventDefault();
    var password = $('#del-password').value;
    if (password === '') { formError(delForm, 'Informe a senha para confirmar.', 'password'); return; }
    clearFormError(delForm);
    busyForm(delForm, true, 'Excluindo…');
    invoke('account_delete', { password: password }).then(function (reply) {
      busyForm(delForm, false);
      renderAccount(reply);
      resetForm(delForm);
      flash('Conta excluída', 3000);
    }, function (err) {
      busyForm(delForm, false);
      formError(delForm, errorText(err), errorField(err));
    });
  });

  // ---- Google Agenda ----
  function paintCalendarStatus(status) {
    var s = status && typeof status === 'object' ? status : {};
    calendarPainted = s;
    calendarConnected = s.connected === true;
    calendarNeedsProfileReconnect = calendarConnected && s.profile_authorized === false;
    var unavailable = s.available === false && !calendarConnected;
    var row = $('#google-calendar-row');
    var btn = $('#google-calendar-button');
    var statusText = $('#google-calendar-status');
    if (!row) return;
    row.classList.toggle('dim', unavailable);
    btn.disabled = unavailable;
    statusText.textContent = tr(calendarNeedsProfileReconnect
      ? 'Reconecte o Google Agenda para exibir a foto da conta no seletor da Duza.'
      : calendarConnected ? 'Conectado. Os eventos do Google aparecem no calendário do Início.'
        : 'Conecte sua agenda para mostrar os eventos do dia no Início.');
    var label = calendarNeedsProfileReconnect ? 'Reconectar' : calendarConnected ? 'Desconectar' : 'Conectar';
    btn.textContent = tr(label);
    btn.classList.toggle('accent', label !== 'Desconectar');
  }

  function loadCalendarStatus() {
    if (!integrations) return;
    invoke('calendar_status').then(paintCalendarStatus, function () {
      paintCalendarStatus({ available: false, connected: false });
    });
  }

  function stopPoll() {
    if (calendarPoll !== null) clearTimeout(calendarPoll.timer);
    calendarPoll = null;
  }

  // Each status call is sent only after the last one answered, so a slow
  // service never piles calls up behind each other.
  function startPoll(wantProfile) {
    stopPoll();
    var poll = { timer: null, ticks: 0 };
    var next = function () {
      if (calendarPoll === poll) poll.timer = setTimeout(tick, POLL_MS);
    };
    var tick = function () {
      poll.timer = null;
      poll.ticks++;
      if (poll.ticks > POLL_TICKS) {
        stopPoll();
        showError('A conexão não foi concluída. Tente conectar novamente.');
        return;
      }
      invoke('calendar_status').then(function (s) {
        if (calendarPoll !== poll) return;
        if (s && typeof s === 'object' && s.connected === true && (!wantProfile || s.profile_authorized === true)) {
          stopPoll();
          paintCalendarStatus(s);
          return;
        }
        next();
      }, next /* no answer this time */);
    };
    calendarPoll = poll;
    next();
  }

  if (integrations) {
    $('#google-calendar-button').addEventListener('click', function () {
      var btn = $('#google-calendar-button');
      btn.disabled = true;
      var done = function () {
        btn.disabled = $('#google-calendar-row').classList.contains('dim');
      };
      var failed = function () { showError('Não foi possível iniciar a conexão. Tente novamente.'); };
      if (calendarConnected && !calendarNeedsProfileReconnect) {
        invoke('calendar_disconnect').then(function () {
          paintCalendarStatus({ available: true, connected: false });
        }, failed).then(done);
        return;
      }
      var wantProfile = calendarNeedsProfileReconnect;
      invoke('calendar_connect').then(function (reply) {
        return invoke('open_url', { url: typeof reply === 'string' ? reply : '' }).then(function () {
          clearTimeout(statusTimer);
          showStatus('Conclua a conexão na aba do navegador que foi aberta.');
          startPoll(wantProfile);
        });
      }).then(null, failed).then(done);
    });
  }

  // ---- tabs and language ----
  var tabGeral = $('#tab-geral');
  if (tabGeral) {
    tabGeral.addEventListener('click', function () {
      invoke('account_refresh').then(renderAccount, function () {});
      loadDevices();
    });
  }
  var tabIntegracoes = $('#tab-integracoes');
  if (tabIntegracoes) {
    tabIntegracoes.addEventListener('click', function () {
      if (user()) loadCalendarStatus();
    });
  }

  window.addEventListener('morvek-language', function () {
    // a re-render of the same view never counts as a sign-in
    var u = user();
    if (u || accountReady) renderAccount(account);
    paintEyes();
    if (calendarPainted) paintCalendarStatus(calendarPainted);
  });

  // ---- load ----
  paintEyes();
  resetRules();
  invoke('account_get').then(renderAccount, function () {
    section.classList.remove('loading');
  });
  invoke('account_refresh').then(renderAccount, function () {});
  if (shell && shell.event && typeof shell.event.listen === 'function') {
    shell.event.listen('account_changed', function (e) { renderAccount(e && e.payload); });
  }

  window.renderAccount = renderAccount;
})();
