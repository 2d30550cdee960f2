// Keystroke to painted results on the launcher page, with 1,000 apps, 300 notes
// and 300 clips loaded, over 200 keystrokes; and the page's filtering of those
// 1,600 names against `fzf --filter` over the same names, as a ratio.
//
//   node bench/launcher_keystroke.mjs
//
// The page runs in headless Chromium (its own threading, not the page tests'
// leaner flags) with the fake shell of the page tests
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
import { measureTimings } from '../tests/pages/harness.mjs';
import { openSpotlight, show } from '../tests/pages/spotlight-env.mjs';
import { SEED, launcherData } from './launcher_data.mjs';

const KEYSTROKES = 200;
const RANK_REPEAT = 20; // the page's clock is coarse: each query is ranked this many times and averaged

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
  const { apps, data, queries } = launcherData(now, KEYSTROKES);
  const names = [...apps.map((a) => a.name), ...data.notes.map((n) => `${n.title} ${n.text}`), ...data.clips.map((c) => c.text)];

  measureTimings();
  const h = await openSpotlight({ apps, data, settings: { spotlight_files: false } });
  await show(h);
  const loaded = await h.page.evaluate(() => ({ apps: SP.S.apps.length, notes: SP.S.data.notes.length, clips: SP.S.data.clips.length }));
  if (loaded.apps !== 1000 || loaded.notes !== 300 || loaded.clips !== 300) throw new Error('lists not loaded: ' + JSON.stringify(loaded));

  // The ranking's share of each keystroke: the time spent in the ranking functions the list code calls.
  await h.page.evaluate(() => {
    window.__rankTime = 0;
    for (const name of ['searchApps', 'searchMorvekData', 'fileItems']) {
      const f = SP.rank[name];
      SP.rank[name] = function () {
        const t = performance.now();
        try { return f.apply(this, arguments); } finally { window.__rankTime += performance.now() - t; }
      };
    }
  });
  // Warm-up: one pass over a few queries so the first figures are not the JIT's.
  const keystroke = (q) => h.page.evaluate((text) => new Promise((resolve) => {
    requestAnimationFrame(() => {
      const f = document.getElementById('q');
      f.value = text;
      window.__rankTime = 0;
      const t0 = performance.now();
      f.dispatchEvent(new Event('input'));
      const handled = performance.now();
      const rank = window.__rankTime;
      const ch = new MessageChannel();
      ch.port1.onmessage = () => resolve({ total: performance.now() - t0, handler: handled - t0, rank, rows: document.querySelectorAll('#list > .row').length });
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
  const ranks = [];
  const loadBefore = os.loadavg().map((v) => v.toFixed(2)).join(' ');
  let rowsSeen = 0;
  for (let i = 0; i < queries.length; i++) {
    if (queries[i].length === 1) await clear(); // a new query starts from an empty field
    const r = await keystroke(queries[i]);
    totals.push(r.total);
    handlers.push(r.handler);
    ranks.push(r.rank);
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
  const inHandlerRank = stats(ranks);
  const listCode = stats(handlers.map((v, i) => Math.max(0, v - ranks[i])));
  const rank = stats(rankTimes);
  const empty = stats(empties);
  const load = os.loadavg().map((v) => v.toFixed(2)).join(' ');

  console.log(`launcher keystroke: ${loaded.apps} apps, ${loaded.notes} notes, ${loaded.clips} clips; ${totals.length} keystrokes over ${distinct.length} distinct queries (seed ${SEED}); file search off`);
  console.log('  measured: input event dispatched in a requestAnimationFrame callback -> a task posted from it (after that frame\'s style, layout and paint)');
  console.log(`  keystroke to painted:  median ${ms(key.median)}  p99 ${ms(key.p99)}  max ${ms(key.max)}  (goal: p99 under 7 ms)`);
  console.log(`  input handler alone:   median ${ms(handler.median)}  p99 ${ms(handler.p99)}`);
  console.log(`    list code without the ranking:  median ${ms(listCode.median)}  p99 ${ms(listCode.p99)}`);
  console.log(`    ranking (apps, notes and clips, files):  median ${ms(inHandlerRank.median)}  p99 ${ms(inHandlerRank.p99)}`);
  console.log(`  a frame with no keystroke (the reference): median ${ms(empty.median)}  p99 ${ms(empty.p99)}`);
  console.log(`  ratio keystroke / frame with no keystroke:  median ${(key.median / empty.median).toFixed(1)}x  p99 ${(key.p99 / empty.p99).toFixed(1)}x`);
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
  console.log(`machine load (1, 5, 15 min): ${loadBefore} before the keystrokes, ${load} after; ${os.cpus().length} cpus`);
}

// The page harness keeps its browser for a test run's end, which a plain
// script never reaches: exit here (Playwright ends the browser on exit).
main().then(() => process.exit(0), (err) => {
  console.error('launcher benchmark failed: ' + (err && err.message ? err.message : err));
  process.exit(1);
});
