// Start-up and life of the launcher page: settings, the app list, warming the
// file index, and the window's show, hide, timer and language events.
(function () {
  'use strict';
  const SP = window.SP;
  const S = SP.S;
  const $ = SP.$;
  const WARM_DELAY = 6000;
  const APPS_STALE = 20 * 60 * 1000;

  let warmed = false;
  let warming = false;
  let appsAt = 0;

  function warm() {
    if (warmed || warming || S.settings.spotlight_files === false) return;
    warming = true;
    SP.invoke('spotlight_warm', {}).then(() => { warmed = true; warming = false; }, () => { warming = false; });
  }

  function reset() {
    $('q').value = '';
    S.q = '';
    S.files = [];
    S.items = [];
    S.rows = [];
    S.sel = 0;
    S.navigated = false;
    S.big = false;
    S.define = null;
    S.alert = null;
    S.chip = '';
    const panel = $('panel');
    panel.classList.remove('big', 'has-preview');
    $('alertbox').hidden = true;
    SP.build();
    SP.render();
  }

  function loadApps(refresh) {
    return SP.invoke(refresh ? 'spotlight_refresh_apps' : 'list_apps', {}).then((list) => {
      SP.loadApps(list);
      appsAt = Date.now();
      if (refresh || $('q').value) SP.rebuild();
    }, () => {});
  }

  // What the page draws: the panel and its rounded corners, in physical
  // pixels. Where nothing composites, the window is shown only there, so a
  // shorter list leaves nothing of the longer one behind.
  let drawnSig = '';
  function reportDrawn() {
    const panel = $('panel');
    const s = window.devicePixelRatio || 1;
    const r = parseFloat(getComputedStyle(panel).borderTopLeftRadius) || 0;
    // The layout box, not the one the opening animation moves and scales.
    const rect = [panel.offsetLeft * s, panel.offsetTop * s, panel.offsetWidth * s, panel.offsetHeight * s, r * s];
    const sig = rect.map((v) => Math.round(v)).join(',');
    if (sig === drawnSig) return;
    drawnSig = sig;
    SP.call('set_drawn', { rects: [rect] });
  }

  function onShow() {
    const panel = $('panel');
    panel.classList.remove('enter');
    void panel.offsetWidth;
    panel.classList.add('enter');
    SP.shadow.enter();
    reportDrawn();
    if (!S.alert) {
      $('q').focus();
      $('q').select();
    }
    SP.dropFormats();
    warm();
    SP.invoke('spotlight_data', {}).then((d) => {
      if (d && typeof d === 'object') S.data = d;
    }, () => {});
    SP.fetchTimers();
    if (Date.now() - appsAt > APPS_STALE) loadApps(true);
    SP.sources.notify('show');
    if (!$('q').value) SP.rebuild();
  }

  function init() {
    const avail = window.screen && window.screen.availHeight ? window.screen.availHeight : 900;
    $('list').style.maxHeight = Math.max(220, Math.min(470, Math.round(0.78 * avail) - 152)) + 'px';
    SP.initList();
    SP.shadow.init();
    if (typeof ResizeObserver === 'function') new ResizeObserver(reportDrawn).observe($('panel'));
    window.addEventListener('resize', reportDrawn);

    SP.invoke('get_settings', {}).then((s) => {
      if (s && typeof s === 'object') S.settings = s;
      SP.rebuild();
    }, () => {});
    loadApps(false);
    SP.sources.notify('load');
    reset();
    setTimeout(warm, WARM_DELAY);

    SP.listen('spotlight_show', onShow);
    SP.listen('spotlight_hidden', () => {
      reset();
      SP.sources.notify('hidden');
    });
    // The native side keeps a timer's alert until it is taken: taking it
    // here forgets it, so a later load does not show it again.
    SP.listen('spotlight_timer_done', (p) => {
      SP.showAlert(p);
      SP.invoke('spotlight_take_alert', {}).catch(() => {});
    });
    // Shown before this script was listening (the window's first show
    // loads the page): the show event was missed, so act on it now.
    if (document.visibilityState === 'visible') onShow();
    // So may have been a timer's alert that opened it.
    SP.invoke('spotlight_take_alert', {}).then((p) => { if (p && typeof p === 'object') SP.showAlert(p); }, () => {});
    SP.listen('settings_changed', (s) => {
      if (!s || typeof s !== 'object') return;
      S.settings = s;
      if (s.spotlight_files === false) S.files = [];
      SP.rebuild();
    });
    window.addEventListener('morvek-language', () => {
      S.define = null;
      S.pvSig = null;
      // Rows drawn in the old language are not taken again.
      SP.forgetRows();
      SP.sources.notify('language');
      SP.rebuild();
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
