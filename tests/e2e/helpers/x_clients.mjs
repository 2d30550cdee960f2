// The small X clients the end-to-end tests put beside the program: the GTK
// test window (test_window.c) and xdotool for real pointer and key input.

import { spawn, execFileSync } from 'node:child_process';
import { existsSync, rmSync, writeFileSync } from 'node:fs';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from '../webdriver.mjs';
import { built } from './build_dir.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const TEST_WINDOW = process.env.DZ_TEST_WINDOW || built('dz_test_window');

export const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' });

// An X server of the test's own on a free display. The display number is
// claimed with the same lock files scripts/x-session takes, so runs side by
// side never start two servers on one number. `stop()` answers once it is gone.
// -noreset: by default the server resets as its last client leaves, and the
// readiness probe is that client, so the next one to connect (a window
// manager) could meet the reset and be refused.
export async function startXvfb() {
  let display = null;
  let claim = null;
  for (let n = 150; n < 250 && !display; n++) {
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
    try {
      writeFileSync(`/tmp/.dz-x-session-${n}`, String(process.pid), { flag: 'wx' });
    } catch {
      continue;
    }
    display = `:${n}`;
    claim = `/tmp/.dz-x-session-${n}`;
  }
  if (!display) throw new Error('no free display number');
  const xvfb = spawn('Xvfb', [display, '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'], { stdio: 'ignore' });
  xvfb.once('exit', () => rmSync(claim, { force: true }));
  await waitFor(() => {
    try {
      execFileSync('xdpyinfo', ['-display', display], { stdio: 'ignore' });
      return true;
    } catch {
      return false;
    }
  }, { what: `X server ${display}` });
  return {
    display,
    stop: () => new Promise((r) => {
      if (xvfb.exitCode !== null || xvfb.signalCode !== null) return r();
      xvfb.once('exit', r);
      xvfb.kill('SIGTERM');
    }),
  };
}

// "composited" when a compositing manager runs on `display`, else "plain".
export function desktopKind(display) {
  return execFileSync('/usr/bin/python3', [resolve(here, '..', 'x_compositor.py')],
    { encoding: 'utf8', env: { ...process.env, DISPLAY: display } }).trim();
}

// metacity on the test's own X server `display`, compositing or not.
// Answers once it manages the screen and composites as asked; `stop()`
// answers once it is gone. It keeps its settings in memory: with the usual
// store it would write its flag there, the user's compositor setting, which
// every metacity of the user's (and of every test session) then follows.
export async function startWindowManager(display, { composite }) {
  const wm = spawn('metacity', ['--sm-disable', composite ? '--composite' : '--no-composite'],
    { env: { ...process.env, DISPLAY: display, GSETTINGS_BACKEND: 'memory' }, stdio: 'ignore' });
  const stop = () => new Promise((r) => {
    if (wm.exitCode !== null || wm.signalCode !== null) return r();
    wm.once('exit', () => r());
    wm.kill('SIGTERM');
  });
  const want = composite ? 'composited' : 'plain';
  try {
    await waitFor(() => /window id/.test(execFileSync('xprop', ['-display', display, '-root', '_NET_SUPPORTING_WM_CHECK'],
      { encoding: 'utf8' })) && desktopKind(display) === want, { what: `metacity managing ${display}, ${want}` });
  } catch (e) {
    await stop();
    throw e;
  }
  return { stop };
}

// Ends a client started with a pipe on its standard input; answers once the
// process is gone.
export function endProcess(proc) {
  return new Promise((r) => {
    if (proc.exitCode !== null || proc.signalCode !== null) return r();
    proc.once('exit', () => r());
    proc.stdin.end();
    proc.kill('SIGTERM');
  });
}

// Starts a test window; `lines` collects what it reports, `xid` is set once
// it is mapped, `send` writes a command line to it and `close` ends it.
export function testWindow(args, { env = process.env } = {}) {
  const proc = spawn(TEST_WINDOW, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const w = { proc, lines: [], xid: null };
  let buf = '';
  proc.stdout.on('data', (d) => {
    buf += d;
    let i;
    while ((i = buf.indexOf('\n')) >= 0) {
      const line = buf.slice(0, i);
      buf = buf.slice(i + 1);
      w.lines.push(line);
      const m = /^mapped (\d+)$/.exec(line);
      if (m) w.xid = m[1];
    }
  });
  w.waitLine = (re, from = 0, what = String(re)) =>
    waitFor(() => w.lines.slice(from).find((l) => re.test(l)), { what, timeout: 15000 });
  w.send = (line) => proc.stdin.write(line + '\n');
  w.close = () => endProcess(proc);
  return w;
}

// Runs an X tool that reads one window (xprop, xwininfo, xdotool
// getwindowgeometry) and answers what it printed, or null when that window
// no longer exists: one listed a moment ago may have been destroyed since.
// Any other failure throws.
export function readWindow(cmd, args, { env = process.env } = {}) {
  try {
    return execFileSync(cmd, args.map(String), { encoding: 'utf8', env, stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (e) {
    // xprop and xdotool report the X error (BadDrawable from a geometry
    // request); xwininfo says it in words.
    const gone = /BadWindow \(invalid Window parameter\)|BadDrawable \(invalid Pixmap or Window parameter\)|No such window with id /;
    if (gone.test(String(e.stderr))) return null;
    throw e;
  }
}
