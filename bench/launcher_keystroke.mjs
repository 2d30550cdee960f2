// Keystroke to painted results on the launcher page, with 1,000 apps, 300 notes
// and 300 clips loaded, over 200 keystrokes; and the page's filtering of those
// 1,600 names against `fzf --filter` over the same names, as a ratio.
//
//   node bench/launcher_keystroke.mjs
//
// The page runs in headless Chromium with the fake shell of the page tests
// (tests/pages/spotlight-env.mjs). The names are generated from a fixed seed,
// so every run types the same queries over the same lists.
//
// What "painted" means here: each keystroke is dispatched from a
// requestAnimationFrame callback, the way Chromium delivers input aligned to
// the frame, and the clock stops in a task posted from that callback, which
// runs after the same frame's style, layout and paint. So the figure is the
// input handler (build + render of the list) plus that frame's rendering work,
// without the wait for the next vsync (which depends on the display, not the page).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openSpotlight, show } from '../tests/pages/spotlight-env.mjs';

const SEED = 20261214;
const KEYSTROKES = 200;
const RANK_REPEAT = 20; // the page's clock is coarse: each query is ranked this many times and averaged

function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const rand = rng(SEED);
const pick = (list) => list[Math.floor(rand() * list.length)];

const VENDORS = ['Gnome', 'KDE', 'Mozilla', 'Google', 'Visual', 'Open', 'Libre', 'Simple', 'Quick', 'Deep',
  'Blue', 'Red', 'Nova', 'Proton', 'Zen', 'Atom', 'Pixel', 'Sound', 'Retro', 'Solar'];
const PRODUCTS = ['Text', 'Studio', 'Office', 'Music', 'Photo', 'Video', 'Mail', 'Chat', 'Code', 'Paint',
  'Disk', 'System', 'Network', 'Terminal', 'Files', 'Calendar', 'Notes', 'Weather', 'Maps', 'Games',
  'Calculadora', 'Planilha', 'Câmera', 'Gravador', 'Relógio', 'Navegador', 'Leitor', 'Monitor'];
const SUFFIXES = ['Editor', 'Player', 'Viewer', 'Manager', 'Browser', 'Client', 'Tool', 'Center', 'Pro',
  'Lite', 'Settings', 'Console', 'Recorder', 'Scanner', 'Sync', 'Designer', 'Explorer', ''];
const WORDS = ['relatório', 'compras', 'reunião', 'projeto', 'orçamento', 'viagem', 'senha', 'endereço', 'lista',
  'ideias', 'código', 'revisar', 'enviar', 'pagar', 'café', 'leite', 'trimestral', 'cliente', 'contrato',
  'semana', 'agenda', 'backup', 'servidor', 'deploy', 'números', 'fatura', 'banco', 'médico', 'escola', 'livro'];
const words = (n) => Array.from({ length: n }, () => pick(WORDS)).join(' ');

function makeApps() {
  const seen = new Set();
  const apps = [];
  while (apps.length < 1000) {
    let name = [pick(VENDORS), pick(PRODUCTS), pick(SUFFIXES)].filter(Boolean).join(' ');
    if (seen.has(name)) name += ' ' + (apps.length % 97);
    if (seen.has(name)) continue;
    seen.add(name);
    apps.push({ name, id: `app${apps.length}.desktop` });
  }
  return apps;
}

function makeData(now) {
  const notes = Array.from({ length: 300 }, (_, i) => ({
    title: words(1 + Math.floor(rand() * 3)), text: words(4 + Math.floor(rand() * 10)), updated: now - i * 60000,
  }));
  const clips = Array.from({ length: 300 }, (_, i) => {
    const r = rand();
    if (r < 0.2) return { type: 'link', text: `https://example.org/${pick(WORDS)}/${i}`, fav: false, ts: now - i * 1000 };
    if (r < 0.3) return { type: 'color', text: '#' + Math.floor(rand() * 0xffffff).toString(16).padStart(6, '0'), fav: false, ts: now - i * 1000 };
    return { type: 'text', text: words(2 + Math.floor(rand() * 8)), fav: false, ts: now - i * 1000 };
  });
  return { clips, notes, todos: [] };
}

// What a user types to reach a target: a prefix of the name, the initials,
// a prefix of a later word, two word prefixes, or a word of a note or clip.
function makeQueries(apps, data) {
  const kinds = [
    () => { const n = pick(apps).name; return n.slice(0, 3 + Math.floor(rand() * 6)); },
    () => pick(apps).name.split(' ').map((w) => w[0]).join('').toLowerCase(),
    () => { const w = pick(apps).name.split(' '); return w[w.length - 1].slice(0, 4).toLowerCase(); },
    () => { const w = pick(apps).name.split(' '); return (w[0].slice(0, 3) + ' ' + (w[1] || '').slice(0, 3)).toLowerCase(); },
    () => pick(data.notes).text.split(' ')[0].slice(0, 6),
    () => pick(data.clips.filter((c) => c.type === 'text')).text.split(' ')[0],
  ];
  const typed = [];   // every intermediate query, one a keystroke
  while (typed.length < KEYSTROKES) {
    const q = pick(kinds)().trim();
    for (let i = 1; i <= q.length && typed.length < KEYSTROKES; i++) typed.push(q.slice(0, i));
  }
  return typed;
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
const median = (sorted) => (sorted.length % 2 ? sorted[(sorted.length - 1) / 2]
  : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2);
const ms = (v) => v.toFixed(3) + ' ms';
const stats = (values) => { const s = [...values].sort((a, b) => a - b); return { median: median(s), p99: percentile(s, 99), max: s[s.length - 1] }; };

function fzfVersion() {
  const r = spawnSync('fzf', ['--version'], { encoding: 'utf8' });
  return r.error || r.status !== 0 ? null : r.stdout.trim();
}

function timeFzf(file, query) {
  const fd = fs.openSync(file, 'r');
  try {
    const t0 = process.hrtime.bigint();
    const r = spawnSync('fzf', ['--filter=' + query], { stdio: [fd, 'pipe', 'ignore'] });
    const t1 = process.hrtime.bigint();
    if (r.error) throw r.error;
    return Number(t1 - t0) / 1e6;
  } finally {
    fs.closeSync(fd);
  }
}

async function main() {
  const now = Date.now();
  const apps = makeApps();
  const data = makeData(now);
  const queries = makeQueries(apps, data);
  const names = [...apps.map((a) => a.name), ...data.notes.map((n) => `${n.title} ${n.text}`), ...data.clips.map((c) => c.text)];

  const h = await openSpotlight({ apps, data, settings: { spotlight_files: false } });
  await show(h);
  const loaded = await h.page.evaluate(() => ({ apps: SP.S.apps.length, notes: SP.S.data.notes.length, clips: SP.S.data.clips.length }));
  if (loaded.apps !== 1000 || loaded.notes !== 300 || loaded.clips !== 300) throw new Error('lists not loaded: ' + JSON.stringify(loaded));

  // Warm-up: one pass over a few queries so the first figures are not the JIT's.
  const keystroke = (q) => h.page.evaluate((text) => new Promise((resolve) => {
    requestAnimationFrame(() => {
      const f = document.getElementById('q');
      f.value = text;
      const t0 = performance.now();
      f.dispatchEvent(new Event('input'));
      const handled = performance.now();
      const ch = new MessageChannel();
      ch.port1.onmessage = () => resolve({ total: performance.now() - t0, handler: handled - t0, rows: document.querySelectorAll('#list > .row').length });
      ch.port2.postMessage(0);
    });
  }), q);
  // The same frame with no keystroke in it: the cost of the frame and of the measuring itself.
  const emptyFrame = () => h.page.evaluate(() => new Promise((resolve) => {
    requestAnimationFrame(() => {
      const t0 = performance.now();
      const ch = new MessageChannel();
      ch.port1.onmessage = () => resolve(performance.now() - t0);
      ch.port2.postMessage(0);
    });
  }));
  const clear = () => h.page.evaluate(() => { const f = document.getElementById('q'); f.value = ''; f.dispatchEvent(new Event('input')); });
  for (const q of queries.slice(0, 30)) await keystroke(q);
  await clear();

  const totals = [];
  const handlers = [];
  let rowsSeen = 0;
  for (let i = 0; i < queries.length; i++) {
    if (queries[i].length === 1) await clear(); // a new query starts from an empty field
    const r = await keystroke(queries[i]);
    totals.push(r.total);
    handlers.push(r.handler);
    rowsSeen += r.rows;
  }
  await clear();
  const empties = [];
  for (let i = 0; i < KEYSTROKES; i++) empties.push(await emptyFrame());

  // The page's filtering alone: the apps' ranking and the notes' and clips'
  // matching, over the loaded lists, for the same queries.
  const distinct = [...new Set(queries)];
  const rankTimes = await h.page.evaluate(([qs, repeat]) => {
    const R = SP.rank;
    const S = SP.S;
    const out = [];
    for (const q of qs) {
      const t0 = performance.now();
      for (let i = 0; i < repeat; i++) {
        R.searchApps(S.apps, q, {}, Date.now(), S.icons);
        R.searchMorvekData(S.data, q, S.settings);
      }
      out.push((performance.now() - t0) / repeat);
    }
    return out;
  }, [distinct, RANK_REPEAT]);
  const errors = await h.errors();
  const browser = h.context.browser();
  await h.close();
  // The browser is idle from here on, but closed anyway so fzf's figures share the machine with nothing of ours.
  if (browser) await browser.close().catch(() => {});

  const key = stats(totals);
  const handler = stats(handlers);
  const rank = stats(rankTimes);
  const empty = stats(empties);
  const load = os.loadavg().map((v) => v.toFixed(2)).join(' ');

  console.log(`launcher keystroke: ${loaded.apps} apps, ${loaded.notes} notes, ${loaded.clips} clips; ${totals.length} keystrokes over ${distinct.length} distinct queries (seed ${SEED}); file search off`);
  console.log('  measured: input event dispatched in a requestAnimationFrame callback -> a task posted from it (after that frame\'s style, layout and paint)');
  console.log(`  keystroke to painted:  median ${ms(key.median)}  p99 ${ms(key.p99)}  max ${ms(key.max)}  (goal: p99 under 7 ms)`);
  console.log(`  input handler alone:   median ${ms(handler.median)}  p99 ${ms(handler.p99)}`);
  console.log(`  a frame with no keystroke: median ${ms(empty.median)}  p99 ${ms(empty.p99)}`);
  console.log(`  rows shown per keystroke (mean): ${(rowsSeen / totals.length).toFixed(1)}`);
  if (errors.length) console.log('  page errors: ' + errors.join(' | '));
  console.log(`filtering of the 1,600 names, per query (${distinct.length} queries):`);
  console.log(`  page ranking (searchApps + searchMorvekData, mean of ${RANK_REPEAT} runs):  median ${ms(rank.median)}  p99 ${ms(rank.p99)}`);

  const version = fzfVersion();
  if (!version) {
    console.log('  fzf is missing (install it with scripts/setup): no comparison');
  } else {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'launcher-bench-'));
    try {
      const many = path.join(dir, 'names.txt');
      const one = path.join(dir, 'one.txt');
      fs.writeFileSync(many, names.map((n) => n.replace(/\s+/g, ' ')).join('\n') + '\n');
      fs.writeFileSync(one, names[0] + '\n');
      for (const q of distinct.slice(0, 10)) timeFzf(many, q); // warm the page cache
      // The two runs of a query back to back, so both see the same load.
      const fzfMany = [];
      const fzfOne = [];
      for (const q of distinct) {
        fzfMany.push(timeFzf(many, q));
        fzfOne.push(timeFzf(one, q));
      }
      const fm = stats(fzfMany);
      const fo = stats(fzfOne);
      // fzf's own filtering, estimated as the run over 1,600 names less the run over one name
      // (its start and exit); a difference of medians, so only a rough figure.
      const net = Math.max(fm.median - fo.median, 0);
      console.log(`  fzf ${version} --filter, wall time of the process (spawned per query):  median ${ms(fm.median)}  p99 ${ms(fm.p99)}`);
      console.log(`  fzf over one name (start and exit):  median ${ms(fo.median)};  estimated filtering without start: ${ms(net)}`);
      console.log(`  ratio fzf wall / page ranking (medians): ${(fm.median / rank.median).toFixed(1)}x`);
      if (net > 0) console.log(`  ratio fzf estimated filtering / page ranking (medians): ${(net / rank.median).toFixed(1)}x`);
      else console.log('  fzf\'s filtering is lost in its start-up noise: no ratio without start');
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }
  console.log(`machine load (1, 5, 15 min): ${load}; ${os.cpus().length} cpus`);
}

// The page harness keeps its browser for a test run's end, which a plain
// script never reaches: exit here (Playwright ends the browser on exit).
main().then(() => process.exit(0), (err) => {
  console.error('launcher benchmark failed: ' + (err && err.message ? err.message : err));
  process.exit(1);
});
