// Alt+X in the real program, driven with xdotool and
// X clients of the test's own.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, waitFor } from './webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const HOLDER = join(here, 'x_key_holder.py');
const PYTHON = '/usr/bin/python3';

// Whether another client could take Alt+X now.
function altXProbe() {
  return execFileSync(PYTHON, [HOLDER, 'probe'], { encoding: 'utf8' }).trim();
}

function xdotool(...args) {
  execFileSync('xdotool', args);
}

// Starts a child whose stdout lines are collected; resolves once a line
// starting with `ready` appears.
function startClient(cmd, args, { env = process.env, ready } = {}) {
  const child = spawn(cmd, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const lines = [];
  let buf = '';
  child.stdout.on('data', (d) => {
    buf += d;
    let i;
    while ((i = buf.indexOf('\n')) >= 0) {
      lines.push(buf.slice(0, i));
      buf = buf.slice(i + 1);
    }
  });
  child.stderr.on('data', () => {});
  const client = {
    child,
    lines,
    line(prefix) {
      return lines.find((l) => l.startsWith(prefix));
    },
    send(text) {
      child.stdin.write(text + '\n');
    },
    stop() {
      if (child.exitCode === null) child.kill('SIGKILL');
    },
  };
  return waitFor(() => client.line(ready) && client, { what: `${cmd} to print ${ready}` });
}

async function listenToggles(app) {
  await app.switchTo('index.html');
  await app.execute(`window.__toggles = 0;
    window.__SHELL__.event.listen('toggle_morvek', () => { window.__toggles += 1; });`);
}

test('Alt+X follows morvek_shortcut at run time and every press toggles the panel', async () => {
  const app = await launch();
  try {
    await listenToggles(app);
    // Off by default: Alt+X stays free for other programs.
    assert.equal(altXProbe(), 'free');
    const on = await app.invoke('set_setting', { key: 'morvek_shortcut', enabled: true });
    assert.equal(on.ok.morvek_shortcut, true);
    await waitFor(() => altXProbe() === 'busy', { what: 'Alt+X taken by the program' });
    xdotool('key', 'alt+x');
    await waitFor(() => app.execute('return window.__toggles === 1;'), { what: 'first toggle_morvek' });
    xdotool('key', 'alt+x');
    await waitFor(() => app.execute('return window.__toggles === 2;'), { what: 'second toggle_morvek' });
    const off = await app.invoke('set_setting', { key: 'morvek_shortcut', enabled: false });
    assert.equal(off.ok.morvek_shortcut, false);
    await waitFor(() => altXProbe() === 'free', { what: 'Alt+X given back' });
    assert.equal(await app.execute('return window.__toggles;'), 2);
  } finally {
    await app.close();
  }
});

test('when another program holds Alt+X the program keeps running, reports it, and tries again on the next switch', async () => {
  const holder = await startClient(PYTHON, [HOLDER, 'hold'], { ready: 'held' });
  const app = await launch();
  try {
    await listenToggles(app);
    const on = await app.invoke('set_setting', { key: 'morvek_shortcut', enabled: true });
    assert.equal(on.ok.morvek_shortcut, true);
    await waitFor(() => app.log().includes('morvek hotkey: Alt+X is held by another program'),
      { what: 'the refused registration in the log' });
    xdotool('key', 'alt+x');
    await waitFor(() => holder.lines.includes('press'), { what: 'Alt+X at the holder' });
    // The program still answers, and its page heard nothing.
    const s = await app.invoke('get_settings', {});
    assert.equal(s.ok.morvek_shortcut, true);
    assert.equal(await app.execute('return window.__toggles;'), 0);

    holder.stop();
    await waitFor(() => altXProbe() === 'free', { what: 'the holder gone' });
    await app.invoke('set_setting', { key: 'morvek_shortcut', enabled: false });
    await app.invoke('set_setting', { key: 'morvek_shortcut', enabled: true });
    await waitFor(() => altXProbe() === 'busy', { what: 'Alt+X taken on the second try' });
    xdotool('key', 'alt+x');
    await waitFor(() => app.execute('return window.__toggles === 1;'), { what: 'toggle_morvek' });
  } finally {
    holder.stop();
    await app.close();
  }
});
