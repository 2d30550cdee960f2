// The always-on-top morvek window and the launcher on a plain X server and
// under a compositor, seen in screenshots of the whole screen: outside what
// their pages draw they show what lies below them (the desktop, the settings
// window opened under the morvek), and content that shrinks or closes (the
// panel, a note under the widget cards, a long result list) leaves nothing
// behind. The pill's rounded corners show the desktop, and the toast shows
// whole.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, processesOn, tempDir, waitFor } from './webdriver.mjs';

// The desktop's colour for these tests (given back as black after each).
const DESKTOP = [0x3a, 0x6e, 0xa5];
const run = (cmd, ...args) => execFileSync(cmd, args.map(String), { encoding: 'utf8' });

// A window's place on screen and whether it carries a bounding shape.
function windowInfo(xid) {
  // Without an id xwininfo would wait for a click on a window.
  assert.match(String(xid), /^\d+$/);
  const out = run('xwininfo', '-shape', '-id', xid);
  const num = (re) => Number(re.exec(out)[1]);
  return {
    x: num(/Absolute upper-left X:\s+(-?\d+)/),
    y: num(/Absolute upper-left Y:\s+(-?\d+)/),
    width: num(/Width:\s+(\d+)/),
    height: num(/Height:\s+(\d+)/),
    shaped: !/No window shape defined/.test(out),
  };
}

function visibleWindows(namePattern) {
  try {
    return run('xdotool', 'search', '--onlyvisible', '--name', namePattern).split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

// The morvek: the program's 960-pixel-wide window titled DevoduZor (the
// splash has the same title and another size).
async function morvekWindow() {
  return waitFor(() => {
    for (const xid of visibleWindows('^DevoduZor$')) {
      const info = windowInfo(xid);
      if (info.width === 960) return { xid, ...info };
    }
    return null;
  }, { what: 'the morvek window on screen' });
}

// The screen's pixels inside `area`, as RGB triples.
function grab({ x, y, width, height }) {
  return execFileSync('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '-depth', '8', 'rgb:-'],
    { maxBuffer: 64 << 20, env: { ...process.env, MAGICK_THREAD_LIMIT: '1' } });
}

// The pixels of `area` that lie outside `hole`, in order.
function outside(buf, area, hole) {
  const out = [];
  for (let j = 0; j < area.height; j++) {
    const sy = area.y + j;
    for (let i = 0; i < area.width; i++) {
      const sx = area.x + i;
      if (sx >= hole.x && sx < hole.x + hole.width && sy >= hole.y && sy < hole.y + hole.height) continue;
      const k = (j * area.width + i) * 3;
      out.push((buf[k] << 16) | (buf[k + 1] << 8) | buf[k + 2]);
    }
  }
  return out;
}

// Whether two pixels are within `tol` of each other in every channel (a
// compositor's blending can move a shadow's pixels by a step or two
// between frames).
function near(p, q, tol) {
  return Math.abs((p >> 16) - (q >> 16)) <= tol && Math.abs(((p >> 8) & 255) - ((q >> 8) & 255)) <= tol
    && Math.abs((p & 255) - (q & 255)) <= tol;
}
const share = (pixels, rgb, tol = 0) => {
  const want = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
  return pixels.filter((p) => p === want || (tol && near(p, want, tol))).length / pixels.length;
};
// The pixels that differ by more than `tol` in some channel.
const differing = (a, b, tol = 0) => a.reduce((n, p, i) => n + (p === b[i] || (tol && near(p, b[i], tol)) ? 0 : 1), 0);

async function introDone(app) {
  await app.switchTo('index.html');
  await waitFor(() => app.execute(`return !!window.MV && window.MV.store.state.dataReady &&
    !document.body.classList.contains('booting') && !document.getElementById('pill-view').classList.contains('intro');`),
  { timeout: 60000, what: 'the introduction to end' });
}

const isCollapsed = (app) => app.execute(`return document.getElementById('morvek').classList.contains('collapsed');`);

async function collapse(app) {
  run('xdotool', 'mousemove', 40, 1000);
  await app.execute(`window.__collapseMorvek();`);
  await waitFor(() => isCollapsed(app), { timeout: 20000, what: 'the pill collapsed' });
}

// The collapsed pill on screen, with a pixel of slack around it.
async function pillOnScreen(app, win) {
  const r = await app.execute(`const r = document.getElementById('morvek').getBoundingClientRect();
    return [r.left, r.top, r.width, r.height];`);
  return {
    x: win.x + Math.floor(r[0]) - 1,
    y: win.y + Math.floor(r[1]) - 1,
    width: Math.ceil(r[2]) + 2,
    height: Math.ceil(r[3]) + 2,
  };
}

// Waits until the screen outside the pill holds still, and returns it.
async function settledOutside(area, pill, tol = 0) {
  let last = null;
  return waitFor(() => {
    const now = outside(grab(area), area, pill);
    const same = last && differing(now, last, tol) === 0;
    last = now;
    return same ? now : null;
  }, { timeout: 30000, interval: 250, what: 'the screen around the pill to settle' });
}

// Opens the panel by hovering the pill, then collapses it again; the screen
// outside the pill must come back as it was (within `tol` a channel).
async function openAndCollapse(app, win, pill, before, tol = 0) {
  const area = { x: win.x, y: win.y, width: win.width, height: win.height };
  run('xdotool', 'mousemove', pill.x + Math.round(pill.width / 2), pill.y + Math.round(pill.height / 2));
  await waitFor(() => app.execute(`const m = document.getElementById('morvek'); const r = m.getBoundingClientRect();
    return !m.classList.contains('collapsed') && r.width === 880 && r.height === 310;`),
  { what: 'the panel open at its full size' });
  // The open panel is drawn around the pill.
  await waitFor(() => differing(outside(grab(area), area, pill), before) > 20000, { what: 'the open panel on screen' });
  await collapse(app);
  let left = -1;
  try {
    await waitFor(() => {
      left = differing(outside(grab(area), area, pill), before, tol);
      return left === 0;
    }, { timeout: 30000, interval: 250, what: 'the screen around the pill as it was' });
  } catch {
    assert.fail(`${left} pixels around the collapsed pill differ from before the panel opened`);
  }
}

// Opens the settings window, which lands under the always-on-top morvek,
// and returns the part of it the morvek's area covers, outside the pill.
async function settingsUnderMorvek(app, win, pill) {
  const opened = await app.invoke('open_settings_window', {});
  assert.ok(!opened.err, JSON.stringify(opened));
  const settings = await waitFor(() => {
    const xid = visibleWindows('^Configura.* do DevoduZor$')[0];
    return xid ? windowInfo(xid) : null;
  }, { what: 'the settings window on screen' });
  const top = Math.max(settings.y, pill.y + pill.height);
  const bottom = Math.min(settings.y + settings.height, win.y + win.height);
  const left = Math.max(settings.x, win.x);
  const right = Math.min(settings.x + settings.width, win.x + win.width);
  assert.ok(bottom - top > 100 && right - left > 300, `the settings window opened under the morvek: ${JSON.stringify(settings)}`);
  return { x: left, y: top, width: right - left, height: bottom - top };
}

// The settings page draws in greys; the morvek's transparent pixels would
// reach a plain screen as pure black.
async function settingsVisible(area) {
  let black = 1;
  try {
    await waitFor(() => {
      black = share(outside(grab(area), area, { x: 0, y: 0, width: 0, height: 0 }), [0, 0, 0]);
      return black < 0.1;
    }, { timeout: 30000, interval: 250, what: 'the settings window drawn under the morvek' });
  } catch {
    assert.fail(`${Math.round(black * 100)}% of the settings window under the morvek shows as black`);
  }
}

function startCompositor() {
  const proc = spawn('xcompmgr', [], { stdio: 'ignore' });
  return { stop: () => { proc.kill('SIGTERM'); return new Promise((r) => (proc.exitCode !== null ? r() : proc.once('exit', r))); } };
}

// xcompmgr owns the compositing selection through a small window of its
// own, made just before it takes the selection.
async function compositorRunning() {
  const c = startCompositor();
  await waitFor(() => {
    try {
      return run('xdotool', 'search', '--name', '^xcompmgr$').trim() !== '';
    } catch {
      return false;
    }
  }, { what: 'the compositor running' });
  return c;
}

// Once a compositor runs, the program asks WebKit to draw its views
// accelerated, and WebKit switches over in its own time: it sets up OpenGL
// ES in the web process, then the page's frames come through the new
// renderer. Until then a panel that shrinks leaves its old pixels. Answers
// once the web process has its OpenGL ES and the page has drawn two frames
// since.
async function drawingAccelerated(app) {
  const webProcesses = () => processesOn(app.dataDir).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
    } catch {
      return false;
    }
  });
  await waitFor(() => {
    const found = webProcesses();
    return found.length > 0 && found.every((pid) => {
      try {
        return /\/libGLESv2\.so/.test(readFileSync(`/proc/${pid}/maps`, 'utf8'));
      } catch {
        return false;
      }
    });
  }, { what: 'the web process drawing with OpenGL ES' });
  await app.executeAsync(`const done = arguments[0];
    requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
}

test('without a compositor the morvek shows only its pill: the desktop and the settings window below it stay visible', async () => {
  run('xsetroot', '-solid', '#3a6ea5');
  const app = await launch();
  try {
    await introDone(app);
    await collapse(app);
    const win = await morvekWindow();
    const pill = await pillOnScreen(app, win);
    const area = { x: win.x, y: win.y, width: win.width, height: win.height };
    const before = await settledOutside(area, pill);
    const desktop = share(before, DESKTOP);
    assert.ok(desktop > 0.99, `only ${Math.round(desktop * 100)}% of the morvek's area around the pill shows the desktop`);

    await openAndCollapse(app, win, pill, before);
    await settingsVisible(await settingsUnderMorvek(app, win, pill));
  } finally {
    await app.close();
    run('xsetroot', '-solid', 'black');
  }
});

test('the morvek follows a compositor that starts and stops: the whole window blended while it runs, the pill alone after', async () => {
  run('xsetroot', '-solid', '#3a6ea5');
  const app = await launch();
  let compositor = null;
  try {
    await introDone(app);
    await collapse(app);
    let win = await morvekWindow();
    assert.equal(win.shaped, true, 'no compositor runs yet: the window is cut to the pill');

    compositor = startCompositor();
    await waitFor(() => !windowInfo(win.xid).shaped, { what: 'the whole window back once the compositor runs' });
    win = { xid: win.xid, ...windowInfo(win.xid) };
    const pill = await pillOnScreen(app, win);
    const under = await settingsUnderMorvek(app, win, pill);
    await settingsVisible(under);

    await compositor.stop();
    compositor = null;
    await waitFor(() => windowInfo(win.xid).shaped, { what: 'the window cut to the pill again once the compositor stops' });
    // The settings window still shows under the morvek (inside the frame
    // GTK drew for the compositor's shadow), and the desktop around the pill.
    const inset = 60;
    await settingsVisible({ x: under.x + inset, y: under.y, width: under.width - 2 * inset, height: under.height });
    const top = { x: win.x, y: win.y, width: win.width, height: under.y - win.y };
    await waitFor(() => share(outside(grab(top), top, pill), DESKTOP) > 0.99,
      { timeout: 30000, interval: 250, what: 'the desktop around the pill once the compositor stops' });
  } finally {
    if (compositor) await compositor.stop();
    await app.close();
    run('xsetroot', '-solid', 'black');
  }
});

// ---- the widget cards and a closed note ----

const boxOf = (app, selector) => app.execute(`const e = document.querySelector(${JSON.stringify(selector)});
  if (!e || !e.getClientRects().length) return null;
  const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];`);
const onScreen = (win, r) => ({ x: win.x + Math.floor(r[0]), y: win.y + Math.floor(r[1]), width: Math.ceil(r[2]), height: Math.ceil(r[3]) });

// The pixels of `area` outside every box of `holes`.
function outsideAll(buf, area, holes) {
  const out = [];
  for (let j = 0; j < area.height; j++) {
    const sy = area.y + j;
    for (let i = 0; i < area.width; i++) {
      const sx = area.x + i;
      if (holes.some((h) => sx >= h.x && sx < h.x + h.width && sy >= h.y && sy < h.y + h.height)) continue;
      const k = (j * area.width + i) * 3;
      out.push((buf[k] << 16) | (buf[k + 1] << 8) | buf[k + 2]);
    }
  }
  return out;
}

async function expandPanel(app, win, pill) {
  run('xdotool', 'mousemove', pill.x + Math.round(pill.width / 2), pill.y + Math.round(pill.height / 2));
  await waitFor(() => app.execute(`const m = document.getElementById('morvek'); const r = m.getBoundingClientRect();
    return !m.classList.contains('collapsed') && r.width === 880 && r.height === 310;`),
  { what: 'the panel open at its full size' });
  // The pointer rests on the panel, so it stays open.
  run('xdotool', 'mousemove', win.x + 480, win.y + 150);
}

test('without a compositor a note closed under the widget cards leaves nothing behind', async () => {
  run('xsetroot', '-solid', '#3a6ea5');
  const app = await launch();
  try {
    await introDone(app);
    await collapse(app);
    const win = await morvekWindow();
    const pill = await pillOnScreen(app, win);
    await expandPanel(app, win, pill);
    // Both widget cards under the panel, then a new note over them.
    await app.execute(`for (const w of ['pomodoro', 'stopwatch']) document.querySelector('.tray-btn[data-w="' + w + '"]').click();`);
    await waitFor(() => app.execute(`return document.querySelectorAll('#wdg-row .wcard.show').length === 2;`), { what: 'the two widget cards' });
    await app.execute(`document.getElementById('notes-add').click();`);
    const note = await waitFor(() => app.execute(`const b = document.getElementById('below');
      if (b.getAttribute('data-view') !== 'edit') return null;
      const r = document.getElementById('note-panel').getBoundingClientRect();
      return r.height === 340 ? [r.left, r.top, r.width, r.height] : null;`), { what: 'the note open under the panel' });
    const noteArea = onScreen(win, note);
    await waitFor(() => share(outside(grab(noteArea), noteArea, { x: 0, y: 0, width: 0, height: 0 }), DESKTOP) < 0.2,
      { timeout: 30000, interval: 250, what: 'the note on screen' });

    await app.execute(`document.getElementById('npe-back').click();`);
    await waitFor(() => app.execute(`return !document.getElementById('below').hasAttribute('data-view');`), { what: 'the note closed' });
    // Where the note was, only the boxes drawn now may differ from the
    // desktop: the widget cards, the notes strip and the panel. They are read
    // again each time, as the cards may still be moving into place.
    const drawnHoles = async () => (await app.execute(`const out = [];
      for (const e of document.querySelectorAll('#morvek, #dock, #wdg-row > .wcard, .notes-handle > span, .notes-box')) {
        if (!e.getClientRects().length || getComputedStyle(e).opacity === '0') continue;
        const r = e.getBoundingClientRect(); out.push([r.left, r.top, r.width, r.height]);
      }
      return out;`)).map((r) => onScreen(win, r)).map((h) => ({ x: h.x - 1, y: h.y - 1, width: h.width + 2, height: h.height + 2 }));
    let desktop = 0;
    try {
      await waitFor(async () => {
        const holes = await drawnHoles();
        desktop = share(outsideAll(grab(noteArea), noteArea, holes), DESKTOP);
        return desktop > 0.99;
      }, { timeout: 30000, interval: 250, what: 'the desktop where the note was' });
    } catch {
      assert.fail(`only ${Math.round(desktop * 100)}% of where the note was, beside the cards, shows the desktop`);
    }
  } finally {
    await app.close();
    run('xsetroot', '-solid', 'black');
  }
});

// ---- the launcher's list growing and shrinking ----

const LAUNCHER = '^DevoduZor \u2014 Spotlight$';

// A home whose menu holds a dozen apps that one word finds, and one that
// another word finds alone.
function appsHome() {
  const home = tempDir('dz-home-');
  const apps = join(home, '.local', 'share', 'applications');
  mkdirSync(apps, { recursive: true });
  for (let i = 1; i <= 12; i++) {
    writeFileSync(join(apps, `dz-e2e-quokka-${i}.desktop`), `[Desktop Entry]\nType=Application\nName=Quokka Tool ${i}\nExec=true\n`);
  }
  writeFileSync(join(apps, 'dz-e2e-zorblax.desktop'), '[Desktop Entry]\nType=Application\nName=Zorblax Studio\nExec=true\n');
  return { HOME: home, XDG_DATA_HOME: join(home, '.local', 'share'), XDG_CACHE_HOME: join(home, '.cache') };
}

async function openLauncher(app) {
  await app.switchTo('index.html');
  const opened = await app.invoke('spotlight_open', {});
  assert.ok(!opened.err, JSON.stringify(opened));
  const xid = await waitFor(() => visibleWindows(LAUNCHER)[0], { what: 'the launcher on screen' });
  await app.switchTo('spotlight.html');
  await waitFor(() => app.execute('return window.SP && SP.S.apps.filter((a) => /^Quokka Tool/.test(a.name)).length === 12'),
    { what: 'the apps on the launcher page' });
  return { xid, ...windowInfo(xid) };
}

// Types the query into the field as the user would and waits for as many
// result rows as `rows` accepts and the panel to hold its height; answers
// the panel's box.
// With `typed` false the text is put in the field by the page, for a run
// where a loaded machine lets the X server repeat a typed key.
async function search(app, win, text, rows, { typed = true } = {}) {
  await app.execute(`const q = document.getElementById('q'); q.value = ''; q.focus();`);
  await waitFor(() => run('xdotool', 'getactivewindow').trim() === win.xid, { what: 'the launcher active' });
  if (typed) {
    run('xdotool', 'type', '--delay', '30', text);
  } else {
    await app.execute(`const q = document.getElementById('q'); q.value = ${JSON.stringify(text)};
      q.dispatchEvent(new Event('input', { bubbles: true }));`);
  }
  let last = null;
  return waitFor(async () => {
    const now = await app.execute(`const p = document.getElementById('panel');
      if (document.getElementById('q').value !== ${JSON.stringify(text)}) return [document.getElementById('q').value];
      return [document.querySelectorAll('#list .row').length, p.offsetLeft, p.offsetTop, p.offsetWidth, p.offsetHeight];`);
    const same = now && last && now.join() === last.join();
    last = now;
    return same && now.length === 5 && rows(now[0]) ? now.slice(1) : null;
  }, { interval: 250, what: `the rows for ${text}` }).catch((e) => assert.fail(`${e.message}; last seen ${JSON.stringify(last)}`));
}

// The desktop's colour as the screen shows it now, far from any window (a
// compositor paints the root its own way).
function desktopNow() {
  const px = grab({ x: 2, y: 1070, width: 1, height: 1 });
  return [px[0], px[1], px[2]];
}

async function expectDesktop(area, what, tol = 0) {
  const colour = desktopNow();
  let desktop = 0;
  try {
    await waitFor(() => {
      desktop = share(outside(grab(area), area, { x: 0, y: 0, width: 0, height: 0 }), colour, tol);
      return desktop > 0.99;
    }, { timeout: 30000, interval: 250, what });
  } catch {
    assert.fail(`only ${Math.round(desktop * 100)}% of ${what} shows the desktop`);
  }
}

test('without a compositor a shorter launcher list leaves nothing of the longer one', async () => {
  run('xsetroot', '-solid', '#3a6ea5');
  const app = await launch({ env: appsHome() });
  try {
    await introDone(app);
    await collapse(app);
    const win = await openLauncher(app);
    const long = await search(app, win, 'quokka', (n) => n >= 6);
    const longArea = onScreen(win, long);
    assert.ok(long[3] > 400, `the long list fills the panel: ${long}`);
    await waitFor(() => share(outside(grab(longArea), longArea, { x: 0, y: 0, width: 0, height: 0 }), DESKTOP) < 0.05,
      { timeout: 30000, interval: 250, what: 'the long list on screen' });
    // Beside the panel, the launcher's window shows the desktop.
    await expectDesktop({ x: win.x, y: win.y, width: longArea.x - win.x - 1, height: win.height }, 'the launcher left of its panel');

    const short = await search(app, win, 'zorbl', (n) => n >= 1 && n <= 2);
    assert.ok(short[3] < long[3] - 200, `the list got shorter: ${short} after ${long}`);
    const top = win.y + Math.ceil(short[1] + short[3]) + 2;
    await expectDesktop({ x: longArea.x, y: top, width: longArea.width, height: longArea.y + longArea.height - top },
      'where the long list was');
  } finally {
    await app.close();
    run('xsetroot', '-solid', 'black');
  }
});

// Under a compositor the window keeps its whole area and is blended: the
// list still shows, and its transparent part shows the desktop.
test('under a compositor the launcher keeps its whole window, blended over the desktop', async () => {
  const app = await launch({ env: appsHome() });
  const compositor = startCompositor();
  try {
    await introDone(app);
    await collapse(app);
    const main = await morvekWindow();
    await waitFor(() => !windowInfo(main.xid).shaped, { what: 'the morvek unshaped once the compositor runs' });
    const win = await openLauncher(app);
    await waitFor(() => !windowInfo(win.xid).shaped, { what: 'the launcher unshaped under the compositor' });
    const long = await search(app, win, 'quokka', (n) => n >= 6);
    const longArea = onScreen(win, long);
    await waitFor(() => share(outside(grab(longArea), longArea, { x: 0, y: 0, width: 0, height: 0 }), desktopNow()) < 0.05,
      { timeout: 30000, interval: 250, what: 'the long list on screen' });
    // Below the panel, the window's transparent part lets the desktop
    // through, darkened only by the panel's soft shadow: never solid black.
    const top = longArea.y + longArea.height + 20;
    const band = { x: longArea.x, y: top, width: longArea.width, height: win.y + win.height - 40 - top };
    const grey = (p) => ((p >> 16) + ((p >> 8) & 255) + (p & 255)) / 3;
    const desk = grey((desktopNow()[0] << 16) | (desktopNow()[1] << 8) | desktopNow()[2]);
    await waitFor(() => {
      const px = outside(grab(band), band, { x: 0, y: 0, width: 0, height: 0 });
      const mean = px.reduce((a, p) => a + grey(p), 0) / px.length;
      return share(px, [0, 0, 0]) < 0.01 && mean > 0.6 * desk;
    }, { timeout: 30000, interval: 250, what: 'the desktop through the launcher below its panel' });
    assert.equal(windowInfo(win.xid).shaped, false);
  } finally {
    await compositor.stop();
    await app.close();
  }
});

// ---- rounded corners and the toast ----

test('without a compositor the pill\'s rounded corners show the desktop, and the toast shows whole', async () => {
  run('xsetroot', '-solid', '#3a6ea5');
  const app = await launch();
  try {
    await introDone(app);
    await collapse(app);
    const win = await morvekWindow();
    const r = await boxOf(app, '#morvek');
    const left = win.x + Math.round(r[0]);
    const right = win.x + Math.round(r[0] + r[2]) - 1;
    const bottom = win.y + Math.round(r[1] + r[3]) - 1;
    // Just inside the box, in the cut of each bottom corner's 19-pixel arc.
    const corners = [[left, bottom], [left + 1, bottom - 1], [left + 3, bottom], [left, bottom - 3],
      [right, bottom], [right - 1, bottom - 1], [right - 3, bottom], [right, bottom - 3]];
    let seen = [];
    try {
      await waitFor(() => {
        seen = corners.map(([x, y]) => [...grab({ x, y, width: 1, height: 1 })]);
        return seen.every((p) => p.join() === DESKTOP.join());
      }, { timeout: 30000, interval: 250, what: 'the desktop in the pill\'s corners' });
    } catch {
      assert.fail(`the pill's corners show ${JSON.stringify(seen)}, not the desktop ${DESKTOP}`);
    }

    // The toast hangs below the pill; it is held on screen while it is read.
    await app.execute(`window.MV.ui.showToast('Nota excluída'); clearTimeout(window.MV.ui.st.toastTimer);`);
    let lastToast = null;
    const toast = await waitFor(async () => {
      const b = await app.execute(`const t = document.getElementById('toast'); const r = t.getBoundingClientRect();
        return getComputedStyle(t).opacity === '1' ? [r.left, r.top, r.width, r.height] : null;`);
      const still = b && lastToast && b.join() === lastToast.join();
      lastToast = b;
      return still ? b : null;
    }, { interval: 250, what: 'the toast shown at rest' });
    const pillBottom = win.y + r[1] + r[3];
    assert.ok(win.y + toast[1] + toast[3] > pillBottom + 4, `the toast reaches below the pill: ${toast} ${r}`);
    // Its whole body, but for the ends of its rounded sides.
    const body = onScreen(win, [toast[0] + toast[3] / 2, toast[1] + 2, toast[2] - toast[3], toast[3] - 4]);
    let desktop = 1;
    try {
      await waitFor(() => {
        desktop = share(outside(grab(body), body, { x: 0, y: 0, width: 0, height: 0 }), DESKTOP);
        return desktop === 0;
      }, { timeout: 30000, interval: 250, what: 'the whole toast on screen' });
    } catch {
      assert.fail(`${Math.round(desktop * 100)}% of the toast shows the desktop: it is cut off`);
    }
    await app.execute(`document.getElementById('toast').classList.remove('show'); window.MV.ui.scheduleHotUpdates();`);
  } finally {
    await app.close();
    run('xsetroot', '-solid', 'black');
  }
});

// ---- shrinking under a compositor ----

// The program started on a composited desktop: the panel collapsed leaves
// nothing of it in the window's transparent part.
test('under a compositor the panel collapsed leaves nothing of it around the pill', async () => {
  run('xsetroot', '-solid', '#3a6ea5');
  const compositor = await compositorRunning();
  let app = null;
  try {
    app = await launch();
    await introDone(app);
    await collapse(app);
    let win = await morvekWindow();
    assert.equal(win.shaped, false, 'under a compositor the window keeps its whole area');
    const pill = await pillOnScreen(app, win);
    const area = { x: win.x, y: win.y, width: win.width, height: win.height };
    const before = await settledOutside(area, pill, 4);
    // The pill's soft shadow lies around it; the rest shows the desktop.
    const desktop = share(before, desktopNow());
    assert.ok(desktop > 0.9, `only ${Math.round(desktop * 100)}% of the morvek's area around the pill shows the desktop`);
    await openAndCollapse(app, win, pill, before, 4);
  } finally {
    if (app) await app.close();
    await compositor.stop();
    run('xsetroot', '-solid', 'black');
  }
});

// A compositor that starts after the program: the views change how they
// are drawn, so a collapse clears what the panel drew.
test('a compositor started after the program: the panel collapsed leaves nothing of it around the pill', async () => {
  run('xsetroot', '-solid', '#3a6ea5');
  const app = await launch();
  let compositor = null;
  try {
    await introDone(app);
    await collapse(app);
    let win = await morvekWindow();
    assert.equal(win.shaped, true, 'no compositor runs yet: the window is cut to the pill');
    compositor = await compositorRunning();
    await waitFor(() => !windowInfo(win.xid).shaped, { what: 'the whole window back once the compositor runs' });
    await drawingAccelerated(app);
    win = { xid: win.xid, ...windowInfo(win.xid) };
    const pill = await pillOnScreen(app, win);
    const area = { x: win.x, y: win.y, width: win.width, height: win.height };
    const before = await settledOutside(area, pill, 4);
    await openAndCollapse(app, win, pill, before, 4);
  } finally {
    await app.close();
    if (compositor) await compositor.stop();
    run('xsetroot', '-solid', 'black');
  }
});

test('under a compositor a shorter launcher list leaves nothing of the longer one', async () => {
  const compositor = await compositorRunning();
  let app = null;
  try {
    app = await launch({ env: appsHome() });
    await introDone(app);
    await collapse(app);
    const win = await openLauncher(app);
    assert.equal(win.shaped, false, 'under a compositor the launcher keeps its whole area');
    const long = await search(app, win, 'quokka', (n) => n >= 6, { typed: false });
    const longArea = onScreen(win, long);
    await waitFor(() => share(outside(grab(longArea), longArea, { x: 0, y: 0, width: 0, height: 0 }), desktopNow()) < 0.05,
      { timeout: 30000, interval: 250, what: 'the long list on screen' });
    const short = await search(app, win, 'zorbl', (n) => n >= 1 && n <= 2, { typed: false });
    assert.ok(short[3] < long[3] - 200, `the list got shorter: ${short} after ${long}`);
    // Where the long list was, below the short panel: the desktop, but
    // for the last faint steps of the panel's soft shadow.
    const top = win.y + Math.ceil(short[1] + short[3]) + 60;
    await expectDesktop({ x: longArea.x, y: top, width: longArea.width, height: longArea.y + longArea.height - top },
      'where the long list was', 16);
  } finally {
    if (app) await app.close();
    await compositor.stop();
  }
});

// ---- the other transparent windows ----

// Each window opened from the morvek page, the page element that draws it,
// and how it is opened. The splash shows only at start and for a moment.
const DRAWN_WINDOWS = [
  { name: 'sign-in', title: '^Entrar no DevoduZor$', page: 'login.html', element: 'card',
    open: (app) => app.invoke('open_login', { mode: 'login' }) },
  { name: 'calendar event', title: '^Adicionar evento$', page: 'calendar-event.html', element: 'event-form',
    open: (app) => app.invoke('open_calendar_event', { date: '2025-03-01' }) },
  { name: 'update', title: '^Atualiza\u00e7\u00e3o do DevoduZor$', page: 'update.html', element: 'card',
    open: (app) => app.invoke('open_update_window', {}) },
  { name: 'side', title: 'Duza Lateral$', page: 'side.html', element: 'side',
    open: async (app) => {
      await app.invoke('set_setting', { key: 'always_on_top', enabled: false });
      return app.invoke('set_setting', { key: 'side_morvek', enabled: true });
    } },
];

test('without a compositor the sign-in, calendar event, update and side windows show the desktop around what they draw', async () => {
  run('xsetroot', '-solid', '#3a6ea5');
  // The update check asks a closed port on this machine.
  const app = await launch({ env: { DEVODUZOR_UPDATE_FEED_URL: 'https://127.0.0.1:9/latest.json' } });
  try {
    await introDone(app);
    await collapse(app);
    for (const w of DRAWN_WINDOWS) {
      await app.switchTo('index.html');
      const opened = await w.open(app);
      assert.ok(!opened.err, `${w.name}: ${JSON.stringify(opened)}`);
      const xid = await waitFor(() => visibleWindows(w.title)[0], { what: `the ${w.name} window on screen` });
      await app.switchTo(w.page);
      let last = null;
      // The drawn box at rest, in the window, with its bottom-left radius.
      const box = await waitFor(async () => {
        const b = await app.execute(`if (document.readyState !== 'complete') return null;
          const e = document.getElementById(${JSON.stringify(w.element)}); const r = e.getBoundingClientRect();
          return [r.left, r.top, r.width, r.height, parseFloat(getComputedStyle(e).borderBottomLeftRadius) || 0];`);
        const still = b && last && b.join() === last.join();
        last = b;
        return still ? b : null;
      }, { interval: 250, what: `the ${w.name} page at rest` });
      const win = await waitFor(() => { const i = windowInfo(xid); return i.shaped ? i : null; },
        { what: `the ${w.name} window cut to what it draws` });
      const card = onScreen(win, box);
      const area = { x: win.x, y: win.y, width: win.width, height: win.height };
      const hole = { x: card.x - 1, y: card.y - 1, width: card.width + 2, height: card.height + 2 };
      // The margins around the drawn box, where there are any, and the
      // bottom corner just outside a rounded corner's arc.
      const corner = { x: card.x, y: card.y + card.height - 1, width: 1, height: 1 };
      let seen = null;
      try {
        await waitFor(() => {
          const margins = outside(grab(area), area, hole);
          const cornerPx = [...grab(corner)];
          seen = { margins: margins.length ? share(margins, DESKTOP) : 1, corner: cornerPx };
          return seen.margins > 0.99 && (box[4] < 4 || cornerPx.join() === DESKTOP.join());
        }, { timeout: 30000, interval: 250, what: `the desktop around the ${w.name} window's page` });
      } catch {
        assert.fail(`${w.name}: ${Math.round(seen.margins * 100)}% of the margins show the desktop; the corner shows ${seen.corner}`);
      }
      // Out of the way of the next one.
      await app.switchTo(w.page);
      await app.invoke('hide', {});
      await waitFor(() => visibleWindows(w.title).length === 0, { what: `the ${w.name} window gone` });
    }
  } finally {
    await app.close();
    run('xsetroot', '-solid', 'black');
  }
});

// ---- the settings window's frame ----

test('the settings window opened under a compositor keeps no black frame once the compositor stops', async () => {
  run('xsetroot', '-solid', '#3a6ea5');
  let compositor = await compositorRunning();
  let app = null;
  try {
    app = await launch();
    await introDone(app);
    await collapse(app);
    const opened = await app.invoke('open_settings_window', {});
    assert.ok(!opened.err, JSON.stringify(opened));
    const xid = await waitFor(() => visibleWindows('^Configura.* do DevoduZor$')[0], { what: 'the settings window on screen' });
    assert.equal(windowInfo(xid).shaped, false, 'under a compositor the frame and its shadow are blended whole');

    await compositor.stop();
    compositor = null;
    const win = await waitFor(() => { const i = windowInfo(xid); return i.shaped ? i : null; },
      { what: 'the settings window cut to its page once the compositor stops' });
    const m = /Window shape extents:\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/.exec(run('xwininfo', '-shape', '-id', xid));
    const page = { x: win.x + Number(m[3]), y: win.y + Number(m[4]), width: Number(m[1]), height: Number(m[2]) };
    assert.deepEqual([page.width, page.height], [780, 540], 'the page keeps its size');
    // Where the frame was, around the page, the desktop shows.
    const area = { x: win.x, y: win.y, width: win.width, height: win.height };
    let desktop = 0;
    try {
      await waitFor(() => {
        desktop = share(outside(grab(area), area, page), DESKTOP);
        return desktop > 0.99;
      }, { timeout: 30000, interval: 250, what: 'the desktop around the settings page' });
    } catch {
      assert.fail(`only ${Math.round(desktop * 100)}% of the settings window's frame shows the desktop`);
    }
  } finally {
    if (app) await app.close();
    if (compositor) await compositor.stop();
    run('xsetroot', '-solid', 'black');
  }
});
