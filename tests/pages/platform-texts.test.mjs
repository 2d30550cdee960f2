// The pages run on a Linux desktop: no text they can show may name Windows.
// Every quoted string and every page text under ui/ that says "Windows" is
// listed here with the reason no path of this build reaches it. Pictures
// draw text of their own, so the SVG sources they are drawn from (ui-src/img)
// and the SVGs the pages show are read too.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { UI } from "./i18n-env.mjs";

// Texts kept on purpose, by file.
const KEPT = {
  // Start-up task texts of a packaged install, drag-out and Windows-only
  // features: the Linux build never sends them, the dictionaries keep them
  // for the texts other machines of the account may sync.
  "i18n/en.js": [
    "O Windows não permitiu iniciar com o sistema. Ative o DevoduZor em Configurações › Aplicativos › Inicialização.",
    "Windows did not allow starting with the system. Turn on DevoduZor in Settings › Apps › Startup.",
    "arrastar externamente só está disponível no Windows",
    "dragging out is only available on Windows",
    "apenas no Windows",
    "only on Windows",
    "falha ao consultar a inicialização do Windows",
    "could not query Windows startup"
  ],
  "i18n/es.js": [
    "O Windows não permitiu iniciar com o sistema. Ative o DevoduZor em Configurações › Aplicativos › Inicialização.",
    "Windows no permitió iniciar con el sistema. Activa DevoduZor en Configuración › Aplicaciones › Inicio.",
    "arrastar externamente só está disponível no Windows",
    "arrastrar hacia fuera solo está disponible en Windows",
    "apenas no Windows",
    "solo en Windows",
    "falha ao consultar a inicialização do Windows",
    "no se pudo consultar el inicio de Windows"
  ],
  // The name shown for another device of the account that registered none.
  "settings/account.js": ["Windows"]
};

function files(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== "vendor") out.push(...files(full));
    } else if (/\.(js|html|mjs|svg)$/.test(entry.name)) {
      out.push(full);
    }
  }
  return out;
}

const QUOTED = /"((?:[^"\\\n]|\\.)*)"|'((?:[^'\\\n]|\\.)*)'|`((?:[^`\\]|\\.)*)`/g;
const unescape = (s) => s.replace(/\\(["'`\\])/g, "$1");

// Strings of a script, or texts and attribute values of a page, that say "Windows".
function windowsTexts(file, source) {
  const found = [];
  // A drawing's texts and attribute values are read as a page's; its
  // comments are not shown.
  if (file.endsWith(".svg")) return windowsTexts("x.html", source.replace(/<!--[\s\S]*?-->/g, ""));
  if (file.endsWith(".html")) {
    // Page text between tags, and attribute values.
    for (const m of source.matchAll(/>([^<]*)<|="([^"]*)"/g)) {
      const text = (m[1] ?? m[2]).trim();
      if (/Windows/.test(text)) found.push(text);
    }
    // Inline scripts are read as scripts.
    for (const m of source.matchAll(/<script[^>]*>([\s\S]*?)<\/script>/g)) found.push(...windowsTexts("x.js", m[1]));
    return found;
  }
  const code = source.replace(/^\s*\/\/.*$/gm, "");
  for (const m of code.matchAll(QUOTED)) {
    const text = unescape(m[1] ?? m[2] ?? m[3]);
    if (/Windows/.test(text)) found.push(text);
  }
  return found;
}

test("the reader finds Windows in strings and page texts, not in comments", () => {
  assert.deepEqual(windowsTexts("a.js", `// Windows here\nx('a Windows b'); y("\\"Windows\\""); z('Linux');`), [
    "a Windows b",
    '"Windows"'
  ]);
  assert.deepEqual(windowsTexts("a.html", `<p title="Tema do Windows">Iniciar com o Windows</p><b>ok</b>`), [
    "Tema do Windows",
    "Iniciar com o Windows"
  ]);
  assert.deepEqual(
    windowsTexts("a.svg", `<svg><!-- a picture for Windows --><text x="1">DevoduZor para\n Windows</text><path d="M0 0"/></svg>`),
    ["DevoduZor para\n Windows"]
  );
});

test("no text a page shows names Windows, except the kept ones", () => {
  const unexpected = [];
  for (const full of files(UI)) {
    const rel = path.relative(UI, full).split(path.sep).join("/");
    const kept = KEPT[rel] ?? [];
    for (const text of windowsTexts(rel, fs.readFileSync(full, "utf8"))) {
      if (!kept.includes(text)) unexpected.push(`${rel}: ${text}`);
    }
  }
  assert.deepEqual(unexpected, []);
});

test("no picture draws a text that names Windows", () => {
  const sources = path.join(UI, "..", "ui-src", "img");
  const drawings = files(sources).filter((f) => f.endsWith(".svg"));
  assert.ok(drawings.some((f) => f.endsWith("splashmorvekwin.svg")), "the splash picture's source is read");
  const unexpected = [];
  for (const full of drawings) {
    for (const text of windowsTexts(full, fs.readFileSync(full, "utf8"))) unexpected.push(`${path.basename(full)}: ${text}`);
  }
  assert.deepEqual(unexpected, []);
});
