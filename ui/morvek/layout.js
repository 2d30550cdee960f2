// The panel's tabs and the buttons of its top bar.
(function () {
  'use strict';
  const MV = window.MV;
  const $ = MV.$;
  const TABS = ['home', 'quick', 'files', 'clipboard'];
  const tabEnabled = { home: true, quick: true, files: true, clipboard: true };
  let current = 'home';
  let focusMode = false;
  let settleTimer = 0;
  const SLIDE_MS = 400;  // the slider's transition, and a little more

  // A tab out of view sleeps (is not laid out or drawn): the morvek's first
  // open would otherwise lay out every card of every tab. The tab slid to
  // wakes at once; the one slid from sleeps once the slide is over.
  function settleTabs() {
    settleTimer = 0;
    for (const p of document.querySelectorAll('.tab-panel')) p.classList.toggle('asleep', p.id !== 'tab-' + current);
  }

  function switchTab(name) {
    const index = TABS.indexOf(name);
    if (index < 0) return;
    current = name;
    $('tab-slider').style.transform = 'translateX(' + (-index * 25) + '%)';
    $('morvek').setAttribute('data-tab', name);
    for (const b of document.querySelectorAll('.nav-btn')) b.classList.toggle('active', b.dataset.tab === name);
    for (const p of document.querySelectorAll('.tab-panel')) {
      const on = p.id === 'tab-' + name;
      p.classList.toggle('active', on);
      if (on) p.classList.remove('asleep');
      p.inert = !on;
    }
    clearTimeout(settleTimer);
    settleTimer = setTimeout(settleTabs, SLIDE_MS);
    $('task-bar').classList.remove('show');
    MV.ui.reportHot();
  }

  function applyTabSettings(s) {
    tabEnabled.home = s.tab_home !== false;
    tabEnabled.quick = s.tab_quick !== false && s.quick_dock !== true;
    tabEnabled.files = s.tab_files !== false;
    tabEnabled.clipboard = s.tab_clipboard !== false;
    if (!TABS.some((t) => tabEnabled[t])) tabEnabled.home = true;
    for (const b of document.querySelectorAll('.nav-btn')) b.hidden = !tabEnabled[b.dataset.tab];
    $('morvek').classList.toggle('tab-active-name-only', s.tab_active_name_only === true);
    $('home-card').classList.toggle('quick-apps-mode', s.quick_apps_home === true);
    if (!tabEnabled[current]) switchTab(TABS.find((t) => tabEnabled[t]));
  }

  function wire() {
    settleTabs();
    for (const b of document.querySelectorAll('.nav-btn')) b.addEventListener('click', () => switchTab(b.dataset.tab));
    $('btn-focus-mode').addEventListener('click', () => {
      focusMode = !focusMode;
      $('btn-focus-mode').classList.toggle('on', focusMode);
      MV.ui.showToast(focusMode ? 'Modo Foco ativado' : 'Modo Foco desativado');
    });
    $('btn-settings').addEventListener('click', () => MV.call('open_settings_window', {}));
    MV.onSettings(applyTabSettings);
  }

  MV.layout = { switchTab, applyTabSettings, tabEnabled, current: () => current, wire };
})();
