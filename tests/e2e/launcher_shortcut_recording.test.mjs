// Recording the launcher shortcut on the settings page, in the real program
// on a real X server with metacity: a recording the user abandons by closing
// Settings gives the keyboard back to every program, and the shortcut opens
// the launcher again. Keys are typed with xdotool; a test window of our own
// stands for another program that receives typed keys.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, waitFor } from './webdriver.mjs';
import { testWindow, xdotool } from './helpers/x_clients.mjs';
import { launcherHookInstalled } from './helpers/launcher.mjs';
import { mainShown } from './helpers/introduction.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const PROBE = join(here, 'helpers', 'x_keyboard_probe.py');
const LAUNCHER_TITLE = 'DevoduZor \u2014 Spotlight';
const SETTINGS_TITLE = 'Configura\u00e7\u00f5es do DevoduZor';

// "busy" while some client holds the whole keyboard.
const keyboardProbe = () => execFileSync('/usr/bin/python3', [PROBE], { encoding: 'utf8' }).trim();

function windowNamed(title) {
  try {
    const ids = xdotool('search', '--onlyvisible', '--name', title).trim().split('\n').filter(Boolean);
    return ids.length ? ids[0] : null;
  } catch {
    return null; // xdotool search exits 1 when nothing matches
  }
}
const shownLauncher = () => windowNamed(LAUNCHER_TITLE);

function activeWindow() {
  try {
    return xdotool('getactivewindow').trim();
  } catch {
    return null;
  }
}

test('closing Settings while it records the shortcut frees the keyboard, and the shortcut opens the launcher', async () => {
  const app = await launch();
  const other = testWindow(['--title', 'dz-typist', '--geometry', '20,700,300,200', '--entries']);
  try {
    await other.waitLine(/^mapped /);
    // Every step below gives the focus to a window of its choosing, or
    // types: they start once the introduction has shown main, which takes
    // the focus as it maps.
    await mainShown(app);
    await launcherHookInstalled(app);

    const opened = await app.invoke('open_settings_window', {});
    assert.ok(!('err' in opened), JSON.stringify(opened));
    await app.switchTo('settings.html');
    await waitFor(() => app.execute(
      `return document.readyState === 'complete' && !!document.querySelector('#shortcut-btn');`),
      { what: 'the settings page drawn' });
    // The user works in Settings: it is the active window.
    await waitFor(() => {
      const id = windowNamed(SETTINGS_TITLE);
      if (!id) return false;
      if (activeWindow() === id) return true;
      xdotool('windowactivate', id);
      return false;
    }, { interval: 500, what: 'Settings active' });

    // Start recording as the user does, and wait until the keyboard is taken.
    await app.execute(`document.querySelector('#shortcut-btn').click();`);
    await waitFor(() => keyboardProbe() === 'busy', { what: 'the keyboard taken for the recording' });
    assert.equal(await app.execute(`return document.querySelector('#shortcut-btn').classList.contains('recording');`), true);

    // Close Settings with its own button, mid-recording.
    await app.execute(`document.querySelector('#close-btn').click();`);
    await waitFor(async () => !(await app.pages()).some((u) => u.endsWith('/settings.html')),
      { what: 'the settings window gone' });
    await waitFor(() => keyboardProbe() === 'free', { what: 'the keyboard given back' });

    // The shortcut opens the launcher.
    xdotool('key', 'super+space');
    await waitFor(() => {
      const id = shownLauncher();
      return id && activeWindow() === id;
    }, { what: 'the launcher shown and active after the shortcut' });

    // Another program still receives what is typed.
    await waitFor(() => {
      xdotool('windowactivate', other.xid);
      return activeWindow() === other.xid;
    }, { interval: 500, what: 'the test window active' });
    const from = other.lines.length;
    other.send('focus plain');
    await other.waitLine(/^focus plain$/, from, 'the entry focused');
    xdotool('type', '--delay', '20', 'abc');
    await other.waitLine(/^typed plain 3$/, from, 'three keys typed into the other program');
  } finally {
    other.close();
    await app.close();
  }
});
