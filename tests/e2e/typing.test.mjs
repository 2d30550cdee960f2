// The typing tracker in the real program: keys typed with xdotool into a
// plain entry and a password entry of a GTK test window, with an
// accessibility bus of the test's own, reach the morvek page as
// eyes_typing with the password flag of the focused field, and never with
// a character.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { launch, waitFor } from './webdriver.mjs';
import { testWindow, xdotool } from './helpers/x_clients.mjs';

const BUS_LAUNCHER = process.env.DZ_ATSPI_BUS_LAUNCHER || '/usr/libexec/at-spi-bus-launcher';

// Starts `cmd` in a process group of its own; with `firstLine`, resolves
// once it has printed a line, and gives that line.
async function startDaemon(cmd, args, env, firstLine) {
  const proc = spawn(cmd, args, { env, detached: true, stdio: ['ignore', firstLine ? 'pipe' : 'ignore', 'ignore'] });
  proc.unref();
  const stop = () => {
    try {
      process.kill(-proc.pid, 'SIGTERM');
    } catch {}
  };
  if (!firstLine) return { stop, line: null };
  let out = '';
  proc.stdout.on('data', (d) => {
    out += d;
  });
  const line = await waitFor(() => out.includes('\n') && out.slice(0, out.indexOf('\n')), {
    what: `${cmd} to start`,
    timeout: 15000,
  });
  proc.stdout.destroy();
  return { stop, line };
}

function nameHasOwner(env, name) {
  const out = execFileSync(
    'dbus-send',
    ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
      'org.freedesktop.DBus.NameHasOwner', `string:${name}`],
    { env, encoding: 'utf8' },
  );
  return /boolean true/.test(out);
}

const daemons = [];
let app;
let win;
let a11yEnv; // the session bus with the accessibility bus on it

before(async () => {
  // A session bus of this test's own, so the accessibility bus on it is
  // the one this test started.
  const bus = await startDaemon('dbus-daemon', ['--session', '--nofork', '--print-address=1'], process.env, true);
  daemons.push(bus);
  a11yEnv = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.line.trim() };
  delete a11yEnv.NO_AT_BRIDGE;
  const launcher = await startDaemon(BUS_LAUNCHER, ['--launch-immediately'], a11yEnv, false);
  daemons.push(launcher);
  await waitFor(() => nameHasOwner(a11yEnv, 'org.a11y.Bus'), { what: 'the accessibility bus', timeout: 15000 });

  app = await launch({ env: { DBUS_SESSION_BUS_ADDRESS: a11yEnv.DBUS_SESSION_BUS_ADDRESS } });
  await app.switchTo('index.html');
  // The eyes show with typing on; the tracker runs from then on.
  const set = await app.invoke('set_text_setting', { key: 'center_display', value: 'eyes' });
  assert.ok(set.ok, JSON.stringify(set));
  await app.execute(`window.__typing = [];
    window.__SHELL__.event.listen('eyes_typing', (e) => window.__typing.push(e.payload));`);
  // The introduction ends by showing main, which takes the keyboard focus
  // as it maps: the test window comes up only after that, so main cannot
  // take the focus from the entries halfway through a test.
  await waitFor(async () => (await app.invoke('plugin:window|is_visible', {})).ok === true, {
    what: 'main shown after the introduction',
    timeout: 60000,
  });

  // The test window speaks to the accessibility bus; the program is left
  // as the session has it.
  win = testWindow(['--title', 'dz-typing', '--entries', '--geometry', '300,500,420,160'], { env: a11yEnv });
  await win.waitLine(/^mapped /);
  xdotool('windowactivate', '--sync', win.xid);
});

after(async () => {
  win?.close();
  await app?.close();
  for (const d of daemons.reverse()) d.stop();
});

const typed = (from) => app.execute('return window.__typing.slice(arguments[0]);', [from]);

// Holds `key` down until an eyes_typing event that `wanted` accepts
// arrives, pressing it again when none came; returns that event.
async function typeUntil(key, wanted, what) {
  return waitFor(
    async () => {
      const from = await app.execute('return window.__typing.length;');
      xdotool('keydown', key);
      try {
        return await waitFor(async () => (await typed(from)).find(wanted), { what, timeout: 3000 });
      } catch {
        return null;
      } finally {
        xdotool('keyup', key);
      }
    },
    { what, timeout: 60000, interval: 200 },
  );
}

// What the page heard carries key classes and a position, never a character.
async function assertNoCharacter(from) {
  for (const p of await typed(from)) {
    const extra = Object.keys(p).filter((k) => !['kind', 'pw', 'src', 'x', 'y'].includes(k));
    assert.deepEqual(extra, [], JSON.stringify(p));
    assert.ok(['char', 'bs', 'enter', 'key'].includes(p.kind), JSON.stringify(p));
    if ('src' in p) assert.ok(['caret', 'guess'].includes(p.src), JSON.stringify(p));
  }
}

// Gives the entry the focus, bringing the test window to the front again
// until the entry reports it has the keyboard.
async function focusEntry(name) {
  const from = win.lines.length;
  win.send(`focus ${name}`);
  await waitFor(
    () => {
      if (win.lines.slice(from).includes(`focus ${name}`)) return true;
      xdotool('windowactivate', '--sync', win.xid);
      return false;
    },
    { what: `focus in the ${name} entry`, timeout: 30000, interval: 300 },
  );
}

test('typing in a plain entry gives eyes_typing with pw false and where the text is', async () => {
  const from = await app.execute('return window.__typing.length;');
  await focusEntry('plain');
  const e = await typeUntil('a', (p) => p.pw === false, 'eyes_typing with pw false');
  assert.equal(e.kind, 'char');
  assert.ok(['caret', 'guess'].includes(e.src), JSON.stringify(e));
  assert.ok(Number.isInteger(e.x) && Number.isInteger(e.y), JSON.stringify(e));
  const back = await typeUntil('BackSpace', (p) => p.kind === 'bs', 'eyes_typing of kind bs');
  assert.equal(back.pw, false);
  await assertNoCharacter(from);
});

test('typing in a password entry gives eyes_typing with pw true and no position', async () => {
  const from = await app.execute('return window.__typing.length;');
  await focusEntry('secret');
  const e = await typeUntil('b', (p) => p.pw === true, 'eyes_typing with pw true');
  assert.deepEqual(e, { kind: 'key', pw: true });
  const enter = await typeUntil('Return', (p) => p.pw === true && p.kind === 'enter', 'enter in the password entry');
  assert.deepEqual(enter, { kind: 'enter', pw: true });
  await assertNoCharacter(from);
});
