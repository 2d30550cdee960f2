// Shared ground of the morvek page's modules: the bridge to the native side,
// the settings hub, element lookup, translation and icons. Every module is a
// plain script that adds itself to window.MV.
(function () {
  'use strict';
  const shell = window.__SHELL__ && typeof window.__SHELL__ === 'object' ? window.__SHELL__ : null;
  const settingsHandlers = [];

  const MV = window.MV = {
    shell,
    hasBridge: !!(shell && shell.core && typeof shell.core.invoke === 'function'),
    $: (id) => document.getElementById(id),

    // Invokes a command; the promise rejects (never throws) without a bridge.
    invoke(name, args) {
      if (!MV.hasBridge) return Promise.reject(new Error('no bridge'));
      try { return Promise.resolve(shell.core.invoke(name, args || {})); } catch (e) { return Promise.reject(e); }
    },
    // Fire and forget: the failure of a command the page can live without.
    call(name, args) { MV.invoke(name, args).catch(() => {}); },

    listen(name, fn) {
      if (!shell || !shell.event || typeof shell.event.listen !== 'function') return;
      try {
        const p = shell.event.listen(name, (e) => fn(e && typeof e === 'object' && 'payload' in e ? e.payload : e));
        if (p && typeof p.then === 'function') p.then(null, () => {});
      } catch (e) { /* no listener: the page keeps its state */ }
    },

    tt(key, vars) { return typeof window.tt === 'function' ? window.tt(key, vars) : key; },
    lang() { return window.I18n && typeof window.I18n.lang === 'function' ? window.I18n.lang() : 'pt'; },
    locale() { return window.I18n && typeof window.I18n.locale === 'function' ? window.I18n.locale() : 'pt-BR'; },

    // Settings: one record, handed to every module at load and on each change.
    settings: {},
    onSettings(fn) { settingsHandlers.push(fn); },
    applySettings(record) {
      if (!record || typeof record !== 'object') return;
      MV.settings = record;
      for (const fn of settingsHandlers) {
        try { fn(record); } catch (e) { setTimeout(() => { throw e; }); }
      }
    },

    // Converts the icon placeholders not converted yet under root.
    refreshIcons(root) {
      const lib = window.lucide;
      if (!lib || !lib.icons || typeof lib.createElement !== 'function') return;
      const scope = root || document;
      for (const el of scope.querySelectorAll('i[data-lucide]')) {
        const name = el.getAttribute('data-lucide');
        const pascal = name.replace(/(^|-)([a-z0-9])/g, (_, __, c) => c.toUpperCase());
        const node = lib.icons[pascal];
        if (!node) continue;
        const attrs = { xmlns: 'http://www.w3.org/2000/svg', width: 24, height: 24, viewBox: '0 0 24 24', fill: 'none',
          stroke: 'currentColor', 'stroke-width': 2, 'stroke-linecap': 'round', 'stroke-linejoin': 'round',
          'aria-hidden': 'true', class: ('lucide lucide-' + name + ' ' + (el.getAttribute('class') || '')).trim(),
          'data-lucide': name };
        const svg = lib.createElement(node, attrs);
        el.replaceWith(svg);
      }
    },

    // An element with its text set as text, never as markup.
    el(tag, cls, text) {
      const e = document.createElement(tag);
      if (cls) e.className = cls;
      if (text != null) e.textContent = text;
      return e;
    },
    icon(name, cls) {
      const i = document.createElement('i');
      i.setAttribute('data-lucide', name);
      if (cls) i.className = cls;
      return i;
    },
    use(id) {
      const NS = 'http://www.w3.org/2000/svg';
      const svg = document.createElementNS(NS, 'svg');
      const u = document.createElementNS(NS, 'use');
      u.setAttribute('href', '#' + id);
      svg.appendChild(u);
      return svg;
    },
  };
})();
