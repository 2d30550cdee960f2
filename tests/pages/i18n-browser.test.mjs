// The translation script in a real browser page: scan, native language,
// live switching and the morvek-language event.
import test from "node:test";
import assert from "node:assert/strict";
import { openPage, until } from "./harness.mjs";

const FIXTURE = `<!doctype html>
<html lang="pt-BR">
<head>
<meta charset="utf-8">
<title>Configurações do DevoduZor</title>
<script src="i18n/en.js"></script>
<script src="i18n/es.js"></script>
<script src="i18n.js"></script>
</head>
<body>
  <button id="close" title="Fechar opções">
    Fechar
  </button>
  <input id="search" placeholder="Buscar arquivos">
  <p id="terms" data-i18n-html="Termos de Uso"><b>Termos</b> de Uso</p>
  <p id="built"></p>
  <script>
    window.__events = [];
    window.addEventListener("morvek-language", (e) => window.__events.push(e.detail));
    const draw = () => { document.getElementById("built").textContent = tt("Página {n}", { n: 4 }); };
    draw();
    window.addEventListener("morvek-language", draw);
  </script>
</body>
</html>`;

const state = (h) =>
  h.page.evaluate(() => ({
    lang: document.documentElement.lang,
    title: document.title,
    close: document.getElementById("close").textContent,
    closeTitle: document.getElementById("close").getAttribute("title"),
    search: document.getElementById("search").placeholder,
    terms: document.getElementById("terms").innerHTML,
    built: document.getElementById("built").textContent,
    events: window.__events,
    stored: localStorage.getItem("morvek-lang"),
    locale: I18n.locale()
  }));

test("a page follows the native language and switches live", async () => {
  const h = await openPage("i18n-fixture.html", {
    html: FIXTURE,
    storage: { "morvek-lang": "pt" },
    invoke: { get_language: { pref: "en", lang: "en" } }
  });
  await until(async () => (await state(h)).lang === "en", { message: "English from get_language" });
  let s = await state(h);
  assert.deepEqual(s, {
    lang: "en",
    title: "DevoduZor Settings",
    close: "\n    Close\n  ",
    closeTitle: "Close options",
    search: "Search files",
    terms: "Terms of Use",
    built: "Page 4",
    events: ["en"],
    stored: "en",
    locale: "en-US"
  });
  assert.equal(h.callsOf("get_language").length, 1);
  assert.equal(await h.listeners("settings_changed"), 1);

  // A theme change asks nothing; a language change asks again and switches.
  await h.emit("settings_changed", { theme: "light", language: "en" });
  assert.equal(h.callsOf("get_language").length, 1);
  h.script({ get_language: { pref: "es", lang: "es" } });
  await h.emit("settings_changed", { theme: "light", language: "es" });
  await until(async () => (await state(h)).lang === "es", { message: "Spanish after settings_changed" });
  s = await state(h);
  assert.equal(s.close.trim(), "Cerrar");
  assert.equal(s.terms, "Términos de uso");
  assert.equal(s.built, "Página 4");
  assert.deepEqual(s.events, ["en", "es"]);

  // Back to Portuguese: the page's own markup comes back.
  h.script({ get_language: { pref: "pt", lang: "pt" } });
  await h.emit("settings_changed", { language: "pt" });
  await until(async () => (await state(h)).lang === "pt-BR", { message: "Portuguese again" });
  s = await state(h);
  assert.equal(s.title, "Configurações do DevoduZor");
  assert.equal(s.terms, "<b>Termos</b> de Uso");
  assert.equal(s.closeTitle, "Fechar opções");
  assert.equal(s.locale, "pt-BR");
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test("without the shell global the page keeps its first language", async () => {
  const h = await openPage("i18n-fixture.html", { html: FIXTURE, shell: false, storage: { "morvek-lang": "es" } });
  const s = await state(h);
  assert.equal(s.lang, "es");
  assert.equal(s.close.trim(), "Cerrar");
  assert.equal(s.built, "Página 4");
  assert.deepEqual(s.events, []);
  assert.deepEqual(await h.errors(), []);
  await h.close();
});
