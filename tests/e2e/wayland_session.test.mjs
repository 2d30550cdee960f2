// The program started in a Wayland session: a headless weston compositor
// with Xwayland, WAYLAND_DISPLAY and DISPLAY both set, as on a GNOME or
// Plasma desktop. Its windows must be X11 windows on Xwayland, with no GTK
// critical message and one notice saying what a Wayland session does not give.

import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, openSync, readFileSync, chmodSync } from 'node:fs';
import { join } from 'node:path';
import { launch, tempDir, waitFor } from './webdriver.mjs';

let weston;
let app;
let xdisplay;
let wayland;
const runtime = tempDir('dz-weston-');
chmodSync(runtime, 0o700);
const westonLog = join(runtime, 'weston.log');

// An X client's output on weston's Xwayland display.
const onX = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8', env: { ...process.env, DISPLAY: xdisplay } });

// Viewable top-level X windows named `title`, with their place on the root.
function viewable(title) {
  let ids = [];
  try {
    ids = onX('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).split('\n').filter(Boolean);
  } catch {
    return []; // xdotool search exits 1 when nothing matches
  }
  return ids.map((id) => {
    const out = onX('xwininfo', ['-id', id]);
    const n = (re) => Number(re.exec(out)[1]);
    return { id, x: n(/Absolute upper-left X:\s+(-?\d+)/), y: n(/Absolute upper-left Y:\s+(-?\d+)/), w: n(/Width: (\d+)/), h: n(/Height: (\d+)/) };
  });
}

before(async () => {
  const socket = 'dz-wayland';
  weston = spawn(
    'weston',
    ['--backend=headless-backend.so', '--xwayland', `--socket=${socket}`, '--idle-time=0', '--width=1600', '--height=900'],
    { env: { ...process.env, XDG_RUNTIME_DIR: runtime, WAYLAND_DISPLAY: '', DISPLAY: '' }, stdio: ['ignore', openSync(westonLog, 'a'), openSync(westonLog, 'a')] },
  );
  xdisplay = await waitFor(
    () => {
      if (weston.exitCode !== null) throw new Error(`weston ended: ${readFileSync(westonLog, 'utf8')}`);
      const m = existsSync(westonLog) && /xserver listening on display (:\d+)/.exec(readFileSync(westonLog, 'utf8'));
      return m ? m[1] : null;
    },
    { what: "weston's Xwayland display", timeout: 30000 },
  );
  // An absolute path: the program runs with a runtime folder of its own.
  wayland = join(runtime, socket);
  app = await launch({ env: { WAYLAND_DISPLAY: wayland, DISPLAY: xdisplay, XDG_SESSION_TYPE: 'wayland' } });
});

after(async () => {
  await app?.close();
  if (weston && weston.exitCode === null) weston.kill('SIGTERM');
});

test('in a Wayland session main and Settings are X11 windows on Xwayland, and GTK logs no critical message', async () => {
  await app.switchTo('index.html');
  await waitFor(async () => (await app.invoke('plugin:window|is_visible', {})).ok === true, {
    what: 'main shown after the introduction',
  });
  const size = (await app.invoke('plugin:window|outer_size', {})).ok;
  // Main is on the X server, sized as the program asked (the splash, also
  // named DevoduZor, has another size). Weston's shell places X11 windows
  // itself, so the place is not checked here.
  await waitFor(() => viewable('DevoduZor').find((w) => w.w === size.width && w.h === size.height), {
    what: `main on Xwayland: ${JSON.stringify(viewable('DevoduZor'))}`,
  });

  // A second window and an X11 stack walk, with the watchers running meanwhile.
  const opened = await app.invoke('open_settings_window', {});
  assert.ok(!('err' in opened), JSON.stringify(opened));
  await app.switchTo('settings.html');
  await waitFor(() => viewable('Configurações do DevoduZor').length === 1, { what: 'Settings on Xwayland' });
  await app.switchTo('index.html');
  const visible = await app.invoke('morvek_visible', {});
  assert.equal(visible.err, undefined, JSON.stringify(visible));

  const log = app.log();
  // GTK's and GDK's own assertions, in the program or its web processes.
  assert.doesNotMatch(log, /(Gtk|Gdk|GLib-GObject)-CRITICAL/, log);
  const notices = log.match(/Wayland session: the windows run through Xwayland/g) ?? [];
  assert.equal(notices.length, 1, log);
});
