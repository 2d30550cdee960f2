// The launcher's file search and apps in the real program: a file made in
// the home is found by name through spotlight_files, previews answer, and
// launch_app starts a desktop entry's program with the user's umask. Then the
// launcher page itself, opened with the shortcut and typed into with real key
// presses: Enter on an app starts it, 2+2*3 answers 8 first, a file shows
// with its preview.
// DZ_LAUNCHER_SHOTS=<folder> also leaves screenshots of the launcher.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync, mkdirSync, chmodSync } from 'node:fs';
import { join } from 'node:path';
import { launch, tempDir, waitFor } from './webdriver.mjs';
import { launcherHookInstalled } from './helpers/launcher.mjs';
import { mainShown } from './helpers/introduction.mjs';

const SHOTS = process.env.DZ_LAUNCHER_SHOTS || '';
const TITLE = 'DevoduZor \u2014 Spotlight';
const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();

function testHome() {
  const home = tempDir('dz-home-');
  mkdirSync(join(home, 'Documents'), { recursive: true });
  return { home, env: { HOME: home, XDG_CACHE_HOME: join(home, '.cache'), XDG_DATA_HOME: join(home, '.local', 'share') } };
}

test('a file made in the home is found by name, and odd queries are answered', async () => {
  const { home, env } = testHome();
  const app = await launch({ env });
  try {
    await app.switchTo('index.html');
    assert.deepEqual(await app.invoke('spotlight_warm', {}), { ok: null });
    const file = join(home, 'Documents', 'quarterly-zephyr-report.txt');
    writeFileSync(file, 'numbers of the quarter');
    writeFileSync(join(home, 'Documents', 'line\nzephyr.txt'), 'x');
    let seq = 0;
    const found = await waitFor(async () => {
      const r = await app.invoke('spotlight_files', { query: 'zephyr report', seq: ++seq });
      assert.ok(!('err' in r), JSON.stringify(r));
      return r.ok.hits.find((h) => h.path === file) ? r.ok : null;
    }, { what: 'the new file among the hits', timeout: 30000 });
    const hit = found.hits.find((h) => h.path === file);
    assert.equal(hit.name, 'quarterly-zephyr-report.txt');
    assert.equal(hit.kind, 'document');
    assert.equal(hit.content, false);
    assert.equal(found.seq, seq);

    const preview = await app.invoke('spotlight_preview', { path: file });
    assert.equal(preview.ok.kind, 'text');
    assert.equal(preview.ok.text, 'numbers of the quarter');
    const gone = await app.invoke('spotlight_preview', { path: join(home, 'nope') });
    assert.equal(gone.err, 'O item não existe mais');

    for (const query of ['"""', 'zephyr" OR "x', 'NEAR(a b) AND *', 'x'.repeat(10000)]) {
      const r = await app.invoke('spotlight_files', { query, seq: ++seq });
      assert.ok('ok' in r, JSON.stringify(r).slice(0, 200));
    }
    // The name with a line break is found as it is.
    const odd = await waitFor(async () => {
      const r = await app.invoke('spotlight_files', { query: 'line', seq: ++seq });
      return r.ok && r.ok.hits.find((h) => h.name === 'line\nzephyr.txt');
    }, { what: 'the name with a line break', timeout: 30000 });
    assert.equal(odd.path, join(home, 'Documents', 'line\nzephyr.txt'));
  } finally {
    await app.close();
  }
});

test('launch_app starts a desktop entry with the umask the program was given', async () => {
  const { home, env } = testHome();
  const apps = join(env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  const mark = join(home, 'launched');
  const script = join(home, 'mark.sh');
  writeFileSync(script, `#!/bin/sh\numask > "${mark}.tmp" && mv "${mark}.tmp" "${mark}"\n`);
  chmodSync(script, 0o755);
  writeFileSync(join(apps, 'dz-e2e-mark.desktop'),
    `[Desktop Entry]\nType=Application\nName=Marcador de teste\nExec=${script}\nIcon=no-such-icon\n`);
  const app = await launch({ env });
  try {
    await app.switchTo('index.html');
    const list = await app.invoke('list_apps', {});
    assert.ok(list.ok.some((a) => a.id === 'dz-e2e-mark.desktop' && a.name === 'Marcador de teste'), JSON.stringify(list).slice(0, 300));
    const icons = await app.invoke('get_app_icons', { ids: ['dz-e2e-mark.desktop'] });
    assert.deepEqual(icons, { ok: [null] });
    assert.deepEqual(await app.invoke('launch_app', { id: 'dz-e2e-mark.desktop' }), { ok: null });
    const umask = await waitFor(() => existsSync(mark) && readFileSync(mark, 'utf8').trim(), { what: 'the launched program' });
    assert.equal(parseInt(umask, 8), process.umask());
    const missing = await app.invoke('launch_app', { id: 'no-such-app.desktop' });
    assert.ok('err' in missing);
  } finally {
    await app.close();
  }
});

// The launcher's X window while it is viewable and active; null otherwise.
function activeLauncher() {
  try {
    const ids = xdotool('search', '--onlyvisible', '--name', TITLE).split('\n').filter(Boolean);
    return ids.length && xdotool('getactivewindow') === ids[0] ? ids[0] : null;
  } catch {
    return null;
  }
}

function shot(xid, name, work) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  const g = Object.fromEntries(xdotool('getwindowgeometry', '--shell', xid).split('\n').map((l) => l.split('=')));
  const xwd = join(work, name + '.xwd');
  execFileSync('bash', ['-c', `xwd -root -screen -silent > "${xwd}"`]);
  execFileSync('convert', [xwd, '-crop', `${g.WIDTH}x${g.HEIGHT}+${g.X}+${g.Y}`, '+repage', join(SHOTS, name + '.png')],
    { env: { ...process.env, MAGICK_THREAD_LIMIT: '1' } });
}

test('the launcher page: the shortcut, a typed app name and Enter start the app; 2+2*3 answers 8; a file shows with its preview', async () => {
  const { home, env } = testHome();
  const apps = join(env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  const mark = join(home, 'launched');
  const script = join(home, 'mark.sh');
  writeFileSync(script, `#!/bin/sh\ntouch "${mark}"\n`);
  chmodSync(script, 0o755);
  writeFileSync(join(apps, 'dz-e2e-zorblax.desktop'), `[Desktop Entry]\nType=Application\nName=Zorblax Studio\nExec=${script}\n`);
  const file = join(home, 'Documents', 'quarterly-zephyr-report.txt');
  writeFileSync(file, 'numbers of the quarter\nrevenue up, costs down\n');
  const app = await launch({ env });
  try {
    // The launcher closes when another window takes the focus, as main does
    // when the introduction shows it: the keys are pressed once it has.
    await mainShown(app);
    await launcherHookInstalled(app);
    const open = async () => {
      xdotool('mousemove', 960, 500);
      xdotool('key', 'super+space');
      return waitFor(() => activeLauncher(), { what: 'the launcher shown and active' });
    };
    await app.switchTo('spotlight.html');
    const page = (body, args = []) => app.execute(body, args);
    // The page has its app list before anything is typed.
    await waitFor(() => page('return window.SP && SP.S.apps.some((a) => a.name === "Zorblax Studio")'), { what: 'the app list on the page' });

    let xid = await open();
    xdotool('type', '--delay', '40', 'zorbl');
    await waitFor(() => page('return SP.S.items[SP.S.sel] && SP.S.items[SP.S.sel].title'), { what: 'a selected result' })
      .then((t) => assert.equal(t, 'Zorblax Studio'));
    assert.equal(await page('return document.querySelector("#list .row.sel .t").textContent'), 'Zorblax Studio');
    assert.equal(await page('return document.querySelector("#preview .pv-title").textContent'), 'Zorblax Studio');
    shot(xid, 'launcher-app', home);
    xdotool('key', 'Return');
    await waitFor(() => existsSync(mark), { what: 'the app started by Enter' });
    await waitFor(() => !activeLauncher() && page('return document.getElementById("q").value === ""'), { what: 'the launcher closed and reset' });

    // Its launch is remembered: the empty field suggests it.
    xid = await open();
    await waitFor(() => page('return [...document.querySelectorAll("#list .row .t")].map((e) => e.textContent).join("|") === "Zorblax Studio"'),
      { what: 'the suggestion' });
    shot(xid, 'launcher-suggestions', home);

    xdotool('type', '--delay', '40', '2+2*3');
    await waitFor(() => page('const r = document.querySelector("#list .row"); return r && r.classList.contains("answer") && r.querySelector(".big").textContent === "8"'),
      { what: 'the answer 8 first' });
    shot(xid, 'launcher-calc', home);
    xdotool('key', 'Escape');
    await waitFor(() => page('return document.getElementById("q").value === ""'), { what: 'the field cleared by Escape' });

    xdotool('type', '--delay', '40', 'zephyr report');
    await waitFor(() => page(`return SP.S.items.some((i) => i.path === ${JSON.stringify(file)})`), { what: 'the file among the results', timeout: 60000 });
    await waitFor(() => page('return document.querySelector("#list .row.sel .t") && document.querySelector("#list .row.sel .t").textContent'),
      { what: 'the selected file' }).then((t) => assert.equal(t, 'quarterly-zephyr-report.txt'));
    const preview = await waitFor(() => page('const t = document.querySelector("#preview .pv-text"); return t && t.textContent'),
      { what: 'the file preview' });
    assert.equal(preview, 'numbers of the quarter\nrevenue up, costs down\n');
    shot(xid, 'launcher-file', home);
    xdotool('key', 'ctrl+y');
    await waitFor(() => page('return document.getElementById("panel").classList.contains("big")'), { what: 'the large preview' });
    shot(xid, 'launcher-file-big', home);
    xdotool('key', 'Escape');

    await app.invoke('set_text_setting', { key: 'theme', value: 'light' });
    await waitFor(() => page('return document.documentElement.getAttribute("data-theme") === "light"'), { what: 'the light theme' });
    shot(xid, 'launcher-file-light', home);
    xdotool('key', 'Escape');
    await waitFor(() => page('return document.getElementById("q").value === ""'), { what: 'the field cleared by Escape' });
    xdotool('key', 'Escape');
    await waitFor(() => !activeLauncher(), { what: 'the launcher closed by Escape' });
  } finally {
    await app.close();
  }
});
