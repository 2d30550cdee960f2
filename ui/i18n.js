// Page translation. Every page is written in Brazilian Portuguese and the
// Portuguese text is the key: i18n/en.js and i18n/es.js (loaded before this
// script) fill window.__I18N.en and window.__I18N.es with the translations.
//
// Publishes `tt` (also `I18n.t`) for texts built by page scripts, translates the
// page's static markup once it is parsed, follows the interface language that
// the native side reports and switches the page live when it changes.
(function () {
  "use strict";

  var LOCALES = { pt: "pt-BR", en: "en-US", es: "es" };
  var STORAGE_KEY = "morvek-lang";
  var EVENT_NAME = "morvek-language";
  // Attributes translated by the scan, in this order.
  var ATTRS = ["title", "placeholder", "aria-label", "alt", "data-tip", "data-placeholder"];
  var HTML_ATTR = "data-i18n-html";
  var SKIP_ATTR = "data-i18n-skip";
  var RAW_TEXT = { SCRIPT: true, STYLE: true, TEXTAREA: true, NOSCRIPT: true };
  var PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;
  var TEXT = 0;
  var ATTR = 1;
  var MARKUP = 2;
  var hasOwn = Object.prototype.hasOwnProperty;

  var lang = guess();
  var pref = "";
  var records = [];
  var patterns = {};
  var ready = false;
  // Node -> { "#text" | "#html" | attribute name: true } for what is recorded,
  // so a later apply() over the same subtree records nothing twice.
  var marks = typeof WeakMap === "function" ? new WeakMap() : null;

  function isCode(code) {
    return code === "pt" || code === "en" || code === "es";
  }

  function doc() {
    var d = window.document;
    return d && d.documentElement ? d : null;
  }

  function guess() {
    var stored = null;
    try {
      stored = window.localStorage.getItem(STORAGE_KEY);
    } catch (e) {
      stored = null;
    }
    if (isCode(stored)) return stored;
    var nav = window.navigator || {};
    var list = nav.languages && nav.languages.length ? nav.languages : nav.language ? [nav.language] : [];
    for (var i = 0; i < list.length; i++) {
      var primary = String(list[i]).split(/[-_]/)[0].toLowerCase();
      if (isCode(primary)) return primary;
    }
    return "en";
  }

  function dictionary(code) {
    var all = window.__I18N;
    if (!all || typeof all !== "object" || !hasOwn.call(all, code)) return null;
    var dict = all[code];
    return dict && typeof dict === "object" ? dict : null;
  }

  function exact(dict, text) {
    return dict && hasOwn.call(dict, text) && typeof dict[text] === "string" ? dict[text] : null;
  }

  function isKey(text) {
    return exact(dictionary("en"), text) !== null || exact(dictionary("es"), text) !== null;
  }

  function escapeRegExp(text) {
    return text.replace(/[.*+?^${}()|[\]\\\/-]/g, "\\$&");
  }

  // Keys holding {name} placeholders become whole-text patterns, compiled once
  // per language and tried in dictionary order.
  function compiled(code, dict) {
    if (patterns[code]) return patterns[code];
    var list = [];
    for (var key in dict) {
      if (!hasOwn.call(dict, key) || key.indexOf("{") < 0 || typeof dict[key] !== "string") continue;
      var names = [];
      var source = "";
      var last = 0;
      var match;
      PLACEHOLDER.lastIndex = 0;
      while ((match = PLACEHOLDER.exec(key)) !== null) {
        source += escapeRegExp(key.slice(last, match.index)) + "(.+?)";
        names.push(match[1]);
        last = match.index + match[0].length;
      }
      if (!names.length) continue;
      source += escapeRegExp(key.slice(last));
      list.push({ re: new RegExp("^" + source + "$"), names: names, value: dict[key] });
    }
    patterns[code] = list;
    return list;
  }

  function lookup(text, code) {
    if (code === "pt") return null;
    var dict = dictionary(code);
    if (!dict) return null;
    var found = exact(dict, text);
    if (found !== null) return found;
    var list = compiled(code, dict);
    for (var i = 0; i < list.length; i++) {
      var m = list[i].re.exec(text);
      if (!m) continue;
      var names = list[i].names;
      return list[i].value.replace(PLACEHOLDER, function (whole, name) {
        var at = names.indexOf(name);
        return at < 0 ? whole : m[at + 1];
      });
    }
    return null;
  }

  function fill(text, vars) {
    if (vars === null || typeof vars !== "object") return text;
    return text.replace(PLACEHOLDER, function (whole, name) {
      if (!hasOwn.call(vars, name)) return whole;
      var value = vars[name];
      return value === null || value === undefined ? whole : String(value);
    });
  }

  function t(key, vars) {
    var text = key === null || key === undefined ? "" : String(key);
    var translated = lookup(text, lang);
    return fill(translated === null ? text : translated, vars);
  }

  function squash(text) {
    return String(text).replace(/\s+/g, " ").trim();
  }

  // ---- static markup ----

  function marked(node, what) {
    if (!marks) return false;
    var m = marks.get(node);
    return !!(m && m[what]);
  }

  function mark(node, what) {
    if (!marks) return;
    var m = marks.get(node);
    if (!m) marks.set(node, (m = {}));
    m[what] = true;
  }

  function has(el, name) {
    return typeof el.hasAttribute === "function" && el.hasAttribute(name);
  }

  function connected(node) {
    if (typeof node.isConnected === "boolean") return node.isConnected;
    var d = doc();
    return !!d && d.documentElement.contains(node);
  }

  function writeRecord(r) {
    if (r.kind === TEXT) {
      var translated = lookup(squash(r.text), lang);
      var value = r.text;
      if (translated !== null) {
        value = r.text.match(/^\s*/)[0] + translated + r.text.match(/\s*$/)[0];
      }
      if (r.node.nodeValue !== value) r.node.nodeValue = value;
    } else if (r.kind === ATTR) {
      var tr = lookup(squash(r.value), lang);
      var next = tr === null ? r.value : tr;
      if (r.node.getAttribute(r.name) !== next) r.node.setAttribute(r.name, next);
    } else {
      var markup = lang === "pt" ? null : exact(dictionary(lang), r.node.getAttribute(HTML_ATTR));
      if (markup !== null) {
        // Only dictionary values are ever inserted as markup.
        r.node.innerHTML = markup;
      } else {
        restoreChildren(r.node, r.children);
      }
    }
  }

  function restoreChildren(el, saved) {
    var current = el.childNodes;
    var same = current.length === saved.length;
    for (var i = 0; same && i < saved.length; i++) same = current[i] === saved[i];
    if (same) return;
    while (el.firstChild) el.removeChild(el.firstChild);
    for (var j = 0; j < saved.length; j++) el.appendChild(saved[j]);
  }

  function scan(scope) {
    if (!scope) return;
    var inSkip = false;
    var inHtml = false;
    var inRaw = false;
    for (var up = scope.parentNode; up; up = up.parentNode) {
      if (up.nodeType !== 1) continue;
      if (has(up, SKIP_ATTR)) inSkip = true;
      if (has(up, HTML_ATTR)) inHtml = true;
      if (RAW_TEXT[String(up.nodeName).toUpperCase()]) inRaw = true;
    }
    var texts = [];
    var attrs = [];
    var htmls = [];
    var stack = [{ node: scope, skip: inSkip, html: inHtml, raw: inRaw }];
    while (stack.length) {
      var item = stack.pop();
      var node = item.node;
      if (node.nodeType === 3) {
        if (!item.skip && !item.html && !item.raw && /\S/.test(node.nodeValue) && !marked(node, "#text")) {
          if (isKey(squash(node.nodeValue))) texts.push(node);
        }
        continue;
      }
      var skip = item.skip;
      var html = item.html;
      var raw = item.raw;
      if (node.nodeType === 1) {
        skip = skip || has(node, SKIP_ATTR);
        // Attributes inside a data-i18n-html element belong to the markup that
        // the dictionary value replaces; they are left as the page wrote them.
        if (!skip && !item.html) attrs.push(node);
        if (has(node, HTML_ATTR)) {
          if (!skip && !item.html && !marked(node, "#html")) htmls.push(node);
          html = true;
        }
        raw = raw || RAW_TEXT[String(node.nodeName).toUpperCase()] === true;
      }
      var kids = node.childNodes;
      if (!kids) continue;
      for (var i = kids.length - 1; i >= 0; i--) {
        stack.push({ node: kids[i], skip: skip, html: html, raw: raw });
      }
    }
    var fresh = [];
    for (var a = 0; a < texts.length; a++) {
      mark(texts[a], "#text");
      fresh.push({ kind: TEXT, node: texts[a], text: texts[a].nodeValue });
    }
    for (var b = 0; b < attrs.length; b++) {
      var el = attrs[b];
      for (var k = 0; k < ATTRS.length; k++) {
        var name = ATTRS[k];
        if (!has(el, name) || marked(el, name)) continue;
        var value = el.getAttribute(name);
        if (!isKey(squash(value))) continue;
        mark(el, name);
        fresh.push({ kind: ATTR, node: el, name: name, value: value });
      }
    }
    for (var c = 0; c < htmls.length; c++) {
      mark(htmls[c], "#html");
      fresh.push({ kind: MARKUP, node: htmls[c], children: Array.prototype.slice.call(htmls[c].childNodes) });
    }
    for (var f = 0; f < fresh.length; f++) {
      records.push(fresh[f]);
      writeRecord(fresh[f]);
    }
  }

  function rewrite() {
    var kept = [];
    for (var i = 0; i < records.length; i++) {
      if (connected(records[i].node)) {
        kept.push(records[i]);
      } else if (marks) {
        marks.delete(records[i].node);
      }
    }
    records = kept;
    for (var j = 0; j < records.length; j++) writeRecord(records[j]);
  }

  function setRootLang() {
    var d = doc();
    if (d) d.documentElement.setAttribute("lang", lang === "pt" ? "pt-BR" : lang);
  }

  function announce() {
    if (typeof window.dispatchEvent !== "function" || typeof CustomEvent !== "function") return;
    window.dispatchEvent(new CustomEvent(EVENT_NAME, { detail: lang }));
  }

  function use(code, silent) {
    if (!isCode(code)) code = "en";
    var changed = code !== lang;
    lang = code;
    setRootLang();
    try {
      window.localStorage.setItem(STORAGE_KEY, code);
    } catch (e) {
      // Page storage unavailable: the language simply is not remembered.
    }
    if (changed || !silent) {
      rewrite();
      announce();
    }
  }

  function apply(scope) {
    if (!ready) return;
    var d = doc();
    scan(scope || (d && d.documentElement));
  }

  // ---- native side ----

  function shell() {
    var s = window.__SHELL__;
    return s && typeof s === "object" ? s : null;
  }

  function askLanguage() {
    var s = shell();
    var core = s && s.core;
    if (!core || typeof core.invoke !== "function") return;
    var pending;
    try {
      pending = core.invoke("get_language");
    } catch (e) {
      return;
    }
    Promise.resolve(pending).then(
      function (reply) {
        if (!reply || typeof reply !== "object" || typeof reply.lang !== "string" || !reply.lang) return;
        if (typeof reply.pref === "string") pref = reply.pref;
        use(reply.lang, true);
      },
      function () {
        // No answer: keep the current language; the next change asks again.
      }
    );
  }

  function onSettingsChanged(event) {
    var payload = event && event.payload;
    if (!payload || typeof payload !== "object") return;
    var wanted = payload.language;
    if (wanted === null || wanted === undefined || wanted === pref) return;
    askLanguage();
  }

  function follow() {
    askLanguage();
    var s = shell();
    var events = s && s.event;
    if (!events || typeof events.listen !== "function") return;
    try {
      var registered = events.listen("settings_changed", onSettingsChanged);
      if (registered && typeof registered.then === "function") registered.then(null, function () {});
    } catch (e) {
      // Without the listener the page keeps its language until reloaded.
    }
  }

  function start() {
    if (ready) return;
    var d = doc();
    if (!d) return;
    setRootLang();
    scan(d.documentElement);
    ready = true;
  }

  window.I18n = {
    t: t,
    lang: function () {
      return lang;
    },
    locale: function () {
      return LOCALES[lang];
    },
    apply: apply,
    use: use
  };
  window.tt = t;

  follow();

  var d0 = window.document;
  if (d0) {
    if (d0.readyState === "loading" && typeof d0.addEventListener === "function") {
      d0.addEventListener("DOMContentLoaded", start);
    } else {
      start();
    }
  }
})();
