// Static checks of the two dictionaries and of every page that loads the
// translation script: same keys and placeholders in both languages, no markup,
// and every static text of a page is a dictionary key.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { UI } from "./i18n-env.mjs";
import { parseHtml } from "./i18n-dom.mjs";

const TRANSLATED_ATTRS = ["title", "placeholder", "aria-label", "alt", "data-tip", "data-placeholder"];
const RAW_TEXT = new Set(["SCRIPT", "STYLE", "TEXTAREA", "NOSCRIPT"]);
const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;
const MARKUP = /<\/?[A-Za-z!?]|&(?:#[0-9]+|#[xX][0-9a-fA-F]+|[A-Za-z][A-Za-z0-9]*);/;

const squash = (text) => text.replace(/\s+/g, " ").trim();

function loadDictionaries(files, existing) {
  const win = {};
  if (existing) win.__I18N = existing;
  win.window = win;
  const context = vm.createContext(win);
  for (const rel of files) {
    vm.runInContext(fs.readFileSync(path.join(UI, rel), "utf8"), context, { filename: rel });
  }
  return win.__I18N;
}

const { en, es } = loadDictionaries(["i18n/en.js", "i18n/es.js"]);
const placeholders = (text) => [...text.matchAll(PLACEHOLDER)].map((m) => m[1]).sort();

test("both dictionaries hold the same keys in the same order", () => {
  const enKeys = Object.keys(en);
  const esKeys = Object.keys(es);
  assert.deepEqual(
    enKeys.filter((k) => !Object.hasOwn(es, k)),
    [],
    "keys missing from es.js"
  );
  assert.deepEqual(
    esKeys.filter((k) => !Object.hasOwn(en, k)),
    [],
    "keys missing from en.js"
  );
  assert.deepEqual(esKeys, enKeys, "pattern keys are tried in dictionary order, which must agree");
});

test("every value is text carrying exactly its key's placeholders", () => {
  const problems = [];
  for (const [code, dict] of [["en", en], ["es", es]]) {
    for (const [key, value] of Object.entries(dict)) {
      if (typeof value !== "string" || value.trim() === "") {
        problems.push(`${code}: empty value for ${JSON.stringify(key)}`);
        continue;
      }
      if (placeholders(value).join() !== placeholders(key).join()) {
        problems.push(`${code}: placeholders differ: ${JSON.stringify(key)} -> ${JSON.stringify(value)}`);
      }
      for (const text of [key, value]) {
        if (/[{}]/.test(text.replace(PLACEHOLDER, ""))) problems.push(`${code}: stray brace in ${JSON.stringify(text)}`);
      }
    }
  }
  assert.deepEqual(problems, []);
});

test("keys and values hold no markup and keys are written with folded white space", () => {
  const problems = [];
  for (const [code, dict] of [["en", en], ["es", es]]) {
    for (const [key, value] of Object.entries(dict)) {
      if (MARKUP.test(key)) problems.push(`markup in key ${JSON.stringify(key)}`);
      if (MARKUP.test(value)) problems.push(`${code}: markup in value ${JSON.stringify(value)}`);
      if (squash(key) !== key) problems.push(`key not folded: ${JSON.stringify(key)}`);
      if (squash(value) !== value) problems.push(`${code}: value not folded: ${JSON.stringify(value)}`);
    }
  }
  assert.deepEqual([...new Set(problems)], []);
});

// A pattern key is shadowed when a text made from it (its placeholders filled
// in) is already matched by a pattern key tried before it: it could never
// translate that text. The dictionary order of the keys below makes the earlier
// key win on purpose; any other shadowing is a key standing in the wrong place.
const ORDERED_SHADOWINGS = [
  "{n} apps selecionados <- {n} selecionados",
  "Timer de {d} iniciado <- Timer de {d}",
  "Alarme para {time} (amanhã) <- Alarme para {time}",
  "Alarme das {time} definido <- Alarme {time}",
  "+ {n} itens <- {n} itens",
  "{time} · mais {n} evento(s) <- {n} evento(s)"
];

function patternOf(key) {
  const literal = (text) => text.replace(/[.*+?^${}()|[\]\\/-]/g, "\\$&");
  let source = "";
  let last = 0;
  for (const m of key.matchAll(PLACEHOLDER)) {
    source += literal(key.slice(last, m.index)) + "(.+?)";
    last = m.index + m[0].length;
  }
  return new RegExp("^" + source + literal(key.slice(last)) + "$");
}

test("no pattern key is shadowed by one tried before it", () => {
  for (const [code, dict] of [["en", en], ["es", es]]) {
    const keys = Object.keys(dict).filter((k) => placeholders(k).length > 0);
    const compiled = keys.map(patternOf);
    const shadowed = [];
    keys.forEach((key, j) => {
      for (const fill of ["7", "a b", "{x}"]) {
        const text = key.replace(PLACEHOLDER, fill);
        if (Object.hasOwn(dict, text)) continue; // an exact key is never matched against patterns
        const first = compiled.findIndex((re) => re.test(text));
        if (first >= 0 && first < j) {
          shadowed.push(`${key} <- ${keys[first]}`);
          break;
        }
      }
    });
    assert.deepEqual(shadowed, ORDERED_SHADOWINGS, `${code}: shadowed pattern keys`);
  }
});

test("each dictionary file creates the global only when absent and keeps other members", () => {
  const existing = { fr: { Fechar: "Fermer" } };
  const all = loadDictionaries(["i18n/es.js", "i18n/en.js"], existing);
  assert.equal(all, existing);
  assert.equal(all.fr.Fechar, "Fermer");
  assert.equal(all.en.Fechar, "Close");
  assert.equal(all.es.Fechar, "Cerrar");
  // The update texts are merged into the same member as the rest.
  assert.equal(all.en["Tudo em dia"], "All up to date");
  assert.equal(all.es["Verificar novamente"], "Comprobar de nuevo");
});

// ---- pages ----

function scriptSources(doc) {
  const out = [];
  const walk = (node) => {
    if (node.nodeType === 1 && node.nodeName === "SCRIPT" && node.hasAttribute("src")) out.push(node.getAttribute("src"));
    for (const c of node.childNodes) walk(c);
  };
  walk(doc);
  return out;
}

const baseName = (src) => src.split(/[?#]/)[0].replace(/^\.?\//, "");

// The texts the translation script would look up on this page, folded.
function staticTexts(doc) {
  const texts = [];
  const walk = (node, inSkip, inHtml, inRaw) => {
    if (node.nodeType === 3) {
      const text = squash(node.nodeValue);
      if (text && !inSkip && !inHtml && !inRaw) texts.push({ where: "text", text });
      return;
    }
    let skip = inSkip;
    let html = inHtml;
    let raw = inRaw;
    if (node.nodeType === 1) {
      skip = skip || node.hasAttribute("data-i18n-skip");
      if (!skip && !inHtml) {
        for (const name of TRANSLATED_ATTRS) {
          const value = node.getAttribute(name);
          if (value !== null && squash(value)) texts.push({ where: name, text: squash(value) });
        }
        if (node.hasAttribute("data-i18n-html")) {
          texts.push({ where: "data-i18n-html", text: node.getAttribute("data-i18n-html") });
        }
      }
      html = html || node.hasAttribute("data-i18n-html");
      raw = raw || RAW_TEXT.has(node.nodeName);
    }
    for (const c of node.childNodes) walk(c, skip, html, raw);
  };
  walk(doc, false, false, false);
  return texts;
}

// Texts with no letter at all (times, numbers, symbols) read the same in
// every language and need no key.
const needsKey = (text) => /\p{L}/u.test(text);

const pages = fs.existsSync(UI)
  ? fs
      .readdirSync(UI)
      .filter((f) => f.endsWith(".html"))
      .sort()
      .map((file) => ({ file, doc: parseHtml(fs.readFileSync(path.join(UI, file), "utf8")) }))
      .filter(({ doc }) => scriptSources(doc).some((src) => baseName(src) === "i18n.js"))
  : [];

if (pages.length === 0) {
  test.skip("static texts of the pages (no page under ui/ loads i18n.js yet)", () => {});
}

for (const { file, doc } of pages) {
  test(`${file}: both dictionaries load before i18n.js`, () => {
    const order = scriptSources(doc).map(baseName);
    const at = order.indexOf("i18n.js");
    for (const dict of ["i18n/en.js", "i18n/es.js"]) {
      const before = order.indexOf(dict);
      assert.ok(before >= 0 && before < at, `${file} loads ${dict} before i18n.js`);
    }
  });

  test(`${file}: every static text is a dictionary key`, () => {
    const missing = [];
    for (const { where, text } of staticTexts(doc)) {
      if (!needsKey(text)) continue;
      if (!Object.hasOwn(en, text) || !Object.hasOwn(es, text)) missing.push(`${where}: ${JSON.stringify(text)}`);
    }
    assert.deepEqual([...new Set(missing)], [], `${file} has static texts that are no dictionary key`);
  });
}

test("the page reader finds static texts as the script does", () => {
  const doc = parseHtml(`<html><head><title> Fechar </title><script src="i18n.js">"x"</script></head>
    <body><p>Li e concordo com os <a href="#" title="Termos &amp; Uso">Termos de Uso</a>
    do DevoduZor.</p><textarea>nada</textarea><div data-i18n-skip><b title="t">pulado</b></div>
    <div data-i18n-html="Termos de Uso"><i>dentro</i></div><span>12:00 · 3°</span></body></html>`);
  assert.deepEqual(staticTexts(doc), [
    { where: "text", text: "Fechar" },
    { where: "text", text: "Li e concordo com os" },
    { where: "title", text: "Termos & Uso" },
    { where: "text", text: "Termos de Uso" },
    { where: "text", text: "do DevoduZor." },
    { where: "data-i18n-html", text: "Termos de Uso" },
    { where: "text", text: "12:00 · 3°" }
  ]);
  assert.equal(needsKey("12:00 · 3°"), false);
  assert.deepEqual(scriptSources(doc).map(baseName), ["i18n.js"]);
});
