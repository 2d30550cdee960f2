// The launcher window on a real X server with metacity: the shortcut,
// pressed with xdotool, opens it on the monitor under the pointer with the
// focus; a second press closes it, and so does a click on another window.
// The screen is split into two RandR monitors for the test and put back
// afterwards.

import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, waitFor } from './webdriver.mjs';
import { testWindow } from './helpers/x_clients.mjs';
import { launcherHookInstalled } from './helpers/launcher.mjs';
import { mainShown } from './helpers/introduction.mjs';

const TITLE = 'DevoduZor \u2014 Spotlight';

const x = (cmd, ...args) => execFileSync(cmd, args.map(String), { encoding: 'utf8' }).trim();
const xdotool = (...args) => x('xdotool', ...args);

// The launcher's X window while it is viewable; null otherwise.
function shownLauncher() {
  try {
    const ids = x('xdotool', 'search', '--onlyvisible', '--name', TITLE).split('\n').filter(Boolean);
    return ids.length ? ids[0] : null;
  } catch {
    return null; // xdotool search exits 1 when nothing matches
  }
}

function geometry(xid) {
  const out = xdotool('getwindowgeometry', '--shell', xid);
  const v = Object.fromEntries(out.split('\n').map((l) => l.split('=')));
  return { x: Number(v.X), y: Number(v.Y), w: Number(v.WIDTH), h: Number(v.HEIGHT) };
}

function activeWindow() {
  try {
    return xdotool('getactivewindow');
  } catch {
    return null;
  }
}

let app;
const windows = [];

before(async () => {
  x('xrandr', '--setmonitor', 'dz-left', '960/254x1080/286+0+0', 'screen');
  x('xrandr', '--setmonitor', 'dz-right', '960/254x1080/286+960+0', 'none');
  app = await launch();
  // The launcher closes when another window takes the focus, as main does
  // when the introduction shows it: the tests start once it has.
  await mainShown(app);
  await launcherHookInstalled(app);
});

after(async () => {
  for (const w of windows) w.close();
  if (app) await app.close();
  try { x('xrandr', '--delmonitor', 'dz-left'); } catch {}
  try { x('xrandr', '--delmonitor', 'dz-right'); } catch {}
});

test('the shortcut opens the launcher on the pointer\'s monitor with the focus, and a second press closes it', async () => {
  for (const [px, monitorX] of [[1500, 960], [300, 0]]) {
    xdotool('mousemove', px, 500);
    xdotool('key', 'super+space');
    const xid = await waitFor(() => {
      const id = shownLauncher();
      return id && activeWindow() === id ? id : null;
    }, { what: 'the launcher shown and active' });
    const g = geometry(xid);
    // Centred across the monitor, its top 72 px above 22 % of the height.
    assert.equal(g.x, monitorX + Math.trunc((960 - g.w) / 2), `x on the monitor at ${monitorX}`);
    assert.equal(g.y, Math.trunc(0.22 * 1080) - 72);

    xdotool('key', 'super+space');
    await waitFor(() => shownLauncher() === null, { what: 'the launcher closed by the second press' });
  }
});

test('a click on another window closes the launcher', async () => {
  const other = testWindow(['--title', 'dz-other', '--geometry', '20,700,300,200']);
  windows.push(other);
  await other.waitLine(/^mapped /);
  xdotool('mousemove', 960, 400);
  xdotool('key', 'super+space');
  await waitFor(() => {
    const id = shownLauncher();
    return id && activeWindow() === id;
  }, { what: 'the launcher shown and active' });
  // Click the middle of where the window really is, again until it reports
  // the press: on a busy machine the window manager may still be placing it.
  await waitFor(() => {
    const g = Object.fromEntries(xdotool('getwindowgeometry', '--shell', other.xid).split('\n').map((l) => l.split('=')));
    xdotool('mousemove', Number(g.X) + Math.floor(Number(g.WIDTH) / 2), Number(g.Y) + Math.floor(Number(g.HEIGHT) / 2), 'click', '1');
    return other.lines.find((l) => /^click /.test(l));
  }, { interval: 1000, what: 'a click on the other window' });
  await waitFor(() => shownLauncher() === null, { what: 'the launcher closed after the click' });
  const log = readFileSync(join(app.dataDir, 'DEVODUZOR', 'spotlight.log'), 'utf8');
  assert.match(log, /fecha: outra janela ficou ativa \(/);
  // The window is named by its class: its title may hold private text.
  assert.ok(!log.includes('dz-other'), log);
});

test('the tray item opens the launcher, Escape on its page closes it, and a due timer opens it in alert mode', async () => {
  await app.switchTo('index.html');
  xdotool('mousemove', 300, 500);
  await app.invoke('plugin:test|tray_activate', { id: 'spotlight' });
  const xid = await waitFor(() => {
    const id = shownLauncher();
    return id && activeWindow() === id ? id : null;
  }, { what: 'the launcher opened from the tray' });
  assert.ok(xid);
  // The first show may load the page: wait until it holds the keyboard.
  await app.switchTo('spotlight.html');
  await waitFor(() => app.execute(`return document.hasFocus() && document.activeElement && document.activeElement.id === 'q';`),
    { what: 'the launcher page ready for keys' });
  await app.switchTo('index.html');
  // Escape until the page closes it: a key that reaches the window while the
  // driver's switch still moves the view's focus is not the page's.
  await waitFor(() => {
    if (shownLauncher() === null) return true;
    xdotool('key', 'Escape');
    return false;
  }, { interval: 500, what: 'the launcher closed by its page' });

  const due = Date.now() + 1500;
  const added = await app.invoke('spotlight_timer_add', { label: 'Chá', due });
  assert.equal(typeof added.ok, 'number');
  assert.deepEqual((await app.invoke('spotlight_timer_list', {})).ok, [{ due, id: added.ok, label: 'Chá' }]);
  await waitFor(() => shownLauncher(), { what: 'the launcher opened by the timer' });
  assert.deepEqual((await app.invoke('spotlight_timer_list', {})).ok, []);
  const log = readFileSync(join(app.dataDir, 'DEVODUZOR', 'spotlight.log'), 'utf8');
  assert.match(log, /fecha: pedido pela página/);
  assert.match(log, /show: posicionada=true alerta=true/);
  await app.invoke('spotlight_close', {});
  await waitFor(() => shownLauncher() === null, { what: 'the alert closed' });
});
