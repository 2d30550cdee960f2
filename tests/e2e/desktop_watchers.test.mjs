// The morvek window on a real X server: clicks through its empty parts,
// stealth over a full-screen window with the reveal at the top, popup menus
// seen by the tray-menu watcher, and the window-stack walk of morvek_visible.
// Test windows are small GTK clients of our own; the pointer and keys are
// real X input through xdotool.

import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { launch, waitFor } from './webdriver.mjs';
import { testWindow, xdotool } from './helpers/x_clients.mjs';

let app;
let main; // main's top-left corner and size on the screen
const windows = [];

before(async () => {
  app = await launch();
  await app.switchTo('index.html');
  await waitFor(async () => (await app.invoke('plugin:window|is_visible', {})).ok === true, {
    what: 'main shown after the introduction',
    timeout: 30000,
  });
  // The introduction drops the pill into place, and the page reports its
  // rectangles at each step: the tests that set their own wait for it to end
  // and the page to rest, or the page's next report replaces theirs.
  await waitFor(() => app.execute(`const body = document.body.classList;
    return !!window.MV && !body.contains('booting') && !body.contains('dropping') &&
      !document.getElementById('pill-view').classList.contains('intro') && window.MV.ui.st.hotUpdateFrame === 0 &&
      document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getTiming().iterations === Infinity);`),
  { what: 'the introduction over and the page at rest', timeout: 60000 });
  const pos = (await app.invoke('plugin:window|outer_position', {})).ok;
  const size = (await app.invoke('plugin:window|outer_size', {})).ok;
  main = { x: pos.x, y: pos.y, w: size.width, h: size.height };
});

after(async () => {
  for (const w of windows) w.close();
  await app?.close();
});

test('a click on an empty part of main reaches the window below; one on a hot rectangle does not', async () => {
  const below = testWindow(['--title', 'dz-below', '--geometry', `${main.x + 100},${main.y + 200},600,400`]);
  windows.push(below);
  await below.waitLine(/^mapped /);
  const hot = { x: main.x + 200, y: main.y + 400 };
  const empty = { x: main.x + 500, y: main.y + 400 };
  // The page may report its own rectangles at any time; try again when it
  // replaced ours between the set and the click. Where nothing composites,
  // main is shown, and so takes clicks, only where its page draws: the hot
  // rectangle is reported as drawn too.
  let first;
  for (let attempt = 0; attempt < 3; attempt++) {
    const from = below.lines.length;
    const set = await app.invoke('set_hot', { rects: [[0, 300, 300, 200]] });
    assert.deepEqual(set, { ok: null });
    assert.deepEqual(await app.invoke('set_drawn', { rects: [[0, 300, 300, 200]] }), { ok: null });
    xdotool('mousemove', hot.x, hot.y, 'click', '1');
    xdotool('mousemove', empty.x, empty.y, 'click', '1');
    first = await below.waitLine(/^click /, from, 'a click in the window below');
    if (first === `click ${empty.x} ${empty.y} 1`) break;
  }
  assert.equal(first, `click ${empty.x} ${empty.y} 1`);
  below.close();
});

test('set_hot refuses what no page means and keeps the program running', async () => {
  const many = Array.from({ length: 65 }, (_, i) => [i, 0, 1, 1]);
  for (const rects of [many, [[0, 0, 1e300, 10]], [[0, 0, 10]], 'x']) {
    const r = await app.invoke('set_hot', { rects });
    assert.equal(typeof r.err, 'string', JSON.stringify(r).slice(0, 100));
    assert.ok(r.err.includes('rects') && !r.err.includes('\n'), r.err);
  }
  assert.deepEqual(await app.invoke('set_hot', { rects: [] }), { ok: null });
});

test('a full-screen window in front hides the morvek, and resting at the top centre reveals it', async () => {
  xdotool('mousemove', 50, 900);
  const full = testWindow(['--title', 'dz-fullscreen', '--fullscreen']);
  windows.push(full);
  await full.waitLine(/^mapped /);
  xdotool('windowactivate', '--sync', full.xid);
  await waitFor(async () => (await app.invoke('get_stealth', {})).ok === true, { what: 'stealth on' });
  const fg = (await app.invoke('get_foreground_state', {})).ok;
  assert.deepEqual(fg, { overApp: true, browser: false, maximized: true });
  xdotool('mousemove', main.x + Math.floor(main.w / 2), main.y + 1);
  await waitFor(async () => (await app.invoke('get_stealth', {})).ok === false, { what: 'revealed' });
  full.close();
});

test('opening a popup menu in another program emits menu_open true, closing it false', async () => {
  // The tray-menu watcher runs while the eyes are shown.
  assert.ok((await app.invoke('set_text_setting', { key: 'center_display', value: 'eyes' })).ok);
  await app.execute(`window.__menuOpen = [];
    window.__SHELL__.event.listen('menu_open', (e) => window.__menuOpen.push(e.payload));`);
  const win = testWindow(['--title', 'dz-menu', '--menu', '--geometry', '200,600,400,300']);
  windows.push(win);
  await win.waitLine(/^mapped /);
  xdotool('windowactivate', '--sync', win.xid);
  const from = win.lines.length;
  xdotool('mousemove', 300, 700, 'click', '3');
  await win.waitLine(/^menu shown$/, from);
  await waitFor(async () => (await app.execute('return window.__menuOpen.includes(true)')), { what: 'menu_open true' });
  xdotool('key', 'Escape');
  await win.waitLine(/^menu hidden$/, from);
  await waitFor(async () => (await app.execute('return window.__menuOpen.at(-1) === false')), {
    what: 'menu_open false',
  });
  win.close();
});

test('morvek_visible is false under a maximised window covering the pill, true once it is minimised', async () => {
  assert.ok((await app.invoke('set_setting', { key: 'always_on_top', enabled: false })).ok);
  const pill = [[main.w / 2 - 120, 0, 240, 38]];
  assert.deepEqual(await app.invoke('set_hot', { rects: pill }), { ok: null });
  assert.deepEqual(await app.invoke('morvek_visible', {}), { ok: true });
  const cover = testWindow(['--title', 'dz-cover', '--maximize']);
  windows.push(cover);
  await cover.waitLine(/^mapped /);
  xdotool('windowactivate', '--sync', cover.xid);
  await waitFor(async () => {
    await app.invoke('set_hot', { rects: pill });
    return (await app.invoke('morvek_visible', {})).ok === false;
  }, { what: 'covered' });
  xdotool('windowminimize', '--sync', cover.xid);
  await waitFor(async () => (await app.invoke('morvek_visible', {})).ok === true, { what: 'visible again' });
  cover.close();
});
