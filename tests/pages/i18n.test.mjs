// Behaviour of the translation script: tt and pattern keys, first language,
// following the native language, and the static-markup scan with live switching.
import test from "node:test";
import assert from "node:assert/strict";
import { loadI18n, fakeShell, memoryStorage, settle } from "./i18n-env.mjs";
import { byId, findAll, snapshot, Element, Text } from "./i18n-dom.mjs";

function inLanguage(code) {
  return loadI18n({ storage: memoryStorage({ "morvek-lang": code }) });
}

test("tt translates keys, fills placeholders and finds pattern keys in each language", () => {
  const cases = [
    // [key, vars, pt, en, es]
    ["Página {n}", { n: 3 }, "Página 3", "Page 3", "Página 3"],
    // The longer key stands first, so a filled-in "of" text is not taken for "Página {n}".
    ["Página 2 de 5", undefined, "Página 2 de 5", "Page 2 of 5", "Página 2 de 5"],
    ["Página {n} de {pages}", { n: 2, pages: 5 }, "Página 2 de 5", "Page 2 of 5", "Página 2 de 5"],
    ["configuração desconhecida", undefined, "configuração desconhecida", "unknown setting", "configuración desconocida"],
    ["um erro que não é chave", undefined, "um erro que não é chave", "um erro que não é chave", "um erro que não é chave"],
    ["Nenhum evento em 12/05", undefined, "Nenhum evento em 12/05", "No events on 12/05", "Sin eventos el 12/05"],
    ["Mais (7)", undefined, "Mais (7)", "More (7)", "Más (7)"],
    ["Mais 7", undefined, "Mais 7", "Mais 7", "Mais 7"],
    ["Timer de {d}", { d: "5 min" }, "Timer de 5 min", "5 min timer", "Temporizador de 5 min"],
    [
      "Muitas tentativas incorretas. Tente novamente em 15 min.",
      undefined,
      "Muitas tentativas incorretas. Tente novamente em 15 min.",
      "Too many wrong attempts. Try again in 15 min.",
      "Demasiados intentos incorrectos. Inténtalo de nuevo en 15 min."
    ],
    // Dictionary order: "Alarme para {time}" stands before "Alarme {time}".
    ["Alarme para 07:00", undefined, "Alarme para 07:00", "Alarm for 07:00", "Alarma para las 07:00"],
    [
      "{amount} {cur} · cotação de {date} (BCE)",
      { amount: "1,08", cur: "USD", date: "02/05" },
      "1,08 USD · cotação de 02/05 (BCE)",
      "1,08 USD · rate from 02/05 (ECB)",
      "1,08 USD · cotización del 02/05 (BCE)"
    ],
    // Filled-in values are inserted as they are, never translated.
    [
      "Não foi possível verificar atualizações: {error}",
      { error: "configuração desconhecida" },
      "Não foi possível verificar atualizações: configuração desconhecida",
      "Could not check for updates: configuração desconhecida",
      "No se pudieron buscar actualizaciones: configuração desconhecida"
    ],
    // A missing or null member leaves its placeholder in place.
    ["Volta {n}", {}, "Volta {n}", "Lap {n}", "Vuelta {n}"],
    ["Volta {n}", { n: null }, "Volta {n}", "Lap {n}", "Vuelta {n}"],
    // Replacement patterns in values are plain text.
    ["Abrindo {name}", { name: "$& $1 $$" }, "Abrindo $& $1 $$", "Opening $& $1 $$", "Abriendo $& $1 $$"],
    // A native text already translated passes through unchanged.
    ["Quit DevoduZor", undefined, "Quit DevoduZor", "Quit DevoduZor", "Quit DevoduZor"]
  ];
  const pages = { pt: inLanguage("pt"), en: inLanguage("en"), es: inLanguage("es") };
  for (const [key, vars, pt, en, es] of cases) {
    assert.equal(pages.pt.tt(key, vars), pt, `pt: ${key}`);
    assert.equal(pages.en.tt(key, vars), en, `en: ${key}`);
    assert.equal(pages.es.tt(key, vars), es, `es: ${key}`);
    assert.equal(pages.en.I18n.t(key, vars), en);
  }
});

test("pattern keys match whole texts only, literally, without crossing lines", () => {
  const { win, tt } = loadI18n({ storage: memoryStorage({ "morvek-lang": "en" }), dictionaries: [] });
  win.__I18N = {
    en: {
      "3 itens": "exactly three",
      "{n} itens": "{n} things",
      "Total (a+b) = {x}$": "Sum is {x}",
      "{a} e {b}": "{b} and {a}"
    }
  };
  assert.equal(tt("3 itens"), "exactly three", "an exact key is never matched against patterns");
  assert.equal(tt("7 itens"), "7 things");
  assert.equal(tt("Veja 7 itens agora"), "Veja 7 itens agora", "patterns match the whole text");
  assert.equal(tt("Total (a+b) = 9$"), "Sum is 9", "regular-expression characters are literal");
  assert.equal(tt("Total (aab) = 9$"), "Total (aab) = 9$");
  assert.equal(tt("x e y e z"), "y e z and x", "captures are as short as possible, left to right");
  assert.equal(tt("linha 1\nlinha 2 itens"), "linha 1\nlinha 2 itens", "patterns stop at line breaks");
  assert.equal(tt(" itens"), " itens", "a placeholder captures at least one character");
});

test("a missing dictionary shows Portuguese with placeholders filled", () => {
  const { tt, I18n } = loadI18n({ storage: memoryStorage({ "morvek-lang": "es" }), dictionaries: ["i18n/en.js"] });
  assert.equal(I18n.lang(), "es");
  assert.equal(tt("Página {n}", { n: 2 }), "Página 2");
  assert.equal(tt("Fechar"), "Fechar");
});

test("first language comes from page storage, then the preferred languages, else English", () => {
  const cases = [
    [{ "morvek-lang": "es" }, ["pt-BR"], "es"],
    [{ "morvek-lang": "fr" }, ["fr-FR", "es-MX", "en-US"], "es"],
    [{}, ["fr-FR", "es-MX", "en-US"], "es"],
    [{}, ["de-DE", "fr"], "en"],
    [{}, ["PT_br"], "pt"],
    [{}, [], "en"]
  ];
  for (const [stored, languages, expected] of cases) {
    const { I18n } = loadI18n({ storage: memoryStorage(stored), languages });
    assert.equal(I18n.lang(), expected, JSON.stringify([stored, languages]));
  }
  // An empty list falls back to navigator.language.
  const single = loadI18n({ languages: [], language: "es-AR" });
  assert.equal(single.I18n.lang(), "es");
  // Unreadable storage is ignored.
  const broken = loadI18n({ storage: memoryStorage({}, { broken: true }), languages: ["en-GB"] });
  assert.equal(broken.I18n.lang(), "en");
  broken.I18n.use("es", false);
  assert.equal(broken.I18n.lang(), "es");
});

test("use switches language, locale, root lang and page storage", () => {
  const page = loadI18n({ html: "<html><body></body></html>", languages: ["pt-BR"] });
  const root = page.doc.documentElement;
  assert.equal(root.getAttribute("lang"), "pt-BR");
  assert.equal(page.I18n.locale(), "pt-BR");
  for (const [code, lang, locale, rootLang] of [
    ["en", "en", "en-US", "en"],
    ["es", "es", "es", "es"],
    ["fr", "en", "en-US", "en"],
    ["pt", "pt", "pt-BR", "pt-BR"]
  ]) {
    page.I18n.use(code, false);
    assert.equal(page.I18n.lang(), lang);
    assert.equal(page.I18n.locale(), locale);
    assert.equal(root.getAttribute("lang"), rootLang);
    assert.equal(page.storage.data.get("morvek-lang"), lang);
  }
});

test("the page follows get_language and asks again only when the language setting changes", async () => {
  let answer = { pref: "auto", lang: "es" };
  const shell = fakeShell((name) => (name === "get_language" ? Promise.resolve(answer) : Promise.reject("?")));
  const page = loadI18n({ html: "<html><body><p>Fechar</p></body></html>", languages: ["pt-BR"], shell });
  assert.deepEqual(shell.calls, [["get_language"]], "asked once on load, without arguments");
  assert.equal(shell.listeners.settings_changed.length, 1);
  await settle();
  assert.equal(page.I18n.lang(), "es");
  assert.equal(page.storage.data.get("morvek-lang"), "es");
  assert.deepEqual(page.languageEvents, ["es"]);
  assert.equal(findAll(page.doc, (n) => n.nodeType === 3)[0].nodeValue, "Cerrar");

  // A change of another setting costs nothing; the same preference neither.
  shell.emit("settings_changed", { theme: "dark", language: "auto" });
  shell.emit("settings_changed", { theme: "light" });
  assert.equal(shell.calls.length, 1);

  // The same language again: no rewrite and no event.
  shell.emit("settings_changed", { language: "es" });
  answer = { pref: "es", lang: "es" };
  await settle();
  assert.equal(shell.calls.length, 2);
  assert.deepEqual(page.languageEvents, ["es"]);

  // Another language: one rewrite and exactly one event.
  answer = { pref: "en", lang: "en" };
  shell.emit("settings_changed", { language: "en" });
  await settle();
  assert.equal(shell.calls.length, 3);
  assert.equal(page.I18n.lang(), "en");
  assert.deepEqual(page.languageEvents, ["es", "en"]);
  assert.equal(findAll(page.doc, (n) => n.nodeType === 3)[0].nodeValue, "Close");
});

test("a failing or empty get_language keeps the language and asks again later", async () => {
  let reply = () => Promise.reject("poisoned lock: another task failed inside");
  const shell = fakeShell(() => reply());
  const page = loadI18n({ storage: memoryStorage({ "morvek-lang": "es" }), shell });
  await settle();
  assert.equal(page.I18n.lang(), "es");
  reply = () => Promise.resolve(null);
  shell.emit("settings_changed", { language: "auto" });
  await settle();
  assert.equal(page.I18n.lang(), "es");
  // pref is still empty, so a later change asks again.
  reply = () => Promise.resolve({ pref: "pt", lang: "pt" });
  shell.emit("settings_changed", { language: "auto" });
  await settle();
  assert.equal(shell.calls.length, 3);
  assert.equal(page.I18n.lang(), "pt");
  assert.deepEqual(page.languageEvents, ["pt"]);
});

test("without the shell global, or with a throwing one, the page still loads", () => {
  const bare = loadI18n({ html: "<html><body><p>Fechar</p></body></html>", storage: memoryStorage({ "morvek-lang": "en" }) });
  assert.equal(bare.I18n.lang(), "en");
  assert.equal(findAll(bare.doc, (n) => n.nodeType === 3)[0].nodeValue, "Close");
  const odd = {
    core: {
      invoke() {
        throw new Error("bridge down");
      }
    },
    event: {
      listen() {
        throw new Error("bridge down");
      }
    }
  };
  const page = loadI18n({ storage: memoryStorage({ "morvek-lang": "es" }), shell: odd });
  assert.equal(page.I18n.lang(), "es");
  const partial = loadI18n({ shell: { core: {} } });
  assert.equal(typeof partial.tt, "function");
});

const PAGE = `<!doctype html>
<html lang="pt-BR">
<head><title>Configurações do DevoduZor</title>
<script>var x = "Fechar";</script><style>.a::after{content:"Fechar"}</style></head>
<body>
  <h1 id="multi">
      Criar
      conta   grátis
  </h1>
  <button id="btn" title="Fechar" aria-label="Fechar opções" data-tip="Nova nota">Salvar</button>
  <input id="field" placeholder="Buscar arquivos" value="Fechar">
  <img id="pic" alt="Capa da mídia">
  <p id="partial">Fechar agora</p>
  <textarea id="ta">Fechar</textarea>
  <div id="skip" data-i18n-skip title="Fechar"><span title="Fechar">Fechar</span></div>
  <div id="rich" data-i18n-html="Termos de Uso" title="Fechar"><b title="Salvar">Termos</b> de Uso</div>
  <div id="nokey" data-i18n-html="não é chave"><i>Texto</i></div>
  <p id="gone">Cancelar</p>
</body>
</html>`;

test("the scan translates static text and attributes and switching back restores the page", () => {
  const page = loadI18n({ html: PAGE, languages: ["pt-BR"] });
  const { doc, I18n } = page;
  const original = snapshot(doc);
  assert.equal(doc.documentElement.getAttribute("lang"), "pt-BR");

  I18n.use("en", true);
  const text = (id) => byId(doc, id).textContent;
  const attr = (id, name) => byId(doc, id).getAttribute(name);
  const title = findAll(doc, (n) => n.nodeName === "TITLE")[0];
  assert.equal(title.textContent, "DevoduZor Settings");
  assert.equal(text("multi"), "\n      Create a free account\n  ", "folded match keeps its own outer white space");
  assert.equal(text("btn"), "Save");
  assert.equal(attr("btn", "title"), "Close");
  assert.equal(attr("btn", "aria-label"), "Close options");
  assert.equal(attr("btn", "data-tip"), "New note");
  assert.equal(attr("field", "placeholder"), "Search files");
  assert.equal(attr("field", "value"), "Fechar", "other attributes are left alone");
  assert.equal(attr("pic", "alt"), "Media cover");
  assert.equal(text("partial"), "Fechar agora", "a key inside a longer text is not translated");
  assert.equal(text("ta"), "Fechar");
  assert.match(findAll(doc, (n) => n.nodeName === "SCRIPT")[0].textContent, /"Fechar"/);
  assert.match(findAll(doc, (n) => n.nodeName === "STYLE")[0].textContent, /"Fechar"/);
  assert.equal(attr("skip", "title"), "Fechar");
  assert.equal(byId(doc, "skip").childNodes[0].getAttribute("title"), "Fechar");
  assert.equal(text("skip"), "Fechar");
  assert.equal(text("rich"), "Terms of Use");
  assert.equal(attr("rich", "title"), "Close", "the element's own attributes are translated");
  assert.equal(text("nokey"), "Texto", "without a dictionary value the page's own markup stays");
  assert.deepEqual(byId(doc, "nokey").innerHTMLWrites, []);

  I18n.use("es", true);
  assert.equal(text("rich"), "Términos de uso");
  assert.equal(text("btn"), "Guardar");
  assert.deepEqual(byId(doc, "rich").innerHTMLWrites, ["Terms of Use", "Términos de uso"], "only dictionary values become markup");

  I18n.use("pt", true);
  assert.equal(snapshot(doc), original, "Portuguese restores every text, attribute and inner markup");
  assert.equal(byId(doc, "rich").childNodes[0].getAttribute("title"), "Salvar", "the page's own inner nodes come back untouched");
});

test("a removed node is forgotten, and apply() translates markup inserted later", () => {
  const page = loadI18n({ html: PAGE, storage: memoryStorage({ "morvek-lang": "en" }) });
  const { doc, I18n } = page;
  const gone = byId(doc, "gone");
  assert.equal(gone.textContent, "Cancel");
  gone.parentNode.removeChild(gone);
  I18n.use("es", true);
  assert.equal(gone.textContent, "Cancel", "a detached node is not written");
  I18n.use("pt", true);
  assert.equal(gone.textContent, "Cancel");

  const added = new Element("div");
  const button = added.appendChild(new Element("button"));
  button.setAttribute("title", "Excluir nota");
  button.appendChild(new Text(" Excluir "));
  byId(doc, "btn").parentNode.appendChild(added);
  I18n.use("en", true);
  assert.equal(button.textContent, " Excluir ", "not scanned yet");
  I18n.apply(added);
  assert.equal(button.textContent, " Delete ");
  assert.equal(button.getAttribute("title"), "Delete note");
  I18n.apply();
  I18n.use("pt", false);
  assert.equal(button.textContent, " Excluir ", "recorded once although scanned twice");
  assert.equal(button.getAttribute("title"), "Excluir nota");
});

test("the scan waits for the document to be parsed and apply() does nothing before it", () => {
  const page = loadI18n({ html: PAGE, readyState: "loading", storage: memoryStorage({ "morvek-lang": "en" }) });
  const { doc, I18n } = page;
  I18n.apply();
  assert.equal(byId(doc, "btn").textContent, "Salvar");
  doc.readyState = "interactive";
  doc.fire("DOMContentLoaded");
  assert.equal(byId(doc, "btn").textContent, "Save");
  assert.equal(doc.documentElement.getAttribute("lang"), "en");
});

test("a native answer before the scan makes the scan run in that language", async () => {
  const shell = fakeShell(() => Promise.resolve({ pref: "es", lang: "es" }));
  const page = loadI18n({ html: PAGE, readyState: "loading", storage: memoryStorage({ "morvek-lang": "en" }), shell });
  await settle();
  assert.equal(page.I18n.lang(), "es");
  page.doc.fire("DOMContentLoaded");
  assert.equal(byId(page.doc, "btn").textContent, "Guardar");
});

test("data-i18n-html takes exact dictionary values only, never a filled-in pattern", () => {
  const html = `<!doctype html><html lang="pt-BR"><head></head><body>
    <div id="filled" data-i18n-html="Mais (&lt;img src=x onerror=alert(1)&gt;)"><i>Mais</i></div>
  </body></html>`;
  const page = loadI18n({ html, storage: memoryStorage({ "morvek-lang": "en" }) });
  assert.equal(page.tt("Mais (<img src=x onerror=alert(1)>)"), "More (<img src=x onerror=alert(1)>)", "tt finds the pattern");
  const el = byId(page.doc, "filled");
  assert.deepEqual(el.innerHTMLWrites, []);
  assert.equal(el.textContent, "Mais");
});
