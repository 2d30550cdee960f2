// The launcher's own sources: the app list with its launch history and icons,
// the morvek's clips, notes and tasks, and the file index, asked a little
// after the last keystroke with a sequence number so late answers are dropped.
(function () {
  'use strict';
  const SP = window.SP;
  const R = SP.rank;
  const S = SP.S;
  const USAGE_KEY = 'spot-usage';
  const FILES_DELAY = 110;
  const ICON_BATCH = 12;
  const B64 = /^[A-Za-z0-9+/]+={0,2}$/;

  S.apps = [];
  S.icons = {};          // app id -> base64 PNG or null
  S.iconWanted = [];     // ids to ask for
  S.iconAsked = new Set();
  S.iconBusy = false;
  S.data = { todos: [], notes: [], clips: [] };
  S.files = [];
  S.filesError = '';
  // Why the index behind the file hits could not be kept current (a
  // Portuguese text of the native side), or empty.
  S.filesIncomplete = '';
  S.usage = null;

  const usage = () => {
    if (!S.usage) {
      const u = SP.store.get(USAGE_KEY);
      S.usage = u && typeof u === 'object' && !Array.isArray(u) ? u : {};
    }
    return S.usage;
  };

  SP.loadApps = function (list) { S.apps = R.prepareApps(list); };
  SP.searchApps = (q) => R.searchApps(S.apps, q, usage(), Date.now(), S.icons);
  SP.suggestions = () => R.suggestions(S.apps, usage(), S.icons);
  SP.bumpUsage = function (id) {
    S.usage = R.bumped(usage(), id, Date.now());
    SP.store.set(USAGE_KEY, S.usage);
  };

  // Queues an app id whose icon was never asked for.
  SP.wantIcon = function (id) {
    if (S.iconAsked.has(id) || S.iconWanted.includes(id)) return;
    S.iconWanted.push(id);
  };
  SP.fetchIcons = function () {
    if (S.iconBusy || !S.iconWanted.length) return;
    const ids = S.iconWanted.filter((id) => !(id in S.icons)).slice(0, ICON_BATCH);
    S.iconWanted = [];
    if (!ids.length) return;
    for (const id of ids) S.iconAsked.add(id);
    S.iconBusy = true;
    SP.invoke('get_app_icons', { ids }).then((answer) => {
      S.iconBusy = false;
      ids.forEach((id, i) => {
        const v = Array.isArray(answer) ? answer[i] : null;
        S.icons[id] = typeof v === 'string' && B64.test(v) ? v : null;
      });
      SP.render();
    }, () => {
      S.iconBusy = false;
      for (const id of ids) S.iconAsked.delete(id);
    });
  };

  // ---- files ----

  let filesTimer = null;
  SP.scheduleFiles = function (q, seq) {
    clearTimeout(filesTimer);
    filesTimer = null;
    // Called before the keystroke's list is built: nothing is drawn here.
    if (R.filesSkipped(q, S.settings)) {
      S.files = [];
      S.filesIncomplete = '';
      return;
    }
    filesTimer = setTimeout(() => {
      filesTimer = null;
      SP.invoke('spotlight_files', { query: q, seq }).then((reply) => {
        if (!reply || typeof reply !== 'object' || reply.stale || reply.seq !== S.seq) return;
        S.files = Array.isArray(reply.hits) ? reply.hits : [];
        S.filesError = '';
        S.filesIncomplete = typeof reply.incomplete === 'string' ? reply.incomplete : '';
        SP.build({ only: ['files'] }); SP.render();
      }, (err) => {
        if (seq !== S.seq) return;
        S.files = [];
        S.filesIncomplete = '';
        S.filesError = SP.errorText(err);
        SP.build({ only: ['files'] }); SP.render();
      });
    }, FILES_DELAY);
  };

  // ---- the sources ----

  SP.sources.register('apps', (q) => (SP.isCommandQuery(q) ? [] : SP.searchApps(q)));
  SP.sources.register('data', (q) => {
    const d = R.searchMorvekData(S.data, q, S.settings);
    return [...d.clips, ...d.notes, ...d.todos];
  });
  SP.sources.register('files', (q) => {
    if (SP.isCommandQuery(q) || (S.settings && S.settings.spotlight_files === false)) return [];
    const f = R.fileItems(S.files, q, Date.now());
    return [...f.folders, ...f.docs, ...f.images];
  });
})();
