// Update page: the card of the `update` window. It shows the offer that the
// start-up check left behind (or checks on its own), the new version with its
// notes, and installs it with a progress bar. While an installation runs,
// closing the window asks the native side to stop it; once the package is
// here and the installer is on its way, the window stays.
(function () {
  'use strict';

  var shell = window.__SHELL__;

  var info = null;        // the UpdateInfo on show, null until the first answer
  var installing = false;

  var $ = function (id) { return document.getElementById(id); };
  var el = {
    icon: $('icon'), eyebrow: $('eyebrow'), title: $('title'), chips: $('chips'),
    chipCurrent: $('chip-current'), chipNew: $('chip-new'), notes: $('notes'), notesText: $('notes-text'),
    progress: $('progress'), bar: $('bar'), status: $('status'),
    later: $('later'), install: $('install'), store: $('store'), close: $('close'), top: $('top')
  };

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

  function listen(name, fn) {
    if (!shell || !shell.event || typeof shell.event.listen !== 'function') return;
    try {
      var r = shell.event.listen(name, fn);
      if (r && typeof r.then === 'function') r.then(null, function () {});
    } catch (e) { /* without the listener the page still works from its own calls */ }
  }

  var errorText = window.UpdateOffer.errorText;
  var readInfo = window.UpdateOffer.readInfo;

  // Texts the page wrote are kept with their key, so a change of language can
  // write them again in whatever state the page is in.
  function setText(node, key, vars) {
    node._key = key;
    node._vars = vars || null;
    node.textContent = key === '' ? '' : tr(key, vars);
  }
  function setRaw(node, text) {
    node._key = null;
    node.textContent = text;
  }
  function relabel() {
    [el.eyebrow, el.title, el.status, el.later, el.install, el.store, el.notesText].forEach(function (node) {
      if (typeof node._key === 'string' && node._key) node.textContent = tr(node._key, node._vars);
    });
  }

  function setStatus(key, vars, isError) {
    setText(el.status, key, vars);
    el.status.classList.toggle('error', !!isError);
  }

  function showProgress(on, percent) {
    el.progress.hidden = !on;
    var sliding = typeof percent !== 'number';
    el.progress.classList.toggle('indeterminate', sliding);
    el.bar.style.width = sliding ? '' : percent + '%';
  }

  function isAvailable() {
    return !!info && info.available === true;
  }

  function paint() {
    var available = isAvailable();
    el.icon.setAttribute('data-state', !info ? 'checking' : available ? 'available' : 'latest');
    setText(el.eyebrow, !info ? 'Buscando atualizações' : available ? 'Atualização disponível' : 'Tudo em dia');
    if (available) setRaw(el.title, 'DevoduZor ' + info.version);
    else setText(el.title, info ? 'Versão mais recente' : 'DevoduZor');

    el.chips.hidden = !available;
    el.notes.hidden = !available;
    if (available) {
      el.chipCurrent.textContent = 'v' + info.currentVersion;
      el.chipNew.textContent = 'v' + info.version;
      // plain text: release notes never become markup
      if (info.notes) setRaw(el.notesText, info.notes);
      else setText(el.notesText, 'As novidades desta versão serão publicadas em breve.');
      el.notesText.classList.toggle('empty', !info.notes);
    }

    el.install.hidden = !(available && info.channel === 'exe');
    el.store.hidden = !(available && info.channel === 'store');
    setText(el.later, available ? 'Mais tarde' : 'Fechar');

    if (info && !available) {
      setStatus('Você está usando a versão mais recente ({version}).', { version: info.currentVersion });
    } else if (available) {
      setStatus(info.channel === 'store'
        ? 'As atualizações deste canal são instaladas pela Microsoft Store.'
        : 'A atualização será baixada e instalada com segurança.');
    }
    showProgress(!info);
  }

  function focusAfterLoad() {
    if (!isAvailable()) el.later.focus();
    else if (info.channel === 'store') el.store.focus();
    else if (!el.install.hidden) el.install.focus();
    else el.later.focus();
  }

  function load() {
    paint();
    invoke('updates_pending').then(function (pending) {
      var held = readInfo(pending);
      if (held) return held;
      return window.UpdateOffer.check(invoke);
    }).then(function (found) {
      // an installation of an offer announced meanwhile goes on undisturbed
      if (installing) return;
      info = found;
      paint();
      focusAfterLoad();
    }, function (err) {
      if (installing || info) return;
      showProgress(false);
      el.icon.setAttribute('data-state', 'error');
      setStatus('Não foi possível verificar atualizações: {error}', { error: errorText(err) }, true);
      setText(el.later, 'Fechar');
      el.later.focus();
    });
  }

  // ---- install ----
  function install() {
    if (installing || !isAvailable() || info.channel !== 'exe') return;
    installing = true;
    el.install.disabled = true;
    el.later.hidden = true;
    showProgress(true);
    setStatus('Baixando a atualização…');
    invoke('updates_install').then(function () {
      setStatus('Instalando… o aplicativo será reiniciado.');
    }, function (err) {
      installing = false;
      el.install.disabled = false;
      el.later.hidden = false;
      showProgress(false);
      setStatus('Falha ao instalar: {error}', { error: errorText(err) }, true);
    });
  }

  function onProgress(e) {
    // progress belongs to this page's own installation; one arriving after it
    // failed must not cover the failure
    if (!installing) return;
    var p = e && e.payload;
    if (!p || typeof p !== 'object') return;
    var total = p.total;
    var done = p.downloaded;
    if (typeof total !== 'number' || !(total > 0) || !isFinite(total)) return;
    if (typeof done !== 'number' || !(done >= 0)) return;
    var percent = Math.min(100, Math.floor(done * 100 / total));
    showProgress(true, percent);
    setStatus('Baixando atualização… {percent}%', { percent: percent });
  }

  // ---- closing ----
  function close() {
    if (installing) {
      // Only a download still on its way can be given up; past it the
      // native side answers false and the window stays.
      invoke('updates_cancel').then(function (stopped) {
        if (stopped === true) invoke('close_update_window').catch(function () {});
      }, function () {});
      return;
    }
    invoke('close_update_window').catch(function () {});
  }

  function openStore() {
    if (installing || !info) return;
    var url = info.storeUrl;
    var opened = url ? invoke('open_url', { url: url }).then(null, function () {}) : Promise.resolve();
    opened.then(close);
  }

  el.install.addEventListener('click', install);
  el.store.addEventListener('click', openStore);
  el.later.addEventListener('click', close);
  el.close.addEventListener('click', close);
  document.addEventListener('keydown', function (e) {
    if (e.key === 'Escape') { e.preventDefault(); close(); }
  });
  document.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  el.top.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || (e.target.closest && e.target.closest('button'))) return;
    invoke('start_drag').catch(function () {});
  });

  listen('app_update_available', function (e) {
    if (installing) return;
    var offered = readInfo(e && e.payload);
    if (!offered) return;
    info = offered;
    paint();
  });
  listen('app_update_progress', onProgress);
  window.addEventListener('morvek-language', function () {
    if (info && !installing) {
      // a failed installation's reason stays on screen in the new language
      var failed = el.status.classList.contains('error') ? { key: el.status._key, vars: el.status._vars } : null;
      paint();
      if (failed) setStatus(failed.key, failed.vars, true);
    } else {
      relabel();
    }
  });

  load();
})();
