// The program started in a Wayland session, as on a GNOME or Plasma desktop:
// a headless compositor with Xwayland, WAYLAND_DISPLAY and DISPLAY both set.
// Its windows must be X11 windows on Xwayland, with no GTK critical message
// and one notice saying what a Wayland session does not give; a program the
// launcher starts must not inherit the X11 backend forced on our own GTK.
//
// Two compositors: weston, and mutter (GNOME's, the default session of
// Debian 12). Mutter places an X11 window where the program asks, so main
// must sit at the top centre there. Weston 10's shell places every managed
// X11 window itself whatever the program asks (position hints and configure
// requests alike; only override-redirect windows land where asked), so its
// place is not checked under weston.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, openSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { readWindow } from './helpers/x_clients.mjs';
import { homeIn, launch, tempDir, waitFor } from './webdriver.mjs';

const SCREEN = { width: 1600, height: 900 };

// Starts a compositor in a process group of its own; answers how to reach it.
async function startCompositor(kind) {
  const runtime = tempDir(`dz-${kind}-`);
  chmodSync(runtime, 0o700);
  const logPath = join(runtime, `${kind}.log`);
  const socket = `dz-${kind}`;
  const size = `${SCREEN.width}x${SCREEN.height}`;
  const [cmd, args] =
    kind === 'weston'
      ? ['weston', ['--backend=headless-backend.so', '--xwayland', `--socket=${socket}`, '--idle-time=0',
        `--width=${SCREEN.width}`, `--height=${SCREEN.height}`]]
      // A bus of its own: mutter owns GNOME's names on it.
      : ['dbus-run-session', ['--', 'mutter', '--wayland', '--headless', `--virtual-monitor=${size}`,
        `--wayland-display=${socket}`]];
  const log = openSync(logPath, 'a');
  // A home of its own (the compositor's and Xwayland's caches go there) and
  // settings in memory: neither the caller's settings nor files are read or
  // written.
  const proc = spawn(cmd, args, {
    env: { ...process.env, ...homeIn(tempDir(`dz-${kind}-home-`)), GSETTINGS_BACKEND: 'memory',
      XDG_RUNTIME_DIR: runtime, WAYLAND_DISPLAY: '', DISPLAY: '' },
    stdio: ['ignore', log, log],
    detached: true,
  });
  // Answers once the compositor has ended, so its runtime folder can go.
  const stop = async () => {
    if (proc.exitCode !== null || proc.signalCode !== null) return;
    const gone = new Promise((r) => proc.once('exit', r));
    const group = (signal) => {
      try {
        process.kill(-proc.pid, signal);
      } catch {}
    };
    group('SIGTERM');
    const killer = setTimeout(() => group('SIGKILL'), 10000);
    await gone;
    clearTimeout(killer);
  };
  try {
    const display = await waitFor(
      () => {
        if (proc.exitCode !== null) throw new Error(`${kind} ended: ${readFileSync(logPath, 'utf8')}`);
        const text = existsSync(logPath) ? readFileSync(logPath, 'utf8') : '';
        const m = /xserver listening on display (:\d+)/.exec(text) || /Using public X11 display (:\d+)/.exec(text);
        return m && existsSync(join(runtime, socket)) ? m[1] : null;
      },
      { what: `${kind}'s Xwayland display`, timeout: 30000 },
    );
    // Mutter's Xwayland asks for the cookie it wrote beside its socket.
    const auth = readdirSync(runtime).find((f) => f.startsWith('.mutter-Xwaylandauth'));
    const xenv = { DISPLAY: display, ...(auth ? { XAUTHORITY: join(runtime, auth) } : {}) };
    // An absolute path: the program runs with a runtime folder of its own.
    return { xenv, wayland: join(runtime, socket), stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

for (const kind of ['weston', 'mutter']) {
  test(`${kind}: main and Settings are X11 windows on Xwayland, no GTK critical message, launched apps keep the user's GDK backend`, async () => {
    const compositor = await startCompositor(kind);
    const onX = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8', env: { ...process.env, ...compositor.xenv } });
    // Viewable top-level X windows named `title`, with their place on the
    // root; one destroyed between the list and its read (the splash, also
    // named DevoduZor) is left out.
    const viewable = (title) => {
      let ids = [];
      try {
        ids = onX('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).split('\n').filter(Boolean);
      } catch {
        return []; // xdotool search exits 1 when nothing matches
      }
      return ids.flatMap((id) => {
        const out = readWindow('xwininfo', ['-id', id], { env: { ...process.env, ...compositor.xenv } });
        if (out === null) return [];
        const n = (re) => Number(re.exec(out)[1]);
        return [{ id, x: n(/Absolute upper-left X:\s+(-?\d+)/), y: n(/Absolute upper-left Y:\s+(-?\d+)/), w: n(/Width: (\d+)/), h: n(/Height: (\d+)/) }];
      });
    };

    // A desktop entry whose program writes down the GDK_BACKEND it was given.
    const home = tempDir('dz-wl-home-');
    const share = join(home, 'share');
    mkdirSync(join(share, 'applications'), { recursive: true });
    const mark = join(home, 'backend');
    const script = join(home, 'record-backend.sh');
    writeFileSync(script, `#!/bin/sh\necho "\${GDK_BACKEND-unset}" > "${mark}.tmp" && mv "${mark}.tmp" "${mark}"\n`);
    chmodSync(script, 0o755);
    writeFileSync(join(share, 'applications', 'dz-wl-backend.desktop'),
      `[Desktop Entry]\nType=Application\nName=Backend recorder\nExec=${script}\n`);

    let app;
    try {
      const env = { ...compositor.xenv, WAYLAND_DISPLAY: compositor.wayland, XDG_SESSION_TYPE: 'wayland', XDG_DATA_HOME: share };
      delete env.GDK_BACKEND;
      app = await launch({ env });
      assert.equal(app.env.GDK_BACKEND, undefined);
      await app.switchTo('index.html');
      await waitFor(async () => (await app.invoke('plugin:window|is_visible', {})).ok === true, {
        what: 'main shown after the introduction',
      });
      const size = (await app.invoke('plugin:window|outer_size', {})).ok;
      // Main is on the X server, sized as the program asked (the splash,
      // also named DevoduZor, has another size).
      const isMain = (w) => w.w === size.width && w.h === size.height;
      await waitFor(() => viewable('DevoduZor').find(isMain), {
        what: `main on Xwayland: ${JSON.stringify(viewable('DevoduZor'))}`,
      });
      if (kind === 'mutter') {
        const top = { x: Math.trunc((SCREEN.width - size.width) / 2), y: 0 };
        await waitFor(() => viewable('DevoduZor').find((w) => isMain(w) && w.x === top.x && w.y === top.y), {
          what: `main at the top centre ${JSON.stringify(top)}: ${JSON.stringify(viewable('DevoduZor'))}`,
          timeout: 20000,
        });
      }

      // A second window and an X11 stack walk, with the watchers running meanwhile.
      const opened = await app.invoke('open_settings_window', {});
      assert.ok(!('err' in opened), JSON.stringify(opened));
      await app.switchTo('settings.html');
      await waitFor(() => viewable('Configurações do DevoduZor').length === 1, { what: 'Settings on Xwayland' });
      await app.switchTo('index.html');
      const visible = await app.invoke('morvek_visible', {});
      assert.equal(visible.err, undefined, JSON.stringify(visible));

      // The launcher starts an app: our GTK's forced backend stays ours.
      assert.deepEqual(await app.invoke('launch_app', { id: 'dz-wl-backend.desktop' }), { ok: null });
      const seen = await waitFor(() => existsSync(mark) && readFileSync(mark, 'utf8').trim(), { what: 'the launched program' });
      assert.equal(seen, 'unset');

      const log = app.log();
      // GTK's and GDK's own assertions, in the program or its web processes.
      assert.doesNotMatch(log, /(Gtk|Gdk|GLib-GObject)-CRITICAL/, log);
      const notices = log.match(/Wayland session: the windows run through Xwayland/g) ?? [];
      assert.equal(notices.length, 1, log);
    } finally {
      await app?.close();
      await compositor.stop();
    }
  });
}
