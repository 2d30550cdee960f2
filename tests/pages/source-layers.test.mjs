// The native sources keep their layers: the ground (core, util), the platform
// layer, the shell and the settings never include a header of the subsystems
// above them or of the composition in app/, and core/ stands on no part of
// the shell. Read from the #include lines under src/.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const SRC = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../src");

const UPPER = ["desktop", "game", "spotlight", "media", "account", "app"];
// Folder of the including file → folders it may not include from.
const RULES = {
  core: [...UPPER, "shell"],
  util: UPPER,
  platform: UPPER,
  shell: UPPER,
  settings: UPPER
};

function sources(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sources(full));
    else if (/\.(h|hpp|cpp|cc|c|inc)$/.test(entry.name)) out.push(full);
  }
  return out;
}

// "file: included" for every include of `source` (at `rel`, relative to src/)
// that its folder's rule forbids.
function forbiddenIncludes(rel, source) {
  const banned = RULES[rel.split("/")[0]];
  if (!banned) return [];
  const found = [];
  for (const m of source.matchAll(/^\s*#\s*include\s*"([^"]+)"/gm)) {
    if (banned.includes(m[1].split("/")[0])) found.push(`${rel}: ${m[1]}`);
  }
  return found;
}

test("the reader finds forbidden includes by the including folder", () => {
  const text = [
    '#include "core/app.h"',
    '#include "desktop/shortcut_text.h"',
    '  #  include "shell/shell_api.h"',
    '// #include "game/frame_stats.h"',
    "#include <app/x.h>"
  ].join("\n");
  assert.deepEqual(forbiddenIncludes("core/x.h", text), ["core/x.h: desktop/shortcut_text.h", "core/x.h: shell/shell_api.h"]);
  assert.deepEqual(forbiddenIncludes("platform/linux/y.cpp", text), ["platform/linux/y.cpp: desktop/shortcut_text.h"]);
  assert.deepEqual(forbiddenIncludes("desktop/z.cpp", text), []);
});

test("no lower layer includes a header of a layer above it", () => {
  const found = [];
  for (const full of sources(SRC)) {
    const rel = path.relative(SRC, full).split(path.sep).join("/");
    found.push(...forbiddenIncludes(rel, fs.readFileSync(full, "utf8")));
  }
  assert.deepEqual(found, []);
});
