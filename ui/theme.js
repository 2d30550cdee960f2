// Theme of the page: paints the first frame in the chosen theme, follows the
// `theme` setting and the system's light/dark preference, swaps the wordmark,
// and removes the browser's own hover balloons (title attributes).
(function () {
  'use strict';

  var STORE_KEY = 'morvek-theme';
  var root = document.documentElement;
  var query = null;
  var pref = 'dark';

  function normalize(value) {
    return value === 'light' || value === 'auto' ? value : 'dark';
  }

  function resolved() {
    if (pref === 'light') return 'light';
    if (pref === 'auto' && query && query.matches) return 'light';
    return 'dark';
  }

  function apply() {
    var theme = resolved();
    root.setAttribute('data-theme', theme);
    root.style.colorScheme = theme;
    var logos = document.querySelectorAll('img.brand-logo');
    var src = theme === 'light' ? 'img/morvek_escuro.png' : 'img/morvek.png';
    for (var i = 0; i < logos.length; i++) {
      if (logos[i].getAttribute('src') !== src) logos[i].setAttribute('src', src);
    }
    var ev;
    try {
      ev = new CustomEvent('morvek-theme', { detail: theme });
    } catch (e) {
      ev = document.createEvent('CustomEvent');
      ev.initCustomEvent('morvek-theme', false, false, theme);
    }
    window.dispatchEvent(ev);
  }

  function set(value) {
    pref = normalize(value);
    try { window.localStorage.setItem(STORE_KEY, pref); } catch (e) { /* storage unavailable */ }
    apply();
  }

  // 1. system query
  try {
    if (window.matchMedia) query = window.matchMedia('(prefers-color-scheme: light)');
  } catch (e) { query = null; }

  // 2. first paint from page storage
  try {
    var stored = window.localStorage.getItem(STORE_KEY);
    if (stored === 'light' || stored === 'auto') pref = stored;
  } catch (e) { /* storage unavailable: dark */ }

  // 3. follow the system preference
  if (query) {
    if (typeof query.addEventListener === 'function') query.addEventListener('change', apply);
    else if (typeof query.addListener === 'function') query.addListener(apply);
  }

  // 4. publish
  window.MorvekTheme = {
    set: set,
    pref: function () { return pref; },
    resolved: resolved,
  };

  // 5. apply now and once the body is parsed
  apply();
  function onParsed(fn) {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', fn);
    else fn();
  }
  onParsed(apply);

  // 6. tooltip suppression
  var SVG_NS = 'http://www.w3.org/2000/svg';

  function isSvgTitle(el) {
    return el.tagName === 'title' && el.parentNode && el.parentNode.namespaceURI === SVG_NS;
  }

  function treat(el) {
    if (!el || el.nodeType !== 1) return;
    if (isSvgTitle(el)) {
      el.parentNode.removeChild(el);
      return;
    }
    if (el.hasAttribute('title')) {
      var text = el.getAttribute('title');
      if (text && !el.hasAttribute('aria-label') && (el.textContent || '').trim() === '') {
        el.setAttribute('aria-label', text);
      }
      el.removeAttribute('title');
    }
  }

  function treatTree(node) {
    if (!node || node.nodeType !== 1) return;
    if (isSvgTitle(node)) { treat(node); return; }
    var i;
    if (node.querySelectorAll) {
      // SVG titles go first, so that an icon-only element has no text left over from them
      var svgTitles = node.querySelectorAll('svg title');
      for (i = 0; i < svgTitles.length; i++) treat(svgTitles[i]);
    }
    treat(node);
    if (!node.querySelectorAll) return;
    var found = node.querySelectorAll('[title]');
    for (i = 0; i < found.length; i++) treat(found[i]);
  }

  if (typeof MutationObserver === 'function') {
    new MutationObserver(function (records) {
      for (var i = 0; i < records.length; i++) {
        var r = records[i];
        if (r.type === 'attributes') {
          treat(r.target);
        } else {
          for (var j = 0; j < r.addedNodes.length; j++) treatTree(r.addedNodes[j]);
        }
      }
    }).observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ['title'] });
  }
  onParsed(function () { treatTree(document.documentElement); });

  // 7. follow the setting from the native side
  var shell = window.__SHELL__;
  if (shell && shell.core && typeof shell.core.invoke === 'function') {
    try {
      Promise.resolve(shell.core.invoke('get_settings', {})).then(function (s) {
        set(s && s.theme);
      }, function () { /* keep the first-paint theme */ });
    } catch (e) { /* ignored */ }
  }
  if (shell && shell.event && typeof shell.event.listen === 'function') {
    try {
      shell.event.listen('settings_changed', function (e) {
        var s = e && e.payload;
        set(s && s.theme);
      });
    } catch (e) { /* ignored */ }
  }
})();
