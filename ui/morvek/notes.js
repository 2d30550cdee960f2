// Notes: stored list (loading rules); the strip and editor follow.
(function () {
  'use strict';
  const MV = window.MV;
  function loadNotes(raw) {
    const seen = new Set();
    const out = [];
    for (const e of raw) {
      if (!MV.store.isObj(e) || typeof e.id !== 'number' || !Number.isFinite(e.id) || typeof e.html !== 'string') continue;
      let id = e.id;
      if (seen.has(id)) id = MV.store.newId();
      seen.add(id);
      const num = (v) => (typeof v === 'number' && Number.isFinite(v) && v !== 0 ? v : e.id);
      out.push({ id, title: typeof e.title === 'string' ? e.title : '', html: MV.cleanNoteHtml(e.html), pinned: !!e.pinned,
        created: num(e.created), updated: num(e.updated) });
    }
    return out;
  }
  function wire() { MV.store.define('notes', loadNotes); }
  MV.notes = { loadNotes, wire, renderNotes() {} };
})();
