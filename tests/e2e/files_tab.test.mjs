// The Files tab in the real program: files dragged in from another window
// (offered as file managers do, the file list beside text) land in the tab
// on the drop alone, never from a drag that passes over or is cancelled, nor
// from the program's own drags; a card dragged out reaches another window as
// file URIs; and rename and duplicate change real files but refuse what they
// must.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch, tempDir, waitFor } from './webdriver.mjs';
import { built } from './helpers/build_dir.mjs';
import { STILL } from './helpers/still.mjs';

const PYTHON = '/usr/bin/python3';
const CLIP_OWNER = process.env.DZ_CLIP_OWNER || built('dz_clip_owner');
const HELPER = new URL('./helpers/drag_window.py', import.meta.url).pathname;
const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' });
const screenWidth = () => Number(/dimensions:\s+(\d+)x/.exec(execFileSync('xdpyinfo', { encoding: 'utf8' }))[1]);
function windowAt(x, y) {
  const out = xdotool('mousemove', x, y, 'getmouselocation', '--shell');
  return Number(/WINDOW=(\d+)/.exec(out)[1]);
}

// The helper window, with the lines it has said so far.
function helperWindow(args) {
  const child = spawn(PYTHON, [HELPER, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  let rest = '';
  child.stdout.on('data', (d) => {
    rest += d;
    const parts = rest.split('\n');
    rest = parts.pop();
    lines.push(...parts);
  });
  return {
    lines,
    said: (prefix) => lines.find((l) => l.startsWith(prefix)),
    close: () => { child.stdin.end(); child.kill(); },
  };
}

async function panelOpen(app) {
  await app.switchTo('index.html');
  await waitFor(() => app.execute(`return !!window.MV && window.MV.store.state.dataReady &&
    !document.body.classList.contains('booting') && !document.getElementById('pill-view').classList.contains('intro');`),
  { timeout: 60000, what: 'the introduction to end' });
  await app.execute(`window.MV.ui.expand(false); window.MV.layout.switchTab('files');`);
  const mid = Math.round(screenWidth() / 2);
  await waitFor(() => windowAt(mid, 200) === windowAt(mid, 18), { timeout: 20000, what: 'the panel to take input' });
  return mid;
}

const listed = (app) => app.execute(`return window.MV.store.data.files.map((f) => f.path);`);
const accepted = (app) => app.execute(`return window.MV.files.st.externalFileDragTargetActive;`);

// Keeps every morvek_files_drag the page hears, as the native side sent it.
async function recordDrags(app) {
  await app.execute(`window.__drags = [];
    if (!window.__dragsHeard) { window.__dragsHeard = true; window.MV.listen('morvek_files_drag', (p) => window.__drags.push(p)); }`);
}
const heard = (app) => app.execute(`return window.__drags;`);

// Notes where the next press lands: on an element matching `card`, or on
// what else, so that a press that missed says so at once.
async function watchPress(app, card) {
  await app.execute(`const card = arguments[0];
    window.__pressedOn = null;
    document.addEventListener('pointerdown', (e) => {
      const t = e.target;
      window.__pressedOn = t.closest(card) ? 'the card'
        : t.tagName.toLowerCase() + (t.id ? '#' + t.id : '') + (t.className ? '.' + String(t.className).trim().split(/\\s+/).join('.') : '');
    }, { capture: true, once: true });`, [card]);
}
const pressedOn = (app) => waitFor(() => app.execute(`return window.__pressedOn;`), { what: 'the press' });

test('files dragged in land in the tab; a card dragged out reaches another window; rename and duplicate on real files', async () => {
  const dir = tempDir('dz-files-');
  const home = join(dir, 'home');
  mkdirSync(join(home, 'Fotos'), { recursive: true });
  const report = join(home, 'relatório final.pdf');
  const lines = join(home, 'duas\nlinhas.txt');
  writeFileSync(report, 'pdf');
  writeFileSync(lines, 'texto');
  writeFileSync(join(home, 'outro.txt'), 'outro');
  writeFileSync(join(home, 'Fotos', 'a.png'), 'png');
  execFileSync('mkfifo', [join(home, 'Fotos', 'pipe')]);

  const app = await launch();
  const windows = [];
  try {
    const mid = await panelOpen(app);
    await recordDrags(app);

    // In: a drag from another program's window, dropped on the panel.
    const source = helperWindow(['--geometry', '80,600,220,120', '--source', report, lines, join(home, 'Fotos')]);
    windows.push(source);
    await waitFor(() => source.said('mapped'), { what: 'the source window' });
    xdotool('mousemove', 190, 660);
    xdotool('mousedown', 1);
    let step = 0;
    await waitFor(() => {
      step += 1;
      xdotool('mousemove', 200 + (step % 2) * 20, 650);
      return source.said('began');
    }, { what: 'the drag to start in the source window' });
    // Over the top of the morvek, where the pill was: GTK's drag sources
    // find windows by the input area they saw when their drag began.
    await waitFor(async () => {
      step += 1;
      xdotool('mousemove', mid + (step % 2) * 6, 18);
      return app.execute(`return window.MV.files.st.externalFileDragTargetActive;`);
    }, { what: 'the morvek to accept the drag' });
    xdotool('mouseup', 1);
    await waitFor(async () => (await listed(app)).length === 3, { what: 'the dropped files in the tab' });
    assert.deepEqual((await listed(app)).sort(), [report, lines, join(home, 'Fotos')].sort());
    // Enter and drop carry the file list, not the text beside it; one drop.
    const phases = await heard(app);
    assert.deepEqual(phases[0], { paths: [report, lines, join(home, 'Fotos')], phase: 'enter', position: phases[0].position });
    assert.deepEqual(phases.filter((e) => e.phase === 'drop').map((e) => e.paths), [[report, lines, join(home, 'Fotos')]]);
    // The cards are drawn after the list changes: wait for the drawing.
    const shown = () => app.execute(`return [...document.querySelectorAll('#files-container .file-name')].map((n) => n.textContent);`);
    const wanted = ['Fotos', 'duas\nlinhas.txt', 'relatório final.pdf'].sort();
    const names = await waitFor(async () => {
      const now = (await shown()).sort();
      return now.length === wanted.length && now;
    }, { what: 'the three cards drawn' });
    assert.deepEqual(names, wanted);
    // The page saves after a debounce: wait for the file to hold the drop.
    const saved = await waitFor(() => {
      try {
        const doc = JSON.parse(readFileSync(join(app.dataDir, 'DEVODUZOR', 'data.json'), 'utf8'));
        return Array.isArray(doc.files) && doc.files.length === 3 ? doc : null;
      } catch {
        return null;
      }
    }, { what: 'data.json with the dropped files' });
    assert.equal(saved.files.length, 3);

    // Out: a card pressed and pulled 6 px or more becomes a drag of its file.
    const target = helperWindow(['--geometry', `${mid + 500},600,260,160`, '--target']);
    windows.push(target);
    await waitFor(() => target.said('mapped'), { what: 'the target window' });
    // Measured once nothing moves it (helpers/still.mjs).
    const at = await waitFor(() => app.execute(`const c = [...document.querySelectorAll('.file-row')].find((e) => e.textContent.includes('relatório'));
      if (!c || !${STILL}(c)) return null;
      const r = c.getBoundingClientRect();
      return { x: Math.round(window.screenX + r.left + r.width / 2), y: Math.round(window.screenY + r.top + 40) };`),
    { what: 'the card at rest' });
    await watchPress(app, '.file-row');
    xdotool('mousemove', at.x, at.y);
    xdotool('mousedown', 1);
    assert.equal(await pressedOn(app), 'the card', 'the press on the card');
    await waitFor(() => {
      step += 1;
      xdotool('mousemove', at.x + 8 + (step % 2) * 6, at.y + 8);
      return app.execute(`return document.body.classList.contains('dragging');`);
    }, { what: 'the drag out to start' });
    await waitFor(() => {
      xdotool('mousemove', mid + 620, 670);
      xdotool('mousemove', mid + 630, 680);
      return target.said('over');
    }, { what: 'the drag over the other window' });
    xdotool('mouseup', 1);
    await waitFor(() => target.said('dropped'), { what: 'the drop in the other window' });
    assert.equal(target.said('dropped'), 'dropped ' + pathToFileURL(report).href);
    await waitFor(() => app.execute(`return !document.body.classList.contains('dragging');`), { what: 'the drag to end' });

    // Rename and duplicate, through the real commands.
    const call = (cmd, args) => app.invoke(cmd, args);
    assert.deepEqual(await call('rename_path', { path: join(home, 'outro.txt'), name: 'relatório final.pdf' }),
      { err: 'já existe um item com esse nome' });
    assert.equal(readFileSync(report, 'utf8'), 'pdf');
    assert.deepEqual(await call('rename_path', { path: lines, name: ' três\nlinhas.txt ' }), { ok: join(home, 'três\nlinhas.txt') });
    assert.equal(readFileSync(join(home, 'três\nlinhas.txt'), 'utf8'), 'texto');
    assert.deepEqual(await call('duplicate_path', { path: report }), { ok: join(home, 'relatório final - Cópia.pdf') });
    assert.equal(readFileSync(join(home, 'relatório final - Cópia.pdf'), 'utf8'), 'pdf');
    assert.deepEqual(await call('duplicate_path', { path: join(home, 'Fotos') }), { err: 'só arquivos e pastas podem ser duplicados' });
    assert.ok(!existsSync(join(home, 'Fotos - Cópia')), 'no partial copy of a folder holding a pipe');
    assert.deepEqual(await call('read_file_image_preview', { path: join(home, 'Fotos', 'pipe') }), { ok: null });
    assert.deepEqual(readdirSync(home).sort(), ['Fotos', 'relatório final - Cópia.pdf', 'relatório final.pdf', 'outro.txt', 'três\nlinhas.txt'].sort());
  } finally {
    for (const w of windows) w.close();
    await app.close();
  }
});

// Only a drop adds files: a drag that passes over the morvek to end in
// another window, and one cancelled with Escape over it, add nothing, from a
// source offering the file list beside text and from one offering it alone.
// A Clipboard card dragged out over the morvek is the program's own drag: the
// page hears nothing of it.
test('drags that pass over, are cancelled or start in the program add nothing', async () => {
  const dir = tempDir('dz-files-');
  const a = join(dir, 'a.txt');
  const b = join(dir, 'b c.txt');
  writeFileSync(a, 'a');
  writeFileSync(b, 'b');
  const app = await launch();
  const windows = [];
  let owner = null;
  try {
    const mid = await panelOpen(app);
    await recordDrags(app);
    let step = 0;
    for (const offer of [[], ['--uri-list-only']]) {
      for (const ending of ['elsewhere', 'Escape']) {
        const what = `${ending}, ${offer.length ? 'the file list alone' : 'the file list with text'}`;
        await recordDrags(app);
        const source = helperWindow(['--geometry', '80,600,220,120', ...offer, '--source', a, b]);
        windows.push(source);
        const target = ending === 'elsewhere' ? helperWindow(['--geometry', `${mid + 500},600,260,160`, '--target']) : null;
        if (target) windows.push(target);
        await waitFor(() => source.said('mapped') && (!target || target.said('mapped')), { what: `the helper windows (${what})` });
        xdotool('mousemove', 190, 660);
        xdotool('mousedown', 1);
        await waitFor(() => {
          step += 1;
          xdotool('mousemove', 200 + (step % 2) * 20, 650);
          return source.said('began');
        }, { what: `the drag to start (${what})` });
        await waitFor(async () => {
          step += 1;
          xdotool('mousemove', mid + (step % 2) * 6, 18);
          return accepted(app);
        }, { what: `the morvek to accept the drag (${what})` });
        if (target) {
          await waitFor(() => {
            step += 1;
            xdotool('mousemove', mid + 620 + (step % 2) * 10, 680);
            return target.said('over');
          }, { what: `the drag over the other window (${what})` });
          xdotool('mouseup', 1);
          await waitFor(() => target.said('dropped'), { what: `the drop in the other window (${what})` });
          assert.equal(target.said('dropped'), `dropped ${pathToFileURL(a).href} ${pathToFileURL(b).href}`);
        } else {
          xdotool('key', 'Escape');
          await waitFor(() => source.said('ended'), { what: `the drag to be cancelled (${what})` });
          xdotool('mouseup', 1);
        }
        await waitFor(() => source.said('ended'), { what: `the drag to end (${what})` });
        await waitFor(async () => !(await accepted(app)), { what: `the morvek to let the drag go (${what})` });
        assert.deepEqual(await listed(app), [], what);
        const phases = await heard(app);
        assert.deepEqual(phases.filter((e) => e.phase === 'drop'), [], what);
        assert.deepEqual(phases[0] && phases[0].paths, [a, b], what);
        assert.equal(phases[phases.length - 1].phase, 'leave', what);
        for (const w of windows.splice(0)) w.close();
      }
    }

    // A card of the Clipboard tab, pulled out and let go over the morvek.
    const words = `cartão arrastado ${process.pid}`;
    const clip = join(dir, 'clip.txt');
    writeFileSync(clip, words);
    owner = spawn(CLIP_OWNER, [`UTF8_STRING=${clip}`], { stdio: ['pipe', 'ignore', 'inherit'] });
    // The panel opened as a click on the pill opens it, taking the focus; on
    // a busy machine the focus the closed helper windows gave up can still
    // arrive after that and fold it, so each look opens it again if need be.
    const reopen = `if (window.MV.ui.isCollapsed()) window.MV.ui.expand();
      if (document.getElementById('morvek').getAttribute('data-tab') !== 'clipboard') window.MV.layout.switchTab('clipboard');`;
    const cardAt = `const c = [...document.querySelectorAll('#cv-scroll .cc')].find((e) => e.textContent.includes(arguments[0]));
      if (!c || !${STILL}(c)) return null; const r = c.getBoundingClientRect();
      return { x: Math.round(window.screenX + r.left + r.width / 2), y: Math.round(window.screenY + r.top + r.height / 2) };`;
    // The card once the panel has opened, the tab slid in and the card's
    // entry ended (helpers/still.mjs), with the morvek's window taking input
    // there.
    const at = await waitFor(async () => {
      const now = await app.execute(reopen + cardAt, [words]);
      return now && windowAt(now.x, now.y) === windowAt(mid, 18) ? now : null;
    }, { what: 'the copied text as a card, at rest in the open panel' });
    await recordDrags(app);
    // WebKit raises DOM drag events once it has the drag's data, which is
    // when the native side had its say about the drag.
    await app.execute(`window.__domDrags = 0;
      document.addEventListener('dragover', () => { window.__domDrags += 1; }, true);`);
    await watchPress(app, '#cv-scroll .cc');
    xdotool('mousemove', at.x, at.y);
    xdotool('mousedown', 1);
    assert.equal(await pressedOn(app), 'the card', 'the press on the card');
    await waitFor(() => {
      step += 1;
      xdotool('mousemove', at.x + 8 + (step % 2) * 6, at.y + 4);
      return app.execute(`return document.body.classList.contains('dragging');`);
    }, { what: 'the card drag to start' });
    await waitFor(() => {
      step += 1;
      xdotool('mousemove', at.x - 30 + (step % 2) * 6, at.y - 10);
      return app.execute(`return window.__domDrags > 0;`);
    }, { what: 'the card drag over the morvek' });
    xdotool('mouseup', 1);
    await waitFor(() => app.execute(`return !document.body.classList.contains('dragging');`), { what: 'the card drag to end' });
    assert.deepEqual(await listed(app), []);
    assert.equal(await app.execute(`return document.getElementById('morvek').getAttribute('data-tab');`), 'clipboard');
    assert.deepEqual(await heard(app), []);
  } finally {
    for (const w of windows) w.close();
    if (owner) owner.stdin.end();
    await app.close();
  }
});
