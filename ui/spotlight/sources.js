// Sources of the launcher's results and the shape of a result item.
//
// Every keystroke rebuilds the whole list: the page calls each registered
// source with the query as typed and sorts what they return into sections by
// the item's `type`. A file search answer only asks the files source again. A source module registers itself once, at load:
//
//   SP.sources.register('calc', (q) => items, {   // name: any unique word
//     load()     { },   // once, after the page's own start-up
//     show()     { },   // the launcher was shown
//     input(q)   { },   // the user edited the query (before the list is built)
//     hidden()   { },   // the launcher was hidden and the page reset
//     language() { },   // the interface language changed
//   });                 // every hook is optional; a throwing source gives no items
//
// An item is a plain object; every text in it is plain text, shown with
// textContent (never parsed as markup), already translated by the source:
//
//   type    "app" | "file" | "clip" | "note" | "todo" | "answer" | "cmd" | "define" | "web"
//   key     unique and stable across rebuilds: the selection follows it
//   icon    glyph name: search, app, folder, file, doc, image, music, video, calc,
//           convert, timer, alarm, bell, globe, clip, note, todo, book, gear, play, reset
//   title   the row's title
//   sub     optional line under the title
//   kind    optional kind label at the right of the row
//   score   optional ranking score (apps: base + usage boost; files: name/recency)
// and by type:
//   answer  copy: the text Enter copies (copy_clip); pending: true while a rate is
//           awaited (no copy, no label); small: second and third answers of a group.
//           Answers come first, with no heading, and suppress the best result and
//           the web row.
//   cmd     run(): the action; may return a promise, whose rejection shows its text in
//           the chip. The page does not close the launcher after it: the action calls
//           SP.close() when it should. keep: true for a running timer (footer "Cancelar").
//   note    with noAction: true, the timer hint: shown under "Ações", does nothing.
//   define  word: the dictionary row's word; listed under "Dicionário".
//   app     id, name (apps source); file: path, name, cat, hit (files source);
//   clip    clip; note: note; todo: todo (the morvek data records).
//
// The page's state other modules may read or own (SP.S):
//   S.settings   the latest settings record
//   S.timers     [{id, label, due}] sorted by due, refreshed on show and when the
//                query lists timers; SP.fetchTimers() fetches it again and rebuilds
//   S.define     owned by the dictionary module: {word, state, entries, lang}
//   S.rates      owned by the calculator module
// The dictionary module also sets SP.dictionary = { lookup(word), pageUrl(word) }:
// the preview pane starts lookup(word) for a selected dictionary row without a
// lookup, and Enter on that row opens pageUrl(word).
//
// Page services: SP.invoke(name, args) -> promise, SP.call(name, args) (failure
// ignored), SP.tt, SP.norm, SP.tokensOf, SP.fmtDate, SP.store.get/set,
// SP.close(), SP.setChip(text), SP.rebuild(q) (build and render again when the
// query is still q; without q always), SP.isCommandQuery(q).
(function () {
  'use strict';
  const SP = window.SP;
  const list = [];
  let last = { q: null, items: new Map() };

  SP.sources = {
    register(name, fn, hooks) {
      if (typeof fn !== 'function') return;
      const at = list.findIndex((s) => s.name === name);
      const entry = { name: String(name), fn, hooks: hooks || {} };
      if (at >= 0) list[at] = entry; else list.push(entry);
    },
    names() { return list.map((s) => s.name); },
    // Every source's items for q, in registration order. With `only` (source
    // names), the other sources' items of the last gather are taken again
    // when it was for the same q: a late answer of one source does not rank
    // the others again.
    gather(q, only) {
      const reuse = Array.isArray(only) && last.q === q;
      const now = new Map();
      const out = [];
      for (const s of list) {
        let items = null;
        if (reuse && !only.includes(s.name) && last.items.has(s.name)) {
          items = last.items.get(s.name);
        } else {
          try { items = s.fn(q); } catch (e) { setTimeout(() => { throw e; }); }
          items = Array.isArray(items) ? items.filter((it) => it && typeof it === 'object') : [];
        }
        now.set(s.name, items);
        for (const it of items) out.push(it);
      }
      last = { q, items: now };
      return out;
    },
    // Calls one hook on every source that has it.
    notify(hook, arg) {
      for (const s of list) {
        const fn = s.hooks[hook];
        if (typeof fn !== 'function') continue;
        try { fn(arg); } catch (e) { setTimeout(() => { throw e; }); }
      }
    },
  };

  // Words that make a query a command: such a query is not searched among
  // apps or files.
  const COMMAND_WORDS = ['timer', 'temporizador', 'alarme', 'alarm', 'alarma', 'despertador', 'def', 'definir', 'define',
    'definicao', 'definicion', 'significado', 'meaning', 'dic', 'dicionario', 'diccionario', 'dictionary'];
  SP.isCommandQuery = function (q) {
    const t = String(q == null ? '' : q).trim().toLowerCase();
    const m = /^(\S+)\s+\S/.exec(t);
    return !!m && COMMAND_WORDS.includes(m[1]);
  };
})();
