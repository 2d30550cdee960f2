// The views whose web process ends come back whole. WebKit runs every page
// of the program in one web process; when it ends (here: killed), the
// program says so on stderr and loads each window's page again. The morvek
// must then show its pill again, with the data it had, wherever in the start
// the end came: while the splash shows, as the splash hands over to main,
// or once the pill is in place.
//
// WebKitWebDriver drops its session when the page it drives loses its web
// process, so what follows the end is watched from outside: the screen, the
// program's output and data.json, which the page writes whole on a change.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, tempDir, waitFor } from './webdriver.mjs';

const x = (cmd, ...args) => execFileSync(cmd, args.map(String), { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();

// The web processes of the program on `appdata` (they inherit its
// environment), oldest first: the first serves the pages, and a later one
// may be one WebKit keeps ready for the next page.
function webProcesses(appdata) {
  const found = [];
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`APPDATA=${appdata}`)) continue;
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      found.push({ pid: Number(pid), started: Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]) });
    } catch {}
  }
  return found.sort((a, b) => a.started - b.started).map((p) => p.pid);
}

// The widths of the viewable windows titled "DevoduZor": the splash is 880
// wide, main 960.
function shownWidths() {
  let ids = [];
  try {
    ids = x('xdotool', 'search', '--onlyvisible', '--name', '^DevoduZor$').split('\n').filter(Boolean);
  } catch {
    return []; // xdotool search exits 1 when nothing matches
  }
  return ids.map((id) => {
    try {
      return Number(/Width: (\d+)/.exec(x('xwininfo', '-id', id))[1]);
    } catch {
      return 0; // gone in the meantime
    }
  });
}
// The hand-over: the splash is gone and main is shown.
const handedOver = () => { const w = shownWidths(); return w.includes(960) && !w.includes(880); };

// The clock's white digits in the middle of the pill, at the top centre of
// the screen; a blank window draws none.
function pillDrawn() {
  const width = Number(/dimensions:\s+(\d+)x/.exec(x('xdpyinfo'))[1]);
  const rgb = execFileSync('import', ['-window', 'root', '-crop', `250x38+${Math.round(width / 2) - 125}+0`, '-depth', '8', 'rgb:-'],
    { maxBuffer: 16 << 20 });
  let white = 0;
  for (let i = 0; i < rgb.length; i += 3) if (rgb[i] > 200 && rgb[i + 1] > 200 && rgb[i + 2] > 200) white += 1;
  return white > 20;
}

const ENDED = /a web process of the views ended: it crashed; loading again: ([^\n]*)/;

// The splash page runs: its web process is up and drawing it. (A web process
// killed in its first moments, inside WebKit's launch hand-shake, takes
// the program down with it, in WebKit's own code.)
async function splashPageRuns(app) {
  await app.switchTo('splash.html');
  await waitFor(() => app.execute(`return document.readyState === 'complete'`), { what: 'the splash page loaded' });
}

// Moments of the start at which the web process is killed.
const MOMENTS = [
  { name: 'while the splash shows', at: splashPageRuns },
  {
    name: 'as the splash hands over to main',
    at: async (app) => {
      await splashPageRuns(app);
      await waitFor(handedOver, { what: 'the splash gone and main shown', interval: 20 });
    },
  },
  {
    name: 'once the pill is in place',
    afterIntroduction: true,
    at: async (app) => {
      await app.switchTo('index.html');
      await waitFor(() => app.execute(`return !!window.MV && window.MV.store.state.dataReady &&
        !document.body.classList.contains('booting') && !document.getElementById('pill-view').classList.contains('intro');`),
      { what: 'the introduction to end' });
    },
  },
];

for (const moment of MOMENTS) {
  test(`a web process killed ${moment.name}: main shows the pill again with the data it had`, async () => {
    const dataDir = tempDir('dz-data-');
    const file = join(dataDir, 'DEVODUZOR', 'data.json');
    mkdirSync(join(dataDir, 'DEVODUZOR'), { recursive: true });
    const task = { id: 1700000000000, text: 'regar as plantas', date: '2031-05-04', time: '08:30', done: false };
    writeFileSync(file, JSON.stringify({ version: 1, todos: [task] }));
    const app = await launch({ dataDir });
    let owner = null;
    try {
      await moment.at(app);
      const [first] = await waitFor(() => { const w = webProcesses(dataDir); return w.length ? w : null; },
        { what: 'the web process' });
      process.kill(first, 'SIGKILL');
      const said = await waitFor(() => ENDED.exec(app.log()), { what: 'the program to say its web process ended' });
      assert.match(said[1], /\bmain\b/, 'main is loaded again');
      await waitFor(() => webProcesses(dataDir).some((pid) => pid !== first), { what: 'a new web process' });

      // The page loaded anew has the data the old one had: a copy made at
      // once, while it may still be loading, reaches its Clipboard list, and
      // the document it writes for it still holds the task.
      const copied = `copiado depois do fim ${Date.now()}`;
      owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
      owner.stdin.end(copied);
      const doc = await waitFor(() => {
        try {
          const d = JSON.parse(readFileSync(file, 'utf8'));
          return Array.isArray(d.clips) && d.clips.some((c) => c.text === copied) ? d : null;
        } catch {
          return null; // not there yet, or being replaced
        }
      }, { what: 'the copy written to data.json by the page', timeout: 90000 });
      assert.deepEqual(doc.todos.map((t) => [t.id, t.text, t.date, t.time, t.done]),
        [[task.id, task.text, task.date, task.time, task.done]]);

      // And it draws the pill: a page loaded after the introduction is
      // sent it again as it reports ready, rather than wait in vain for the
      // one sent to the page before it. (At the hand-over the page loaded
      // anew may report ready before or after the introduction is sent.)
      if (moment.afterIntroduction) {
        await waitFor(() => /the morvek page loaded again after the introduction/.test(app.log()),
          { what: 'the introduction sent again' });
      }
      await waitFor(pillDrawn, { what: 'the pill drawn again', timeout: 90000 });
    } finally {
      if (owner) owner.kill();
      await app.close();
    }
  });
}
