// What the user typed and changed outlives the end of a session and a full
// disk, in the real program: a note typed with real keys into the editor is
// in data.json a few seconds later while the editor stays open, and kept by
// the quit a SIGTERM starts, even when a SIGHUP follows it as at a logout; a change the full disk refused reaches
// data.json by itself once there is room again, or as the program ends when
// its X server goes away.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, openSync, readFileSync, readdirSync, readlinkSync, rmSync, statSync, writeSync } from 'node:fs';
import { basename, join } from 'node:path';
import { brazilianLocale, launch, tempDir, waitFor } from './webdriver.mjs';
import { startXvfb, xdotool } from './helpers/x_clients.mjs';

function storedDocument(dataDir) {
  const file = join(dataDir, 'DEVODUZOR', 'data.json');
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
}

// The program's own process, not the wrapper that records its exit code
// nor its web processes.
function programPid(app) {
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (basename(readlinkSync(`/proc/${pid}/exe`)) !== 'devoduzor') continue;
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`APPDATA=${app.dataDir}`)) return Number(pid);
    } catch {}
  }
  return null;
}

async function introDone(app) {
  await app.switchTo('index.html');
  await waitFor(() => app.execute(`return !!window.MV && window.MV.store.state.dataReady &&
    !document.body.classList.contains('booting') && !document.getElementById('pill-view').classList.contains('intro');`),
  { what: 'the introduction to end' });
}

// The morvek window: the program's 960-pixel-wide window titled DevoduZor.
function morvekWindow() {
  let ids = [];
  try {
    ids = xdotool('search', '--onlyvisible', '--name', '^DevoduZor$').split('\n').filter(Boolean);
  } catch {}
  for (const id of ids) {
    const g = Object.fromEntries(xdotool('getwindowgeometry', '--shell', id).trim().split('\n').map((l) => l.split('=')));
    if (Number(g.WIDTH) === 960) return { xid: id, x: Number(g.X), y: Number(g.Y) };
  }
  return null;
}

// The centre of the element matching `css` on screen, once it is shown whole.
async function onScreen(app, win, css) {
  const r = await waitFor(() => app.execute(`const e = document.querySelector(arguments[0]);
    const r = e.getBoundingClientRect();
    return r.width > 0 && r.height > 20 && getComputedStyle(e.closest('.notes-box') || e).opacity === '1' &&
      [r.left + r.width / 2, r.top + r.height / 2];`, [css]), { what: `${css} shown` });
  return { x: win.x + Math.round(r[0]), y: win.y + Math.round(r[1]) };
}

// With the pointer: the pill opens into the panel. Gives the morvek window.
async function openPanel(app) {
  await introDone(app);
  xdotool('mousemove', 40, 1000);
  await app.execute(`window.__collapseMorvek();`);
  await waitFor(() => app.execute(`return document.getElementById('morvek').classList.contains('collapsed');`),
    { what: 'the pill collapsed' });
  const win = await waitFor(morvekWindow, { what: 'the morvek window' });
  const pill = await waitFor(() => app.execute(`const r = document.getElementById('morvek').getBoundingClientRect();
    return r.width > 0 && [r.left + r.width / 2, r.top + r.height / 2];`), { what: 'the pill' });
  xdotool('mousemove', win.x + Math.round(pill[0]), win.y + Math.round(pill[1]));
  await waitFor(() => app.execute(`const m = document.getElementById('morvek'); const r = m.getBoundingClientRect();
    return !m.classList.contains('collapsed') && r.height === 310;`), { what: 'the panel open' });
  return win;
}

// The keyboard goes to the morvek window, and `type` types with it; a key
// held past the server's repeat delay on a loaded machine would repeat.
async function typeInto(win, type) {
  await waitFor(() => {
    if (xdotool('getactivewindow').trim() === win.xid) return true;
    xdotool('windowactivate', '--sync', win.xid);
    return false;
  }, { interval: 500, what: 'the morvek window taking the keys' });
  execFileSync('xset', ['r', 'off']);
  try {
    type();
  } finally {
    execFileSync('xset', ['r', 'on']);
  }
}

// With the pointer: the panel opens, the notes strip opens under it, and
// "+" opens an empty note; then the title and the body are typed as keys.
async function typeNewNote(app, title, body) {
  const win = await openPanel(app);
  const handle = await waitFor(() => app.execute(`const r = document.querySelector('.notes-handle').getBoundingClientRect();
    return r.height > 0 && [r.left + r.width / 2, r.top + r.height / 2];`), { what: 'the notes handle' });
  xdotool('mousemove', win.x + Math.round(handle[0]), win.y + Math.round(handle[1]));
  const add = await onScreen(app, win, '#notes-add');
  xdotool('mousemove', add.x, add.y, 'click', '1');
  await waitFor(() => app.execute(`return document.getElementById('below').dataset.view === 'edit' &&
    document.activeElement === document.getElementById('npe-title');`), { what: 'the editor open on the title' });
  await typeInto(win, () => {
    xdotool('type', '--delay', '60', title);
    xdotool('key', 'Return');
    xdotool('type', '--delay', '60', body);
  });
  await waitFor(async () => {
    const shown = await app.execute(`return [document.getElementById('npe-title').value, document.getElementById('npe-body').textContent];`);
    if (shown[0] === title && shown[1] === body) return true;
    throw new Error(JSON.stringify(shown));
  }, { what: 'the typed note in the editor' });
}

const TITLE = 'Reuniao de sexta';
const BODY = 'levar o relatorio e as notas';

test('a note being typed is in data.json within seconds while the editor stays open', async () => {
  const app = await launch();
  try {
    await typeNewNote(app, TITLE, BODY);
    const note = await waitFor(() => {
      const doc = storedDocument(app.dataDir);
      const n = doc && Array.isArray(doc.notes) && doc.notes.find((x) => x.title === TITLE);
      return n && n.html.includes(BODY) && n;
    }, { what: 'the typed note in data.json' });
    assert.equal(note.title, TITLE);
    assert.equal(await app.execute(`return document.getElementById('below').dataset.view;`), 'edit', 'the editor is still open');
  } finally {
    await app.close();
  }
});

// A logout sends SIGTERM and SIGHUP one right after the other: the second
// must not cut short the quit the first started.
for (const signals of [['SIGTERM'], ['SIGTERM', 'SIGHUP']]) {
  test(`the note being typed is kept through ${signals.join(' then ')}, and the program exits 0`, async () => {
    const dataDir = tempDir('dz-sigterm-');
    const first = await launch({ dataDir, recordExit: true, env: brazilianLocale() });
    try {
      await typeNewNote(first, TITLE, BODY);
      // The last keys have just reached the editor: the signals come now.
      const pid = programPid(first);
      assert.ok(pid, 'the program is running');
      for (const signal of signals) process.kill(pid, signal);
      const code = await waitFor(() => first.exitCode() !== null && { code: first.exitCode() }, { what: 'the program to exit' });
      assert.equal(code.code, 0, first.log());
    } finally {
      await first.close();
    }
    const doc = storedDocument(dataDir);
    assert.ok(doc && Array.isArray(doc.notes), 'data.json holds the notes');
    const stored = doc.notes.find((n) => n.title === TITLE);
    assert.ok(stored && stored.html.includes(BODY), JSON.stringify(doc.notes));

    // Started again on the same folder, the strip shows it.
    const again = await launch({ dataDir, env: brazilianLocale() });
    try {
      await introDone(again);
      const titles = await waitFor(() => again.execute(`const t = [...document.querySelectorAll('#notes-list .note-card .nt')].map((e) => e.textContent);
        return t.length && t;`), { what: 'the note cards' });
      assert.deepEqual(titles, [TITLE]);
    } finally {
      await again.close();
    }
  });
}

// A tmpfs of the test's own for the data folder; null where mounting is not allowed.
function mountSmallDisk(dir) {
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=16m,mode=0700', 'tmpfs', dir], { stdio: 'ignore' });
    return dir;
  } catch {
    return null;
  }
}

// Writes a filler file until the filesystem has no room left.
function fillUp(file) {
  const fd = openSync(file, 'w');
  try {
    for (const size of [1 << 20, 4096, 512]) {
      const block = Buffer.alloc(size, 0x66);
      try {
        for (;;) writeSync(fd, block);
      } catch (e) {
        if (e.code !== 'ENOSPC') throw e;
      }
    }
  } finally {
    closeSync(fd);
  }
}

// A task added in the panel's task bar.
async function addTask(app, text) {
  await app.execute(`window.MV.ui.expand(false);
    document.getElementById('btn-open-task-bar').click();
    const input = document.getElementById('task-bar-input');
    input.value = arguments[0];
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`, [text]);
}

// From now on, every text the toast shows, as it shows it, in
// window.__toasts (with the one it shows now, if any).
async function watchToasts(app) {
  await app.execute(`const text = document.getElementById('toast-text');
    window.__toasts = document.getElementById('toast').classList.contains('show') ? [text.textContent] : [];
    new MutationObserver(() => window.__toasts.push(text.textContent))
      .observe(text, { childList: true, characterData: true, subtree: true });`);
}

async function toastShown(app, key) {
  await waitFor(async () => {
    if (await app.execute(`return window.__toasts.includes(MV.tt(arguments[0]));`, [key])) return true;
    throw new Error(JSON.stringify(await app.execute(`return window.__toasts;`)));
  }, { what: `the toast "${key}"` });
}

// With the pointer: the panel opens and the task bar's "+" is clicked; the
// task is typed as keys and Enter adds it.
async function typeNewTask(app, text) {
  const win = await openPanel(app);
  const plus = await waitFor(() => app.execute(`const r = document.getElementById('btn-open-task-bar').getBoundingClientRect();
    return r.width > 0 && r.height > 0 && [r.left + r.width / 2, r.top + r.height / 2];`), { what: 'the task bar button' });
  xdotool('mousemove', win.x + Math.round(plus[0]), win.y + Math.round(plus[1]), 'click', '1');
  await waitFor(() => app.execute(`return document.getElementById('task-bar').classList.contains('show') &&
    document.activeElement === document.getElementById('task-bar-input');`), { what: 'the task bar open on its field' });
  await typeInto(win, () => {
    xdotool('type', '--delay', '60', text);
    xdotool('key', 'Return');
  });
  await waitFor(() => app.execute(`return MV.store.data.todos.some((x) => x.text === arguments[0]);`, [text]),
    { what: 'the typed task in the page' });
}

test('a task the full disk still refuses at SIGTERM is kept, the program exits 1, and the next start writes it and says so', async (t) => {
  const dataDir = tempDir('dz-quitfull-');
  const disk = mountSmallDisk(join(dataDir, 'DEVODUZOR'));
  if (!disk) {
    t.skip('no tmpfs can be mounted here');
    return;
  }
  // The session's runtime folder, which outlives the program.
  const runtimeDir = tempDir('dz-quitfull-run-');
  const filler = join(disk, 'filler');
  const text = 'pagar a conta de luz';
  let copy;
  try {
    const first = await launch({ dataDir, runtimeDir, recordExit: true, env: brazilianLocale() });
    try {
      await introDone(first);
      await watchToasts(first);
      fillUp(filler);
      await typeNewTask(first, text);
      await toastShown(first, 'Erro ao salvar os dados');

      process.kill(programPid(first), 'SIGTERM');
      const code = await waitFor(() => first.exitCode() !== null && { code: first.exitCode() }, { what: 'the program to exit' });
      assert.equal(code.code, 1, first.log());
      const said = first.log().match(/could not be written to (\S+); they are kept in (\S+) and are written there/);
      assert.ok(said, first.log());
      assert.equal(said[1], join(dataDir, 'DEVODUZOR', 'data.json'));
      copy = said[2];
      assert.ok(copy.startsWith(join(runtimeDir, 'DEVODUZOR') + '/'), copy);
      assert.ok(JSON.parse(readFileSync(copy, 'utf8')).todos.some((x) => x.text === text), 'the copy holds the task');
      assert.equal(statSync(copy).mode & 0o777, 0o600);
      const stored = storedDocument(dataDir);
      assert.ok(!stored || !(stored.todos || []).some((x) => x.text === text), 'data.json never got it');
    } finally {
      await first.close();
    }

    rmSync(filler);
    const again = await launch({ dataDir, runtimeDir, env: brazilianLocale() });
    try {
      await again.switchTo('index.html');
      // Watched before the pill is in place, when the page says it.
      await waitFor(() => again.execute(`return !!(window.MV && window.MV.store && document.getElementById('toast-text'));`),
        { what: 'the morvek page' });
      await watchToasts(again);
      const doc = await waitFor(() => {
        const d = storedDocument(dataDir);
        return d && (d.todos || []).some((x) => x.text === text) && d;
      }, { what: 'the task in data.json' });
      assert.ok(doc.todos.some((x) => x.text === text));
      assert.ok(!existsSync(copy), 'the copy is gone once written');
      await toastShown(again, 'Dados salvos');
      assert.ok(await again.execute(`return MV.store.data.todos.some((x) => x.text === arguments[0]);`, [text]));
    } finally {
      await again.close();
    }
  } finally {
    execFileSync('umount', ['-l', disk]);
  }
});

test('a task the full disk refused reaches data.json by itself once there is room, and the page says so', async (t) => {
  const dataDir = tempDir('dz-fulldisk-');
  const disk = mountSmallDisk(join(dataDir, 'DEVODUZOR'));
  if (!disk) {
    t.skip('no tmpfs can be mounted here');
    return;
  }
  let app;
  try {
    app = await launch({ dataDir });
    await introDone(app);
    await watchToasts(app);
    const filler = join(disk, 'filler');
    fillUp(filler);
    const text = 'comprar pão às 18h';
    await addTask(app, text);
    await waitFor(async () => {
      if (await app.execute(`return window.__toasts.includes(MV.tt('Erro ao salvar os dados'));`)) return true;
      throw new Error(JSON.stringify([await app.execute(`return window.__toasts;`), storedDocument(dataDir)]));
    }, { what: 'the error shown' });
    const whole = storedDocument(dataDir);
    assert.ok(!whole || !(whole.todos || []).some((x) => x.text === text), 'the refused change is not in data.json yet');

    rmSync(filler);
    await waitFor(() => {
      const doc = storedDocument(dataDir);
      return doc && (doc.todos || []).some((x) => x.text === text);
    }, { what: 'the task in data.json' });
    // In the page's language, as the user reads it.
    await waitFor(() => app.execute(`return window.__toasts.includes(MV.tt('Dados salvos'));`), { what: 'the page saying the data are saved' });
  } finally {
    if (app) await app.close();
    execFileSync('umount', ['-l', disk]);
  }
});

test('when the X server goes away, a change the full disk refused is written as the program ends', async (t) => {
  const dataDir = tempDir('dz-xgone-');
  const disk = mountSmallDisk(join(dataDir, 'DEVODUZOR'));
  if (!disk) {
    t.skip('no tmpfs can be mounted here');
    return;
  }
  const x = await startXvfb();
  let app;
  try {
    app = await launch({ dataDir, recordExit: true, env: { DISPLAY: x.display } });
    await introDone(app);
    const filler = join(disk, 'filler');
    fillUp(filler);
    const text = 'ligar para a Ana';
    await addTask(app, text);
    // The program tries again by itself, each pause twice the one before:
    // after four refusals the next try is 16 s away.
    await waitFor(() => (app.log().match(/the kept document was refused again/g) || []).length >= 4,
      { timeout: 120000, what: 'four refused retries' });
    rmSync(filler);
    await x.stop();
    await waitFor(() => app.exitCode() !== null, { what: 'the program to end with its display' });
    const doc = storedDocument(dataDir);
    assert.ok(doc && (doc.todos || []).some((y) => y.text === text), JSON.stringify(doc && doc.todos));
  } finally {
    if (app) await app.close();
    await x.stop();
    execFileSync('umount', ['-l', disk]);
  }
});
