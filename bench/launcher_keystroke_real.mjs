// Keystroke to painted list in the real program (WebKitGTK): a private home
// with 1,000 desktop apps (each with its own icon), 100,000 indexed files,
// and 300 notes and 300 clips in the morvek's data.json; the launcher opened
// with its shortcut and typed into with real X key presses (xdotool, XTest).
//
//   scripts/x-session node bench/launcher_keystroke_real.mjs
//
// BENCH_RUNS (3): program runs, each typing every query; BENCH_KEYS (200):
// keystrokes a run; BENCH_KEY_DELAY (130): ms between key presses, a quick
// typist, so the file search's replies land between keystrokes as they do
// for a user; DEVODUZOR_BINARY: another build.
//
// What is measured, in the launcher page, for each key press that changes the
// query (the clock is the page's performance.now(), which ticks in whole
// milliseconds in WebKitGTK):
//   - from the key event's creation (its timeStamp, taken when the web
//     process makes the event) to a task posted from the first
//     requestAnimationFrame callback after the list was redrawn: that task
//     runs once WebKit's rendering update for that frame (style, layout,
//     painting of the layers) is done, so the figure is key press -> list
//     painted, with the wait for the frame included;
//   - the input handler (list building and drawing), and within it the
//     ranking's share (searchApps, searchMorvekData, fileItems);
//   - the file search's later replies merged into the list, apart.
// The reference, in the same run: the same queries typed into the same field
// with the page's input handler stopped (only the field's text is drawn), so
// the ratio is the cost of the list over WebKit's own key -> frame path.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import { join } from 'node:path';
import { launch, tempDir, waitFor, sleep } from '../tests/e2e/webdriver.mjs';
import { FILE_WORDS, launcherData } from './launcher_data.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 3);
const KEYS = Number(process.env.BENCH_KEYS || 200);
const KEY_DELAY = Number(process.env.BENCH_KEY_DELAY || 130);
const FILES = 100000;
const ICONS = 60;
const TITLE = 'DevoduZor \u2014 Spotlight';

const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();
const load = () => os.loadavg().map((v) => v.toFixed(2)).join(' ');
const plain = (s) => s.normalize('NFD').replace(/[\u0300-\u036f]/g, '');

// ---- the home ----

function makeHome(apps, data, now) {
  const home = tempDir('dz-bench-keys-');
  const share = join(home, '.local', 'share');
  const appDir = join(share, 'applications');
  const iconDir = join(home, 'icons');
  mkdirSync(appDir, { recursive: true });
  mkdirSync(iconDir, { recursive: true });
  // Icons of their own for the apps: a cache shared by all rows would hide the cost of decoding them.
  for (let i = 0; i < ICONS; i++) {
    execFileSync('convert', ['-size', '48x48', '-seed', String(i + 1), 'plasma:fractal', '-depth', '8', join(iconDir, `icon-${i}.png`)],
      { env: { ...process.env, MAGICK_THREAD_LIMIT: '1' } });
  }
  apps.forEach((a, i) => {
    writeFileSync(join(appDir, a.id),
      `[Desktop Entry]\nType=Application\nName=${a.name}\nExec=/bin/true\nIcon=${join(iconDir, `icon-${i % ICONS}.png`)}\n`);
  });
  // The files: 100 a folder, names of two or three words from the queries' vocabulary.
  let seed = 42;
  const rnd = (n) => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed % n; };
  const exts = ['txt', 'pdf', 'jpg', 'png', 'mp3', 'docx', 'md', 'mp4', 'xlsx', 'odt', 'json'];
  let dir = '';
  for (let i = 0; i < FILES; i++) {
    if (i % 100 === 0) {
      dir = join(home, 'Documentos', `area-${Math.floor(i / 10000)}`, `${FILE_WORDS[rnd(FILE_WORDS.length)]}-${i / 100}`);
      mkdirSync(dir, { recursive: true });
    }
    const parts = [FILE_WORDS[rnd(FILE_WORDS.length)], FILE_WORDS[rnd(FILE_WORDS.length)]];
    if (rnd(3) === 0) parts.push(FILE_WORDS[rnd(FILE_WORDS.length)]);
    writeFileSync(join(dir, `${parts.join('-')}-${i}.${exts[rnd(exts.length)]}`), '');
  }
  const last = join(home, 'Documentos', 'zz-ultimo-arquivo-indexado.txt');
  writeFileSync(last, 'fim');
  // The morvek's document, as the program stores it.
  const dataDir = tempDir('dz-bench-keys-data-');
  mkdirSync(join(dataDir, 'DEVODUZOR'), { recursive: true, mode: 0o700 });
  const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');
  const doc = {
    version: 1, todos: [], files: [], apps: [], calendarEvents: [],
    notes: data.notes.map((n, i) => ({ id: 1000 + i, title: n.title, html: `<div>${esc(n.text)}</div>`, pinned: false,
      created: n.updated, updated: n.updated })),
    clips: data.clips.map((c, i) => ({ id: 5000 + i, type: c.type, text: c.text, fav: c.fav, ts: c.ts })),
  };
  writeFileSync(join(dataDir, 'DEVODUZOR', 'data.json'), JSON.stringify(doc), { mode: 0o600 });
  return { home, dataDir, env: { HOME: home, XDG_CACHE_HOME: join(home, '.cache'), XDG_DATA_HOME: share } };
}

// ---- the page's measuring ----

// Installed once in the launcher page. `mode` "list" runs the page as it is;
// "floor" stops the input event before the page's handler sees it.
const INSTRUMENT = `
if (window.__kb) return true;
const K = window.__kb = { mode: 'list', recs: [], merges: [] };
let cur = null;        // the key press being handled
let inInput = false;
const now = () => performance.now();
document.addEventListener('keydown', (e) => {
  const down = now();
  // The event's own time when the engine gives one on this clock; else the handler's start.
  const ts = e.timeStamp > 0 && e.timeStamp <= down ? e.timeStamp : down;
  cur = { key: e.key, mode: K.mode, ts, down, input: false, handler: 0, rank: 0, painted: 0, raf: 0 };
  K.recs.push(cur);
}, true);
const measureFrame = (rec) => requestAnimationFrame(() => {
  rec.raf = now();
  const ch = new MessageChannel();
  ch.port1.onmessage = () => { rec.painted = now(); };
  ch.port2.postMessage(0);
});
document.addEventListener('input', (e) => {
  if (!cur || cur.input) return;
  cur.input = true;
  cur.inputAt = now();
  if (K.mode === 'floor') {
    e.stopImmediatePropagation();
    measureFrame(cur);
  } else {
    inInput = true;
  }
}, true);
// Registered after the page's own listener: runs when it has returned.
document.getElementById('q').addEventListener('input', () => {
  const rec = cur;
  if (!rec) return;
  inInput = false;
  rec.handler = now() - rec.inputAt;
  measureFrame(rec);
});
const R = SP.rank;
for (const name of ['searchApps', 'searchMorvekData', 'fileItems']) {
  const f = R[name];
  R[name] = function () {
    const t = now();
    try { return f.apply(this, arguments); } finally { if (inInput && cur) cur.rank += now() - t; else if (K.merge) K.merge.rank += now() - t; }
  };
}
// A file search reply merged into the list later: its build and render.
const build = SP.build;
SP.build = function () {
  if (inInput) return build.apply(this, arguments);
  const m = K.merge = { at: now(), rank: 0, took: 0 };
  try { return build.apply(this, arguments); } finally { m.built = now(); }
};
const render = SP.render;
SP.render = function () {
  const r = render.apply(this, arguments);
  const m = K.merge;
  if (m && !inInput) { m.took = now() - m.at; K.merges.push(m); K.merge = null; }
  return r;
};
return true;`;

const SETTLED = `
const K = window.__kb;
return K.recs.filter((r) => r.input).every((r) => r.painted > 0);`;

function activeLauncher() {
  try {
    const ids = xdotool('search', '--onlyvisible', '--name', TITLE).split('\n').filter(Boolean);
    return ids.length && xdotool('getactivewindow') === ids[0] ? ids[0] : null;
  } catch {
    return null;
  }
}

// The worker's pid: a devoduzor-file-index started with this run's data folder.
function workerPid(dataDir) {
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('devoduzor-file')) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`APPDATA=${dataDir}`)) return pid;
    } catch {}
  }
  return null;
}
const cpuOf = (pid) => {
  const s = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
  return Number(f[11]) + Number(f[12]);
};

async function oneRun(n, setup, queries) {
  const app = await launch({ env: setup.env, dataDir: setup.dataDir });
  const loads = [load()];
  try {
    await app.switchTo('index.html');
    await waitFor(() => {
      try {
        return readFileSync(join(app.dataDir, 'DEVODUZOR', 'spotlight.log'), 'utf8').includes('hook instalado: true');
      } catch {
        return false;
      }
    }, { what: 'the launcher hook installed', timeout: 120000 });
    // The index holds the whole tree once the last file made is found, and the worker has gone quiet.
    const t0 = Date.now();
    await app.invoke('spotlight_warm', {});
    let seq = 0;
    await waitFor(async () => {
      const r = await app.invoke('spotlight_files', { query: 'zz ultimo arquivo indexado', seq: ++seq });
      return r.ok && r.ok.hits && r.ok.hits.some((h) => h.name === 'zz-ultimo-arquivo-indexado.txt');
    }, { what: 'the tree indexed', timeout: 600000, interval: 1000 });
    const pid = workerPid(app.dataDir);
    if (pid) {
      let last = -1;
      for (;;) {
        await sleep(500);
        const c = cpuOf(pid);
        if (c === last) break;
        last = c;
      }
    }
    const indexed = (Date.now() - t0) / 1000;
    await app.switchTo('spotlight.html');
    const page = (body, args = []) => app.execute(body, args);
    await waitFor(() => page('return !!(window.SP && SP.S.apps.length >= 1000)'), { what: 'the app list on the page', timeout: 120000 });
    xdotool('mousemove', 960, 900);
    xdotool('key', 'super+space');
    await waitFor(() => activeLauncher(), { what: 'the launcher shown and active' });
    await waitFor(() => page('return SP.S.data && SP.S.data.notes && SP.S.data.notes.length === 300 && SP.S.data.clips.length === 300'),
      { what: 'the morvek data on the page' });
    await page(INSTRUMENT);

    const typeQuery = async (q, mode) => {
      await page('window.__kb.mode = arguments[0]; return true;', [mode]);
      xdotool('type', '--delay', KEY_DELAY, q);
      // The last file search is asked 110 ms after the last key; let it land before the field is cleared.
      await sleep(400);
      await waitFor(() => page(SETTLED), { what: 'every keystroke painted', timeout: 20000, interval: 50 });
      xdotool('key', 'Escape');
      await waitFor(() => page('return document.getElementById("q").value === ""'), { what: 'the field cleared' });
      await page('window.__kb.recs = window.__kb.recs.filter((r) => r.key !== "Escape"); return true;');
    };
    // Warm-up: the first queries, not measured.
    for (const q of splitQueries(queries).slice(0, 3)) await typeQuery(q, 'list');
    await page('window.__kb.recs = []; window.__kb.merges = []; return true;');
    for (const q of splitQueries(queries)) {
      await typeQuery(q, 'list');
      await typeQuery(q, 'floor');
      loads.push(load());
    }
    const K = await page('return { recs: window.__kb.recs.filter((r) => r.input), merges: window.__kb.merges };');
    const listed = await page('return { apps: SP.S.apps.length, icons: Object.values(SP.S.icons).filter((v) => typeof v === "string").length }');
    return { n, K, indexed, loads, listed };
  } finally {
    await app.close();
  }
}

// The typed queries: each run of growing prefixes is one query typed key by key.
function splitQueries(typed) {
  const out = [];
  for (const q of typed) {
    if (q.length === 1) out.push(q);
    else out[out.length - 1] = q;
  }
  return out.map(plain);
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
const stats = (values) => {
  const s = [...values].sort((a, b) => a - b);
  if (!s.length) return { median: NaN, p99: NaN, n: 0 };
  return { median: percentile(s, 50), p99: percentile(s, 99), max: s[s.length - 1], n: s.length };
};
const f1 = (v) => (Number.isFinite(v) ? v.toFixed(1) : '-');
const mid = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const now = Date.now();
  const { apps, data, queries } = launcherData(now, KEYS);
  const t = Date.now();
  const setup = makeHome(apps, data, now);
  console.log(`home: ${apps.length} apps (${ICONS} icons), ${FILES} files, ${data.notes.length} notes, ${data.clips.length} clips; made in ${((Date.now() - t) / 1000).toFixed(1)} s`);
  console.log(`typing: ${splitQueries(queries).length} queries, ${queries.length} keystrokes a mode, ${KEY_DELAY} ms between keys (xdotool type, XTest)`);
  console.log('measured: key event timeStamp -> a task posted from the first requestAnimationFrame after the list was drawn (frame wait included); page clock ticks in whole ms');
  const rows = [];
  try {
    for (let n = 1; n <= RUNS; n++) {
      const r = await oneRun(n, setup, queries);
      const list = r.K.recs.filter((x) => x.mode === 'list');
      const floor = r.K.recs.filter((x) => x.mode === 'floor');
      const key = stats(list.map((x) => x.painted - x.ts));
      const ref = stats(floor.map((x) => x.painted - x.ts));
      const handler = stats(list.map((x) => x.handler));
      const rank = stats(list.map((x) => x.rank));
      const listCode = stats(list.map((x) => Math.max(0, x.handler - x.rank)));
      const wait = stats(list.map((x) => x.inputAt - x.ts));
      const toFrame = stats(list.map((x) => x.raf - x.inputAt - x.handler));
      const update = stats(list.map((x) => x.painted - x.raf));
      const refUpdate = stats(floor.map((x) => x.painted - x.raf));
      const merge = stats(r.K.merges.map((m) => m.took));
      const mergeRank = stats(r.K.merges.map((m) => m.rank));
      const row = { key, ref, handler, rank, listCode, wait, merge, mergeRank, loads: r.loads };
      rows.push(row);
      console.log(`run ${n}: index ready after ${r.indexed.toFixed(1)} s; ${r.listed.apps} apps on the page, ${r.listed.icons} icons drawn`);
      console.log(`  key -> list painted (${key.n} keys):  median ${f1(key.median)} ms  p99 ${f1(key.p99)} ms  max ${f1(key.max)} ms  (goal: p99 under 16 ms)`);
      console.log(`  reference, the same keys with the list code stopped (${ref.n}):  median ${f1(ref.median)} ms  p99 ${f1(ref.p99)} ms`);
      console.log(`  ratio to the reference:  median ${(key.median / ref.median).toFixed(2)}x  p99 ${(key.p99 / ref.p99).toFixed(2)}x`);
      console.log(`  key event -> input handler starts:  median ${f1(wait.median)} ms  p99 ${f1(wait.p99)} ms`);
      console.log(`  input handler (list code and ranking):  median ${f1(handler.median)} ms  p99 ${f1(handler.p99)} ms`);
      console.log(`    list code without the ranking:  median ${f1(listCode.median)} ms  p99 ${f1(listCode.p99)} ms`);
      console.log(`    ranking (apps, notes and clips, files):  median ${f1(rank.median)} ms  p99 ${f1(rank.p99)} ms`);
      console.log(`  handler end -> frame callback:  median ${f1(toFrame.median)} ms  p99 ${f1(toFrame.p99)} ms`);
      console.log(`  frame callback -> painted (style, layout, paint):  median ${f1(update.median)} ms  p99 ${f1(update.p99)} ms; reference ${f1(refUpdate.median)} / ${f1(refUpdate.p99)} ms`);
      console.log(`  file replies merged later (${merge.n}):  median ${f1(merge.median)} ms  p99 ${f1(merge.p99)} ms; their ranking p99 ${f1(mergeRank.p99)} ms`);
      console.log(`  machine load (1, 5, 15 min) during the run: ${r.loads[0]} .. ${r.loads[r.loads.length - 1]}`);
    }
  } finally {
    rmSync(setup.home, { recursive: true, force: true });
    rmSync(setup.dataDir, { recursive: true, force: true });
  }
  if (rows.length > 1) {
    const m = (f) => f1(mid(rows.map(f)));
    console.log(`median of ${rows.length} runs: key -> painted median ${m((r) => r.key.median)} ms, p99 ${m((r) => r.key.p99)} ms; `
      + `reference median ${m((r) => r.ref.median)} ms, p99 ${m((r) => r.ref.p99)} ms; `
      + `handler p99 ${m((r) => r.handler.p99)} ms (list code ${m((r) => r.listCode.p99)}, ranking ${m((r) => r.rank.p99)}); `
      + `file merges p99 ${m((r) => r.merge.p99)} ms`);
  }
  console.log(`machine load now (1, 5, 15 min): ${load()}; ${os.cpus().length} cpus`);
}

main().then(() => process.exit(0), (err) => {
  console.error('launcher benchmark failed: ' + (err && err.stack ? err.stack : err));
  process.exit(1);
});
