// Start of the morvek page: wires every section, reads the settings and the
// stored data, then tells the native side the page is ready.
(function () {
  'use strict';
  const MV = window.MV;
  const sections = ['ui', 'layout', 'clock', 'tasks', 'calendar', 'notes', 'widgets', 'eyes', 'weatherPill', 'battery', 'clipboard', 'media', 'files', 'quick'];
  const each = (fn) => { for (const name of sections) { const s = MV[name]; if (s && typeof s[fn] === 'function') s[fn](); } };

  document.addEventListener('contextmenu', (e) => { if (!e.target.closest('input, .np-body')) e.preventDefault(); });
  each('wire');
  MV.listen('settings_changed', (s) => MV.applySettings(s));
  MV.invoke('get_settings', {}).then((s) => MV.applySettings(s), () => {});
  each('start');
  MV.refreshIcons(document);

  MV.store.bootstrap({
    beforeLoad() { MV.tasks.beforeLoad(); },
    afterLoad() {
      MV.tasks.afterLoad();
      MV.call('main_ready', {});
      if (MV.quick) MV.quick.renderQuick();
      if (MV.notes) MV.notes.renderNotes();
      if (MV.clipboard) MV.clipboard.renderClips();
      MV.refreshIcons(document);
      MV.tasks.scrollToSelected(false);
      MV.battery.updateBattery();
      if (MV.files) MV.files.refreshFileStatus();
    },
  });
})();
