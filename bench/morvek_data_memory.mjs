// The morvek's data in the real program: a generated data.json of a chosen
// size is loaded, then the panel is opened. For each run it prints
//   load     exec → the page's store ready (the lists applied and drawn),
//   started  exec → the program started (its window shown after the splash,
//            the pill's introduction over), when a user can first open it,
//   panel    the pill clicked (the pointer away and the page collapsed
//            first) → the frame after the first one that drew the panel at
//            its full size, on the page's clock from the click event,
//   memory   the peak resident size (VmHWM) of the program and its WebKit
//            processes, summed, read once the page has settled; and the
//            resident size (VmRSS) at that moment,
// next to the same figures for an empty data.json in the same run (the
// reference), and the ratio of the growth over it to the file's size.
//
//   scripts/x-session node bench/morvek_data_memory.mjs            57 MB, 3 runs
//   scripts/x-session node bench/morvek_data_memory.mjs --big      543 MB shape too
//
// The 57 MB document is about a tenth of the large shape: 1,000 tasks, 460 notes of
// 100 KB, 200 image clips (distinct JPEGs of about 20 KB), 500 files.
// The large one (10,000 tasks, 5,000 notes, 2,000 images, 5,000 files) is
// past the 64 MiB that a save may write, so the program refuses to read it.
// DEVODUZOR_BINARY runs another build; BENCH_RUNS (3) the runs per case.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, tempDir, waitFor, sleep } from '../tests/e2e/webdriver.mjs';

const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' });

const RUNS = Number(process.env.BENCH_RUNS || 3);
const BIG = process.argv.includes('--big');

// ---- the document ----

function jpegs(count) {
  const out = [];
  const seeds = Math.min(count, 12);
  for (let i = 0; i < seeds; i++) {
    out.push(execFileSync('convert', ['-size', '480x360', '-seed', String(i + 1), 'plasma:fractal', '-quality', '78', 'jpg:-'],
      { maxBuffer: 16 << 20 }));
  }
  // Bytes after the end marker make every clip's picture a distinct address
  // (no shared cache entry) while it still decodes.
  return Array.from({ length: count }, (_, i) => {
    const tail = Buffer.from(`clip-${i}-${'x'.repeat(i % 7)}`);
    return 'data:image/jpeg;base64,' + Buffer.concat([out[i % seeds], tail]).toString('base64');
  });
}

const WORDS = ('reunião amanhã às nove com a equipe de produção para revisar o relatório trimestral e ' +
  'conferir as métricas de desempenho do serviço lista de compras pão leite café açúcar manteiga ' +
  'ideias para o projeto novo integração com o calendário e lembretes automáticos').split(' ');

function noteHtml(n, bytes) {
  let html = '';
  let k = n;
  while (html.length < bytes) {
    let line = '';
    for (let w = 0; w < 14; w++) line += WORDS[(k = (k * 1103515245 + 12345) & 0x7fffffff) % WORDS.length] + ' ';
    html += (k % 5 === 0 ? `<div><b>${line.trim()}</b></div>` : `<div>${line.trim()}</div>`);
  }
  return html;
}

function makeDocument({ tasks, notes, images, files }) {
  const base = Date.UTC(2026, 0, 5, 12);
  const pad = (v) => String(v).padStart(2, '0');
  const doc = { version: 1, todos: [], notes: [], clips: [], files: [], apps: [], calendarEvents: [] };
  for (let i = 0; i < tasks; i++) {
    const d = new Date(base + (i % 365) * 86400000);
    doc.todos.push({ id: 1000 + i, text: `tarefa ${i} revisar relatório`, date: `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`,
      time: `${pad(i % 24)}:${pad(i % 60)}`, done: i % 3 === 0 });
  }
  for (let i = 0; i < notes; i++) {
    doc.notes.push({ id: 10_000_000 + i, title: i % 2 ? `Nota ${i}` : '', html: noteHtml(i, 100 * 1024), pinned: i % 50 === 0,
      created: base + i * 1000, updated: base + i * 2000 });
  }
  const pictures = jpegs(images);
  for (let i = 0; i < images; i++) {
    doc.clips.push({ id: 20_000_000 + i, type: 'image', text: '', thumb: pictures[i], w: 480, h: 360, fav: i % 10 === 0, ts: base + i * 60000 });
  }
  for (let i = 0; i < files; i++) {
    doc.files.push({ id: `f${i}`, path: `/home/usuario/Documentos/projeto-${i % 40}/arquivo-${i}.pdf`, name: `arquivo-${i}.pdf`,
      addedAt: base + i, sizeBytes: 1000 + i, createdAtMs: base, modifiedAtMs: base + i, pinned: false, isDirectory: false });
  }
  return JSON.stringify(doc);
}

// ---- processes ----

function status(pid) {
  const out = {};
  for (const line of readFileSync(`/proc/${pid}/status`, 'utf8').split('\n')) {
    const m = /^(VmHWM|VmRSS):\s+(\d+) kB/.exec(line);
    if (m) out[m[1]] = Number(m[2]) * 1024;
  }
  return out;
}

// The program and its WebKit processes: every process started with this
// run's data folder in its environment, but the driver.
function memoryOf(app) {
  let hwm = 0, rss = 0;
  const parts = {};
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const comm = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      if (comm === 'WebKitWebDriver') continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`APPDATA=${app.dataDir}`)) continue;
      const s = status(pid);
      hwm += s.VmHWM || 0;
      rss += s.VmRSS || 0;
      parts[comm] = (parts[comm] || 0) + (s.VmHWM || 0);
    } catch {}
  }
  return { hwm, rss, parts };
}

// ---- one run ----

async function run(bytes) {
  const dataDir = tempDir('dz-bench-data-');
  mkdirSync(join(dataDir, 'DEVODUZOR'), { recursive: true, mode: 0o700 });
  writeFileSync(join(dataDir, 'DEVODUZOR', 'data.json'), bytes, { mode: 0o600 });
  const started = Date.now();
  const app = await launch({ dataDir });
  try {
    await app.switchTo('index.html', { timeout: 600000 });
    const state = await waitFor(() => app.execute(`const s = window.MV && window.MV.store.state;
      return s && s.dataReady ? { notes: MV.store.data.notes.length, clips: MV.store.data.clips.length } : null;`),
    { timeout: 600000, interval: 50, what: 'the data loaded' });
    const load = Date.now() - started;
    // The panel can only be opened once the program has started: its window
    // shown after the splash (a hidden page draws no frame) and the pill's
    // introduction over. Timing it earlier measures the rest of the start.
    await waitFor(() => app.execute(`return document.visibilityState === 'visible'
        && !document.body.classList.contains('booting') && !document.body.classList.contains('dropping')
        && !document.getElementById('pill-view').classList.contains('intro');`),
    { timeout: 600000, what: 'the program started' });
    const startedIn = Date.now() - started;
    // Opened as a user opens it: the pointer away, the pill collapsed, then a
    // click on the pill. Timed in the page from the click event to the frame
    // after the first one that drew the panel at its full size.
    xdotool('mousemove', 40, 900);
    await app.execute(`window.__collapseMorvek && window.__collapseMorvek();`);
    await waitFor(() => app.execute(`return document.getElementById('morvek').classList.contains('collapsed');`),
      { timeout: 600000, what: 'the page collapsed' });
    await app.execute(`const P = window.__panel = { click: 0, done: 0 };
      const m = document.getElementById('morvek');
      const full = () => { const r = m.getBoundingClientRect(); return r.width === 880 && r.height === 310; };
      m.addEventListener('click', (e) => {
        if (P.click) return;
        P.click = e.timeStamp > 0 && e.timeStamp <= performance.now() ? e.timeStamp : performance.now();
        const frame = () => requestAnimationFrame(() => (full() ? requestAnimationFrame(() => { P.done = performance.now(); }) : frame()));
        frame();
      }, true);
      return true;`);
    const mid = Number(/dimensions:\s+(\d+)x/.exec(execFileSync('xdpyinfo', { encoding: 'utf8' }))[1]) / 2;
    xdotool('mousemove', mid, 18, 'click', 1);
    const opened = await waitFor(() => app.execute(`return window.__panel.done ? window.__panel : null;`),
      { timeout: 600000, interval: 20, what: 'the panel open' });
    const panel = Math.round(opened.done - opened.click);
    const rect = await app.execute(`const r = document.getElementById('morvek').getBoundingClientRect(); return [r.width, r.height];`);
    await sleep(3000);  // let the page settle before reading memory
    const mem = memoryOf(app);
    return { load, started: startedIn, panel, ...mem, state, rect };
  } finally {
    await app.close();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

const parts = (r) => Object.entries(r.parts).map(([k, v]) => `${k} ${mb(v)}`).join(', ');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mb = (b) => (b / 1e6).toFixed(0);
const loadavg = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

async function measure(name, shape) {
  const bytes = makeDocument(shape);
  const size = Buffer.byteLength(bytes);
  const empty = JSON.stringify({ version: 1 });
  console.log(`${name}: data.json ${mb(size)} MB (${shape.tasks} tasks, ${shape.notes} notes, ${shape.images} images, ${shape.files} files)`);
  const rows = [];
  for (let i = 0; i < RUNS; i++) {
    const before = loadavg();
    const ref = await run(empty);
    const ours = await run(bytes);
    const row = { ref, ours, ratio: (ours.hwm - ref.hwm) / size, total: ours.hwm / size, load: `${before} → ${loadavg()}` };
    rows.push(row);
    console.log(`  run ${i + 1}: load ${ours.load} ms (empty ${ref.load} ms), started ${ours.started} ms (empty ${ref.started} ms), panel ${ours.panel} ms (empty ${ref.panel} ms, ` +
      `${ours.rect.join('×')}), peak ${mb(ours.hwm)} MB (empty ${mb(ref.hwm)} MB), now ${mb(ours.rss)} MB; ` +
      `growth ${row.ratio.toFixed(2)}× the file, total ${row.total.toFixed(2)}× (peaks ${parts(ours)}; empty ${parts(ref)}); notes ${ours.state.notes}, clips ${ours.state.clips}; machine load ${row.load}`);
  }
  console.log(`  median of ${RUNS}: load ${median(rows.map((r) => r.ours.load))} ms against ${median(rows.map((r) => r.ref.load))} ms empty; ` +
    `panel ${median(rows.map((r) => r.ours.panel))} ms against ${median(rows.map((r) => r.ref.panel))} ms; ` +
    `peak ${mb(median(rows.map((r) => r.ours.hwm)))} MB against ${mb(median(rows.map((r) => r.ref.hwm)))} MB; ` +
    `growth ${median(rows.map((r) => r.ratio)).toFixed(2)}× the file (goal 4×), total ${median(rows.map((r) => r.total)).toFixed(2)}×`);
}

await measure('57 MB', { tasks: 1000, notes: 460, images: 200, files: 500 });
if (BIG) await measure('543 MB', { tasks: 10000, notes: 5000, images: 2000, files: 5000 });
