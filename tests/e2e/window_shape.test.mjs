// The always-on-top morvek window on a plain X server and under a
// compositor, seen in screenshots of the whole screen: outside the pill it
// shows what lies below it (the desktop, the settings window opened under
// it), and collapsing the panel leaves nothing of it behind.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { launch, waitFor } from './webdriver.mjs';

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

const share = (pixels, rgb) => {
  const want = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
  return pixels.filter((p) => p === want).length / pixels.length;
};
const differing = (a, b) => a.reduce((n, p, i) => n + (p !== b[i] ? 1 : 0), 0);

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
async function settledOutside(area, pill) {
  let last = null;
  return waitFor(() => {
    const now = outside(grab(area), area, pill);
    const same = last && differing(now, last) === 0;
    last = now;
    return same ? now : null;
  }, { timeout: 30000, interval: 250, what: 'the screen around the pill to settle' });
}

// Opens the panel by hovering the pill, then collapses it again; the screen
// outside the pill must come back exactly as it was.
async function openAndCollapse(app, win, pill, before) {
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
      left = differing(outside(grab(area), area, pill), before);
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
