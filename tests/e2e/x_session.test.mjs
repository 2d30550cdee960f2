// Every test session's desktop is the same, a plain one with no compositor,
// whatever the caller's window manager settings say; and neither the
// session's window manager nor those the tests start on X servers of their
// own (compositing or not) write those settings, nor anything else into the
// caller's home. Each case is a caller with a home and a settings store of
// its own, through which the session's D-Bus settings service writes.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { tempDir } from './webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const X_SESSION = resolve(here, '../../scripts/x-session');

// A caller outside any session, with its own home, settings and cache.
function caller() {
  const base = tempDir('dz-caller-');
  const home = join(base, 'home');
  const runtime = join(base, 'run');
  mkdirSync(home);
  mkdirSync(runtime, { mode: 0o700 });
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: runtime,
  };
  // Not inside this test's session: x-session starts one of its own, and
  // the script it runs is no test file of this run. A session keeps the
  // real clock, as the date runs (scripts/test-dates) start theirs.
  for (const name of ['DZ_IN_SESSION', 'DBUS_SESSION_BUS_ADDRESS', 'DISPLAY', 'NODE_TEST_CONTEXT', 'LD_PRELOAD', 'FAKETIME']) {
    delete env[name];
  }
  return { home, env };
}

const run = (cmd, args, env) => execFileSync(cmd, args, { encoding: 'utf8', env, timeout: 300000 }).trim();
const compositorSetting = (env) => run('gsettings', ['get', 'org.gnome.metacity', 'compositor'], env);

// What lies in `dir`, every level down.
function listing(dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { recursive: true }).map(String).sort();
}

for (const stored of [null, 'none', 'xrender']) {
  test(`a session's desktop is plain, and the caller's settings stay as they were (compositor ${stored ? `set to ${stored}` : 'never set'})`, async () => {
    const { home, env } = caller();
    if (stored) {
      // Written through a settings service on a bus of its own, as the
      // user's desktop writes it.
      run('dbus-run-session', ['--', 'gsettings', 'set', 'org.gnome.metacity', 'compositor', stored], env);
      assert.equal(compositorSetting(env), `'${stored}'`);
    }
    const before = compositorSetting(env);
    const filesBefore = listing(home);

    const said = run(X_SESSION, [process.execPath, join(here, 'helpers', 'session_desktop.mjs')], env);
    assert.deepEqual(JSON.parse(said.split('\n').pop()), { session: 'plain', own: ['composited', 'plain'], after: 'plain' });

    assert.equal(compositorSetting(env), before);
    assert.deepEqual(listing(home), filesBefore);
  });
}
