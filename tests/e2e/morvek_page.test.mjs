// The morvek page in the real program: the pill on screen after the
// introduction, hover expanding it with the window's input area following
// the page's hot rectangles, tasks kept in data.json across a restart, and
// the side pill following its two settings.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, tempDir, waitFor } from './webdriver.mjs';

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' });
// The X window under the pointer at (x, y): the input shape decides which.
function windowAt(x, y) {
  const out = xdotool('mousemove', String(x), String(y), 'getmouselocation', '--shell');
  return Number(/WINDOW=(\d+)/.exec(out)[1]);
}
// Raw RGB pixels of a part of the screen.
function grab(w, h, x, y) {
  return execFileSync('import', ['-window', 'root', '-crop', `${w}x${h}+${x}+${y}`, '-depth', '8', 'rgb:-'], { maxBuffer: 64 << 20 });
}
const bright = (buf) => { let n = 0; for (let i = 0; i < buf.length; i += 3) if (buf[i] > 200 && buf[i + 1] > 200 && buf[i + 2] > 200) n++; return n; };
const screenWidth = () => Number(/dimensions:\s+(\d+)x/.exec(execFileSync('xdpyinfo', { encoding: 'utf8' }))[1]);

async function introDone(app) {
  await app.switchTo('index.html');
  await waitFor(() => app.execute(`return !!window.MV && window.MV.store.state.dataReady &&
    !document.body.classList.contains('booting') && !document.getElementById('pill-view').classList.contains('intro');`),
  { timeout: 60000, what: 'the introduction to end' });
}
async function collapsedPill(app) {
  // The page starts open; collapse it as the native side does (__collapseMorvek).
  xdotool('mousemove', '40', '900');
  await app.execute(`window.__collapseMorvek();`);
  await waitFor(() => app.execute(`return document.getElementById('morvek').classList.contains('collapsed');`),
    { timeout: 20000, what: 'the pill collapsed' });
}

test('the pill shows at the top centre after the introduction; hovering opens the panel and the input area grows', async () => {
  const app = await launch();
  try {
    await introDone(app);
    await collapsedPill(app);
    const mid = Math.round(screenWidth() / 2);
    // The clock's white digits sit in the pill's middle; a blank frame has none.
    await waitFor(() => bright(grab(250, 38, mid - 125, 0)) > 20, { what: 'the pill drawn on screen' });
    assert.ok(bright(grab(200, 38, 40, 0)) === 0 || bright(grab(200, 38, 40, 0)) < bright(grab(250, 38, mid - 125, 0)));

    const below = windowAt(mid, 300);
    const pill = windowAt(mid, 18);
    assert.notEqual(pill, below, 'the collapsed window takes input only on the pill');
    await waitFor(() => app.execute(`return !document.getElementById('morvek').classList.contains('collapsed');`),
      { timeout: 15000, what: 'the panel to open on hover' });
    await waitFor(() => app.execute(`const r = document.getElementById('morvek').getBoundingClientRect(); return r.width === 880 && r.height === 310;`),
      { what: 'the panel at its full size' });
    // The hot rectangles reached set_hot: the panel area now takes input.
    await waitFor(() => windowAt(mid, 300) === pill, { timeout: 15000, what: 'the input area to cover the panel' });
  } finally {
    await app.close();
  }
});

test('a task added on the Home tab is in data.json after the debounce and after a restart', async () => {
  const text = `comprar pão ${Date.now()}`;
  const dataDir = tempDir('dz-data-');
  const file = join(dataDir, 'DEVODUZOR', 'data.json');
  let app = await launch({ dataDir });
  try {
    await introDone(app);
    await app.execute(`window.MV.ui.expand(false);
      document.getElementById('btn-open-task-bar').click();
      const input = document.getElementById('task-bar-input');
      input.value = arguments[0];
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`, [text]);
    const saved = await waitFor(() => existsSync(file) && JSON.parse(readFileSync(file, 'utf8')).todos.find((t) => t.text === text),
      { what: 'the task in data.json' });
    assert.equal(saved.done, false);
    assert.match(saved.time, /^\d{2}:\d{2}$/);
  } finally {
    await app.close();
  }
  app = await launch({ dataDir });
  try {
    await introDone(app);
    const todos = await app.execute(`return window.MV.store.data.todos.map((t) => t.text);`);
    assert.ok(todos.includes(text));
    const shown = await app.execute(`return [...document.querySelectorAll('.todo-item .txt')].map((e) => e.textContent);`);
    assert.ok(shown.includes(text));
  } finally {
    await app.close();
  }
});

// A document of several MB, past ASCII in every body, through the real
// bridge: the page is sent no body at load, every body it asks for is the
// stored one, the save after a change elsewhere writes every body back byte
// for byte, and then an edited note is saved with its new body and a deleted
// one stays deleted.
test('a large data.json with accented, emoji and CJK notes: bodies asked for are the stored ones and saves keep every body', async () => {
  const dataDir = tempDir('dz-bignotes-');
  const dir = join(dataDir, 'DEVODUZOR');
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const pieces = ['<div>reunião às 9h, ação: revisão</div>', '<div><b>feito ✓ 😀</b></div>', '<div>日本語のメモ</div>', '<div>plain &amp; ascii</div>'];
  const notes = Array.from({ length: 30 }, (_, i) => {
    let html = '';
    for (let k = i; html.length < 100 * 1024; k++) html += pieces[k % pieces.length];
    return { id: 5000 + i, title: `Nota ${i}`, html, pinned: false, created: 1_700_000_000_000 + i, updated: 1_700_000_000_000 + i };
  });
  const file = join(dir, 'data.json');
  writeFileSync(file, JSON.stringify({ version: 1, notes }), { mode: 0o600 });
  const app = await launch({ dataDir });
  try {
    await introDone(app);
    assert.deepEqual(await app.execute(`return MV.store.data.notes.map((n) => n.html);`), notes.map(() => null), 'no body at load');
    // A save before any body was asked for.
    const text = `tarefa ${Date.now()}`;
    await app.execute(`window.MV.ui.expand(false);
      document.getElementById('btn-open-task-bar').click();
      const input = document.getElementById('task-bar-input');
      input.value = arguments[0];
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`, [text]);
    const saved = await waitFor(() => { const d = JSON.parse(readFileSync(file, 'utf8')); return d.todos && d.todos.some((t) => t.text === text) && d; },
      { what: 'the task in data.json' });
    assert.equal(saved.notes.length, notes.length);
    for (const n of notes) assert.ok(saved.notes.find((m) => m.id === n.id).html === n.html, `note ${n.id}`);

    // Every body asked for, as the bridge brings it and as the page shows it.
    const asked = await app.executeAsync(`const done = arguments[arguments.length - 1];
      Promise.all(MV.store.data.notes.map((n) => Promise.all([MV.invoke('load_note', { ref: n.bodyRef }), MV.notes.fetchBody(n)])
        .then(([raw, shown]) => [n.id, raw === arguments[0][n.id - 5000], shown === arguments[0][n.id - 5000]])))
        .then(done, (e) => done(String(e)));`, [notes.map((n) => n.html)]);
    assert.deepEqual(asked, notes.map((n) => [n.id, true, true]));

    // One note edited in the panel, another deleted.
    await app.execute(`MV.notes.closeNotePanel(false); MV.notes.openNote(5003, 'edit');`);
    await waitFor(() => app.execute(`return document.getElementById('below').dataset.view === 'edit';`), { what: 'the editor' });
    await app.execute(`const body = document.getElementById('npe-body');
      body.innerHTML = '<div>nova versão ✓ 日本</div>';
      document.getElementById('npe-save').click();
      MV.notes.deleteNote(5007);`);
    const after = await waitFor(() => { const d = JSON.parse(readFileSync(file, 'utf8')); return d.notes.length === notes.length - 1 && d; },
      { what: 'the edit and the delete in data.json' });
    for (const n of notes) {
      const m = after.notes.find((x) => x.id === n.id);
      if (n.id === 5007) assert.equal(m, undefined, 'the deleted note stays deleted');
      else if (n.id === 5003) assert.equal(m.html, '<div>nova versão ✓ 日本</div>');
      else assert.ok(m.html === n.html, `note ${n.id}`);
    }
  } finally {
    await app.close();
  }
});

test('image clips in data.json: pictures come by reference, show in their cards, and saves keep every picture', async () => {
  const dataDir = tempDir('dz-bigclips-');
  const dir = join(dataDir, 'DEVODUZOR');
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const jpeg = execFileSync('convert', ['-size', '96x64', 'gradient:#2a6cf0-#f0a02a', '-quality', '80', 'jpg:-']);
  // Bytes after the end marker make each picture distinct while it still decodes.
  const clips = Array.from({ length: 40 }, (_, i) => ({
    id: 9000 + i, type: 'image', text: '', w: 96, h: 64, fav: i === 3, ts: 1_700_000_000_000 + i * 1000,
    thumb: 'data:image/jpeg;base64,' + Buffer.concat([jpeg, Buffer.from(`clip ${i} ${'x'.repeat(i)}`)]).toString('base64'),
  }));
  clips.push({ id: 9100, type: 'text', text: 'reunião às 9h ✓', fav: false, ts: 1_700_000_000_000 });
  const file = join(dir, 'data.json');
  writeFileSync(file, JSON.stringify({ version: 1, clips }), { mode: 0o600 });
  const app = await launch({ dataDir });
  try {
    await introDone(app);
    const sent = await app.execute(`return MV.store.data.clips.map((c) => [c.id, typeof c.thumb, typeof c.thumbRef]);`);
    assert.deepEqual(sent.filter(([id]) => id < 9100).map(([, thumb, ref]) => [thumb, ref]), clips.slice(0, 40).map(() => ['undefined', 'string']), 'no picture at load');

    // Every picture asked for is the stored one.
    const asked = await app.executeAsync(`const done = arguments[arguments.length - 1];
      const want = arguments[0];
      Promise.all(MV.store.data.clips.filter((c) => c.thumbRef).map((c) => MV.invoke('load_clip_picture', { ref: c.thumbRef })
        .then((pic) => [c.id, pic === want[c.id - 9000]]))).then(done, (e) => done(String(e)));`, [clips.slice(0, 40).map((c) => c.thumb)]);
    assert.deepEqual(asked.sort((a, b) => a[0] - b[0]), clips.slice(0, 40).map((c) => [c.id, true]));

    // The tab shows the cards in view with their decoded pictures, the
    // pointer resting on the open panel as a user's does: away from it,
    // auto-hide folds the panel, which lets its pictures go. The focus the
    // splash gave up can still arrive late and fold it, so each look opens
    // it again if need be.
    xdotool('mousemove', String(Math.round(screenWidth() / 2)), '18');
    const reopen = `if (MV.ui.isCollapsed()) MV.ui.expand(false);
      if (document.getElementById('morvek').getAttribute('data-tab') !== 'clipboard') MV.layout.switchTab('clipboard');`;
    const shown = await waitFor(() => app.execute(reopen + `const imgs = [...document.querySelectorAll('#cv-scroll .cc img.cc-thumb')];
      const done = imgs.filter((i) => i.complete && i.naturalWidth === 96);
      return done.length >= 3 && done.map((i) => [Number(i.closest('.cc').dataset.id), i.getAttribute('src')]);`),
    { timeout: 30000, what: 'pictures in the cards in view' });
    for (const [id, src] of shown) assert.ok(src === clips[id - 9000].thumb, `card ${id}`);

    // A save after a change elsewhere, and one clip deleted.
    await app.execute(`MV.store.data.clips = MV.store.data.clips.filter((c) => c.id !== 9007); MV.store.queueSave();`);
    const saved = await waitFor(() => { const d = JSON.parse(readFileSync(file, 'utf8')); return d.clips.length === clips.length - 1 && d; },
      { what: 'the deletion in data.json' });
    for (const c of clips) {
      const m = saved.clips.find((x) => x.id === c.id);
      if (c.id === 9007) assert.equal(m, undefined);
      else assert.ok(m.thumb === c.thumb && !('thumbRef' in m), `clip ${c.id}`);
    }
  } finally {
    await app.close();
  }
});

// A forecast fresh in the weather store the windows share: any place, a mild
// day. The side page draws it without asking any service.
const STORE_FORECAST = `
  const done = arguments[arguments.length - 1];
  window.__SHELL__.core.invoke('get_settings', {}).then((s) => {
    const data = { current: { time: '2026-12-14T09:00', temperature_2m: 18.2, apparent_temperature: 18, relative_humidity_2m: 50, wind_speed_10m: 5, weather_code: 0, is_day: 1 },
      hourly: { time: [], temperature_2m: [], weather_code: [], is_day: [] }, daily: { time: [], weather_code: [], temperature_2m_max: [], temperature_2m_min: [] } };
    localStorage.setItem(Weather.STORE_KEY, JSON.stringify({ key: Weather.keyOf(s), at: Date.now(), place: { lat: 1, lon: 2, label: 'Aqui' }, data }));
    done(true);
  }, (e) => done(String(e)));
`;

test('the side pill exists only while side_morvek is on and always_on_top is off', async () => {
  const app = await launch();
  try {
    await introDone(app);
    assert.equal(await app.executeAsync(STORE_FORECAST), true);
    // A shown X window with the side window's title.
    const sideShown = () => {
      try { return xdotool('search', '--onlyvisible', '--name', 'Duza Lateral').trim() !== ''; } catch { return false; }
    };
    const set = (key, enabled) => app.invoke('set_setting', { key, enabled });
    await set('always_on_top', true);
    await set('side_morvek', true);
    assert.equal(await sideShown(), false, 'always on top keeps it away');
    await set('always_on_top', false);
    await waitFor(sideShown, { what: 'the side pill' });
    await app.switchTo('side.html');
    await waitFor(() => app.execute(`return document.getElementById('pill-temp').textContent === '18°';`), { what: 'the side page drawn' });
    await app.switchTo('index.html');
    await set('side_morvek', false);
    await waitFor(async () => !(await sideShown()), { what: 'the side pill gone' });
  } finally {
    await app.close();
  }
});
