// The page's data store: data.json read once at start, validated list by
// list, and written back whole after changes (debounced, one write at a time).
// A save the disk refused is kept and tried again by the program, which says
// data_saved when one lands; the page says so once, after the error. Changes
// the disk still refused when the program last ended are written at the next
// start (data_recovered): the page says so once the pill is in place. Before
// the program quits (save_before_quit) every change is written at once and
// the program is told (page_saved_for_quit).
(function () {
  'use strict';
  const MV = window.MV;
  const LISTS = ['todos', 'files', 'clips', 'apps', 'notes', 'calendarEvents'];
  // The order in which the members are taken at load.
  const LOAD_ORDER = ['calendarEvents', 'todos', 'files', 'clips', 'apps', 'notes'];
  const SAVE_DELAY_MS = 250;
  const BADGE_MIN_MS = 700;

  const data = {};
  for (const name of LISTS) data[name] = [];

  const loaders = {};
  // A list's stored form, where it is not its elements as they are.
  const savers = {};
  // A list whose validation threw keeps its stored member here, so that it is
  // written back as it was instead of being replaced by an empty list.
  const keptRaw = {};
  const state = { dataReady: false, saveTimer: 0, saving: false, saveAgain: false, lastId: 0, saveFailed: false, inFlight: false };
  // Resolved once no save is waiting or under way.
  const idleWaiters = [];
  // Run before the saves that precede a quit (an open editor writes its note).
  const beforeQuitHooks = [];

  const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const isText = (v) => typeof v === 'string';

  // Ids rise strictly within one page life and start above every loaded id.
  function newId() {
    const id = Math.max(Date.now(), state.lastId + 1);
    state.lastId = id;
    return id;
  }
  function seedId(id) {
    if (typeof id === 'number' && Number.isFinite(id) && id > state.lastId) state.lastId = Math.floor(id);
  }

  // Lists without a section of their own yet keep their stored elements.
  loaders.calendarEvents = (raw) => raw.filter((e) => isObj(e) && isText(e.title) && isText(e.date));
  loaders.files = (raw, ctx) => {
    const out = [];
    for (const e of raw) {
      if (!isObj(e) || !isText(e.path) || e.path === '') { ctx.dropped = true; continue; }
      const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
      const pieces = e.path.split(/[\\/]/).filter((p) => p !== '');
      out.push({
        id: e.id !== undefined && e.id !== null ? e.id : Date.now() + '-' + Math.random(),
        path: e.path,
        name: isText(e.name) && e.name !== '' ? e.name : (pieces.length ? pieces[pieces.length - 1] : e.path),
        addedAt: num(e.addedAt), sizeBytes: num(e.sizeBytes), createdAtMs: num(e.createdAtMs), modifiedAtMs: num(e.modifiedAtMs),
        pinned: !!e.pinned, isDirectory: !!e.isDirectory,
      });
    }
    if (ctx.dropped) ctx.saveBack = true;
    return out;
  };
  loaders.clips = (raw) => raw.slice();
  loaders.apps = (raw) => raw.filter((e) => isObj(e) && isText(e.id) && isText(e.name));

  function define(name, fn, save) {
    loaders[name] = fn;
    if (save) savers[name] = save;
  }

  // Applies the stored document; returns whether any list failed.
  function applyLoaded(doc) {
    let failed = false;
    const ctx = { dropped: false, saveBack: false };
    if (!isObj(doc)) return { failed, ctx };
    for (const name of LOAD_ORDER) {
      const raw = doc[name];
      if (!Array.isArray(raw)) continue;
      try {
        const list = loaders[name](raw, ctx);
        data[name] = Array.isArray(list) ? list : [];
      } catch (e) {
        failed = true;
        data[name] = [];
        keptRaw[name] = raw;
      }
    }
    return { failed, ctx };
  }

  function snapshot() {
    const doc = { version: 1 };
    for (const name of LISTS) {
      // A failed list is written back unchanged until the page has content of its own for it.
      if (keptRaw[name] !== undefined && data[name].length === 0) doc[name] = keptRaw[name];
      else doc[name] = savers[name] ? savers[name](data[name]) : data[name];
    }
    return doc;
  }

  function showSync(on) {
    const b = MV.$('sync-badge');
    if (b) b.classList.toggle('show', !!on);
  }

  function queueSave() {
    if (!state.dataReady || !MV.hasBridge) return;
    clearTimeout(state.saveTimer);
    state.saveTimer = setTimeout(flushSave, SAVE_DELAY_MS);
  }

  function settleIdle() {
    if (state.saveTimer || state.saveAgain) return;
    while (idleWaiters.length) idleWaiters.shift()();
  }

  // Once the data are on disk again after a refused save.
  function savedAfterFailure() {
    if (!state.saveFailed) return;
    state.saveFailed = false;
    MV.ui.showToast('Dados salvos');
  }

  function flushSave() {
    clearTimeout(state.saveTimer);
    state.saveTimer = 0;
    if (state.saving) { state.saveAgain = true; return; }
    state.saving = true;
    showSync(true);
    const started = Date.now();
    state.inFlight = true;
    MV.invoke('save_data', { data: snapshot() })
      .then(savedAfterFailure, () => { state.saveFailed = true; MV.ui.showToast('Erro ao salvar os dados'); })
      .then(() => {
        state.inFlight = false;
        settleIdle();
        const wait = Math.max(0, BADGE_MIN_MS - (Date.now() - started));
        setTimeout(() => {
          state.saving = false;
          if (state.saveAgain) { state.saveAgain = false; flushSave(); } else showSync(false);
        }, wait);
      });
  }

  // Writes what waits for its pause now; resolves once every change made
  // so far has been handed to the program.
  function saveNow() {
    if (state.saveTimer) flushSave();
    if (!state.inFlight && !state.saveAgain) return Promise.resolve();
    return new Promise((resolve) => idleWaiters.push(resolve));
  }

  function beforeQuit() {
    for (const fn of beforeQuitHooks) { try { fn(); } catch (e) { setTimeout(() => { throw e; }); } }
    saveNow().then(() => MV.call('page_saved_for_quit', {}));
  }

  // Start of the page: empty Home first, then the stored lists, then ready.
  async function bootstrap(hooks) {
    hooks.beforeLoad();
    let problem = false;
    let saveBack = false;
    if (MV.hasBridge) {
      try {
        const doc = await MV.invoke('load_data', {});
        if (doc !== null && doc !== undefined) {
          const r = applyLoaded(doc);
          problem = r.failed;
          saveBack = r.ctx.saveBack;
        }
      } catch (e) {
        problem = true;
      }
    }
    for (const t of data.todos) seedId(t && t.id);
    for (const n of data.notes) seedId(n && n.id);
    if (problem) MV.ui.showToast('Não foi possível ler os dados salvos');
    state.dataReady = true;
    if (saveBack) queueSave();
    hooks.afterLoad();
  }

  MV.listen('save_before_quit', beforeQuit);
  MV.listen('data_saved', savedAfterFailure);
  MV.listen('data_recovered', () => {
    const show = () => MV.ui.showToast('Dados salvos');
    if (MV.clock) MV.clock.afterIntro(show);
    else show();
  });

  MV.store = {
    data, state, define, applyLoaded, queueSave, flushSave, saveNow, showSync, bootstrap, newId, seedId, snapshot, isObj, isText,
    onBeforeQuit: (fn) => beforeQuitHooks.push(fn),
  };
})();
