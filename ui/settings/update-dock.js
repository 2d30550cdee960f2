// Update dock of the settings page's About section: a small pill that checks
// for updates whenever the section comes into view, says whether this is the
// latest version, and opens the update window when one is on offer. Checks
// share one call while it runs, and the spinner stays up for at least
// MIN_SPIN_MS so that an immediate answer does not just flicker.
(function () {
  'use strict';

  var shell = window.__SHELL__;
  var MIN_SPIN_MS = 900;
  var APP_VERSION = '1.3.5';

  var host = document.getElementById('update-section');
  var panel = document.getElementById('panel-sobre');
  var tab = document.getElementById('tab-sobre');
  var versionChip = document.getElementById('about-version');
  if (!host) return;

  var ICONS =
    '<svg class="upd-ico spin" viewBox="0 0 16 16" width="16" height="16" aria-hidden="true" fill="none" stroke-width="2" stroke-linecap="round"><circle class="ring" cx="8" cy="8" r="6"/><path class="arc" d="M8 2a6 6 0 0 1 6 6"/></svg>' +
    '<span class="upd-ico dot" aria-hidden="true"></span>' +
    '<svg class="upd-ico check" viewBox="0 0 16 16" width="16" height="16" aria-hidden="true" fill="none" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"><circle cx="8" cy="8" r="6.6"/><path d="M5.2 8.2l1.9 1.9 3.8-4"/></svg>' +
    '<svg class="upd-ico bang" viewBox="0 0 16 16" width="16" height="16" aria-hidden="true" fill="none" stroke-width="1.6" stroke-linecap="round"><circle cx="8" cy="8" r="6.6"/><path d="M8 4.8v3.9M8 11.1v.1"/></svg>';
  var RECHECK_ICON = '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"><path d="M13 8a5 5 0 1 1-1.5-3.6"/><path d="M13 2.8v2.6h-2.6"/></svg>';

  host.innerHTML =
    '<div class="upd-dock" id="update-dock" data-state="checking">' +
      '<span class="upd-icon">' + ICONS + '</span>' +
      '<span class="upd-text" id="update-dock-text" role="status" aria-live="polite"></span>' +
      '<span class="upd-chip" id="update-dock-chip" hidden></span>' +
      '<button type="button" class="upd-install" id="update-dock-install" hidden></button>' +
      '<button type="button" class="upd-recheck" id="update-dock-recheck">' + RECHECK_ICON + '</button>' +
    '</div>';
  var dock = host.querySelector('.upd-dock');
  var textEl = host.querySelector('#update-dock-text');
  var chipEl = host.querySelector('#update-dock-chip');
  var installBtn = host.querySelector('#update-dock-install');
  var recheckBtn = host.querySelector('#update-dock-recheck');

  // { kind: 'checking' | 'available' | 'latest' | 'error', info, error }
  var updatesState = { kind: 'checking' };
  var updatesChecking = null;
  var paintedKind = null;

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
    } catch (e) { /* the dock still checks when the section is shown */ }
  }

  var errorText = window.UpdateOffer.errorText;
  var readInfo = window.UpdateOffer.readInfo;

  function stateOf(info) {
    return { kind: info.available ? 'available' : 'latest', info: info };
  }

  function paint() {
    var s = updatesState;
    dock.setAttribute('data-state', s.kind);
    if (s.kind === 'checking') textEl.textContent = tr('Buscando atualizações…');
    else if (s.kind === 'available') textEl.textContent = tr('Versão {version} disponível', { version: s.info.version });
    else if (s.kind === 'latest') textEl.textContent = tr('Versão mais recente');
    else textEl.textContent = tr('Não foi possível verificar');

    chipEl.hidden = s.kind !== 'latest';
    if (s.kind === 'latest') chipEl.textContent = 'v' + s.info.currentVersion;
    installBtn.hidden = s.kind !== 'available';
    installBtn.textContent = tr('Instalar agora');
    recheckBtn.hidden = s.kind === 'checking' || s.kind === 'available';
    if (recheckBtn.hidden) {
      recheckBtn.removeAttribute('data-tip');
      recheckBtn.removeAttribute('aria-label');
    } else {
      var tip = s.kind === 'error'
        ? tr('Não foi possível verificar atualizações: {error}', { error: s.error })
        : tr('Verificar novamente');
      recheckBtn.setAttribute('data-tip', tip);
      recheckBtn.setAttribute('aria-label', tip);
    }

    if (paintedKind !== s.kind) {
      // replay the entrance
      dock.classList.remove('enter');
      void dock.offsetWidth;
      dock.classList.add('enter');
      paintedKind = s.kind;
    }
  }

  function checkForUpdates() {
    if (updatesChecking) return updatesChecking;
    updatesState = { kind: 'checking' };
    paint();
    var answer = window.UpdateOffer.check(invoke).then(function (info) {
      return { info: info };
    }, function (err) {
      return { error: errorText(err) };
    });
    var spin = new Promise(function (resolve) { setTimeout(resolve, MIN_SPIN_MS); });
    updatesChecking = Promise.all([answer, spin]).then(function (both) {
      var r = both[0];
      if (r.info) {
        if (versionChip && r.info.currentVersion) versionChip.textContent = 'v' + r.info.currentVersion;
        updatesState = stateOf(r.info);
      } else {
        updatesState = { kind: 'error', error: r.error };
      }
      updatesChecking = null;
      paint();
    });
    return updatesChecking;
  }

  installBtn.addEventListener('click', function () {
    invoke('open_update_window').catch(function () {});
  });
  recheckBtn.addEventListener('click', function () { checkForUpdates(); });

  // ---- when to check: whenever the About section comes into view ----
  if (tab) tab.addEventListener('click', function () { checkForUpdates(); });
  if (panel && typeof MutationObserver === 'function') {
    new MutationObserver(function () {
      if (!panel.hidden) checkForUpdates();
    }).observe(panel, { attributes: true, attributeFilter: ['hidden'] });
  }
  listen('settings_tab', function (e) {
    if (e && e.payload === 'sobre') checkForUpdates();
  });

  listen('app_update_available', function (e) {
    if (updatesChecking) return;
    var info = readInfo(e && e.payload);
    if (!info) return;
    updatesState = stateOf(info);
    paint();
  });
  window.addEventListener('morvek-language', function () {
    if (!updatesChecking) paint();
  });

  if (versionChip) versionChip.textContent = 'v' + APP_VERSION;
  paint();
  if (panel && !panel.hidden) checkForUpdates();
})();
