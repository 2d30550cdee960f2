// Pinned apps in the real program: the picker lists a desktop entry of the
// test's own (from a private XDG_DATA_HOME) with its icon, pinning it keeps
// it in data.json, and a click on it in the Quick access tab, the dock and
// the Home grid starts its program each time.
//
// DZ_QUICK_SHOTS=<folder> also leaves screenshots of the tab, the picker,
// the Home grid and the dock, dark and light.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync, chmodSync } from 'node:fs';
import { join } from 'node:path';
import { launch, tempDir, waitFor } from './webdriver.mjs';
import { STILL } from './helpers/still.mjs';

const SHOTS = process.env.DZ_QUICK_SHOTS || '';
const APP_ID = 'dz-quick-mark.desktop';
const APP_NAME = 'Marcador <b>Rápido</b>';

const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' });
const screenWidth = () => Number(/dimensions:\s+(\d+)x/.exec(execFileSync('xdpyinfo', { encoding: 'utf8' }))[1]);
function windowAt(x, y) {
  const out = xdotool('mousemove', x, y, 'getmouselocation', '--shell');
  return Number(/WINDOW=(\d+)/.exec(out)[1]);
}

function fixture() {
  const home = tempDir('dz-quick-');
  const data = join(home, '.local', 'share');
  const apps = join(data, 'applications');
  mkdirSync(apps, { recursive: true });
  const log = join(home, 'launched.log');
  const script = join(home, 'mark.sh');
  writeFileSync(script, `#!/bin/sh\necho started >> "${log}"\n`);
  chmodSync(script, 0o755);
  const icon = join(home, 'mark.png');
  execFileSync('convert', ['-size', '48x48', 'xc:#ff7a3d', '-fill', '#ffffff', '-draw', 'circle 24,24 24,10', icon],
    { env: { ...process.env, MAGICK_THREAD_LIMIT: '1' } });
  writeFileSync(join(apps, APP_ID), `[Desktop Entry]\nType=Application\nName=${APP_NAME}\nExec=${script}\nIcon=${icon}\n`);
  const launches = () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean).length : 0);
  return { home, launches, env: { HOME: home, XDG_CACHE_HOME: join(home, '.cache'), XDG_DATA_HOME: data } };
}

test('a desktop entry is listed in the picker, pinned, kept in data.json, and started from the tab, the dock and the Home grid', async () => {
  const fx = fixture();
  const app = await launch({ env: fx.env });
  const page = (body, args = []) => app.execute(body, args);
  const file = join(app.dataDir, 'DEVODUZOR', 'data.json');

  async function shot(name) {
    if (!SHOTS) return;
    mkdirSync(SHOTS, { recursive: true });
    await waitFor(() => page(`return document.getAnimations().filter((a) => a.playState === 'running' && !(a instanceof CSSAnimation && a.effect && a.effect.getTiming().iterations === Infinity)).length === 0`),
      { what: 'animations ended before the screenshot' });
    const xwd = join(fx.home, name + '.xwd');
    execFileSync('bash', ['-c', `xwd -root -screen -silent > "${xwd}"`]);
    execFileSync('convert', [xwd, '-crop', '1000x420+460+0', '+repage', join(SHOTS, name + '.png')], { env: { ...process.env, MAGICK_THREAD_LIMIT: '1' } });
  }
  // The cursor tracker collapses the panel while the pointer stays away from
  // it, so the pointer rests on the pill, then inside the open panel.
  const mid = Math.round(screenWidth() / 2);
  async function expanded() {
    xdotool('mousemove', mid, 18);
    await page(`window.MV.ui.expand(false);`);
    await waitFor(() => page(`const r = document.getElementById('morvek').getBoundingClientRect(); return r.width === 880 && r.height === 310;`),
      { what: 'the panel at its full size' });
    await waitFor(() => windowAt(mid, 150) === windowAt(mid, 18), { what: 'the panel to take input' });
  }
  async function setting(key, enabled) {
    const r = await app.invoke('set_setting', { key, enabled });
    assert.ok('ok' in r, JSON.stringify(r));
    await waitFor(() => page(`return window.MV.settings[arguments[0]] === arguments[1];`, [key, enabled]), { what: `${key} on the page` });
  }
  // A real click on an element, through the window's input area. The pointer
  // stays where the user's would: on the item, not on the pill, so the
  // morvek that collapses after a launch is not opened again by hovering.
  // The item is measured once nothing moves it (the panel growing, the tab
  // slider, the strip), and pressed once the window takes input there: the
  // strip below joins the input area only after the panel has grown, and a
  // press outside it goes to the desktop and collapses the morvek.
  async function click(selector) {
    const win = windowAt(mid, 150);
    const geo = Object.fromEntries(xdotool('getwindowgeometry', '--shell', win).trim().split('\n').map((l) => l.split('=')));
    await waitFor(() => page(`const t = document.querySelector(arguments[0]);
      return !!t && ${STILL}(t);`, [selector]),
    { what: `${selector} still` });
    const at = await page(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
      return { x: Math.round((r.left + r.width / 2) * devicePixelRatio), y: Math.round((r.top + r.height / 2) * devicePixelRatio) };`, [selector]);
    // Back inside the panel between looks: a pointer kept outside the input
    // area is one that left, and the native side collapses the morvek.
    await waitFor(() => windowAt(Number(geo.X) + at.x, Number(geo.Y) + at.y) === win || (windowAt(mid, 150), false),
      { what: `the window to take input at ${selector}` });
    xdotool('mousemove', Number(geo.X) + at.x, Number(geo.Y) + at.y, 'click', '1');
    lastClick = { selector, win, geo, at, winAtPoint: windowAt(Number(geo.X) + at.x, Number(geo.Y) + at.y) };
  }
  let lastClick = null;
  async function launchedOnce(before, what) {
    try {
      await waitFor(() => fx.launches() === before + 1, { what });
    } catch (e) {
      const state = await page(`const c = arguments[0]; const el = document.elementFromPoint(c.at.x / devicePixelRatio, c.at.y / devicePixelRatio);
        const t = document.querySelector(c.selector); const r = t && t.getBoundingClientRect();
        return { el: el && (el.id || el.className), tile: r && [r.left, r.top, r.width, r.height], collapsed: document.getElementById('morvek').classList.contains('collapsed'),
          toast: document.getElementById('toast-text').textContent, hover: [...document.querySelectorAll(':hover')].map((x) => x.id || x.className).join(' > ') };`, [lastClick]).catch((err) => err.message);
      throw new Error(`${e.message}; click ${JSON.stringify(lastClick)}; page ${JSON.stringify(state)}`);
    }
    await waitFor(() => page(`return document.getElementById('morvek').classList.contains('collapsed');`), { what: 'the morvek collapsed after the launch' });
  }

  try {
    await app.switchTo('index.html');
    await waitFor(() => page(`return !!window.MV && window.MV.store.state.dataReady &&
      !document.body.classList.contains('booting') && !document.getElementById('pill-view').classList.contains('intro');`),
    { timeout: 60000, what: 'the introduction to end' });
    await expanded();
    await page(`window.MV.layout.switchTab('quick');`);
    await waitFor(() => page(`return !!document.querySelector('#quick-area .quick-empty');`), { what: 'the empty tab' });
    await shot('tab-empty-dark');

    // The picker lists the entry by its name, as text, with its icon.
    await page(`document.getElementById('btn-add-app').click();`);
    const tile = `#pick-grid .pick-tile[data-app-id="${APP_ID}"]`;
    await waitFor(() => page(`return !!document.querySelector(arguments[0]);`, [tile]), { what: 'the entry in the picker', timeout: 60000 });
    assert.equal(await page(`return document.querySelector(arguments[0] + ' .pick-name').textContent;`, [tile]), APP_NAME);
    assert.equal(await page(`return document.querySelector(arguments[0] + ' .pick-name').children.length;`, [tile]), 0);
    await page(`document.querySelector(arguments[0]).scrollIntoView();`, [tile]);
    await waitFor(() => page(`return document.querySelector(arguments[0] + ' .app-icon').classList.contains('has-img');`, [tile]),
      { what: 'the entry\'s icon' });
    await page(`document.querySelector(arguments[0]).click();`, [tile]);
    await shot('picker-dark');
    await page(`document.getElementById('apps-save').click();`);
    const stored = await waitFor(() => existsSync(file) && JSON.parse(readFileSync(file, 'utf8')).apps.find((a) => a.id === APP_ID),
      { what: 'the pinned app in data.json' });
    assert.deepEqual(stored, { id: APP_ID, name: APP_NAME });

    // The tab: a real click on the tile, through the window's input area.
    const tabTile = `#quick-area .app-tile[data-app-id="${APP_ID}"]`;
    await waitFor(() => page(`const t = document.querySelector(arguments[0]); return !!t && t.querySelector('.app-icon').classList.contains('has-img');`, [tabTile]),
      { what: 'the tile in the tab with its icon' });
    await shot('tab-dark');
    await click(tabTile);
    await launchedOnce(0, 'the program started from the tab');

    // The dock: the tab gives way to it.
    await setting('quick_dock', true);
    await expanded();
    const dockItem = `#dock.on .dock-item[data-app-id="${APP_ID}"]`;
    await waitFor(() => page(`return !!document.querySelector(arguments[0]);`, [dockItem]), { what: 'the app in the dock' });
    assert.equal(await page(`return document.querySelector('.nav-btn[data-tab="quick"]').hidden;`), true);
    await shot('dock-dark');
    await click(dockItem);
    await launchedOnce(1, 'the program started from the dock');

    // The Home grid.
    await setting('quick_dock', false);
    assert.equal(await page(`return getComputedStyle(document.getElementById('dock')).display;`), 'none');
    assert.equal(await page(`return document.querySelector('.nav-btn[data-tab="quick"]').hidden;`), false);
    await setting('quick_apps_home', true);
    await expanded();
    await page(`window.MV.layout.switchTab('home');`);
    const homeItem = `#home-quick-panel .home-quick-item[data-app-id="${APP_ID}"]`;
    await waitFor(() => page(`return !!document.querySelector(arguments[0]) && getComputedStyle(document.getElementById('home-quick-panel')).display !== 'none';`, [homeItem]),
      { what: 'the app in the Home grid' });
    await shot('home-dark');
    await click(homeItem);
    await launchedOnce(2, 'the program started from the Home grid');

    if (SHOTS) {
      const r = await app.invoke('set_text_setting', { key: 'theme', value: 'light' });
      assert.ok('ok' in r, JSON.stringify(r));
      await waitFor(() => page(`return document.documentElement.getAttribute('data-theme') === 'light';`), { what: 'the light theme' });
      await expanded();
      await shot('home-light');
      await setting('quick_dock', true);
      await expanded();
      await page(`window.MV.quick.openAppsModal();`);
      await waitFor(() => page(`return !!document.querySelector('#pick-grid .pick-tile');`), { what: 'the picker' });
      await shot('picker-dock-light');
      await page(`window.MV.quick.closeAppsModal();`);
      await setting('quick_dock', false);
      await page(`window.MV.layout.switchTab('quick');`);
      await shot('tab-light');
    }
  } finally {
    await app.close();
  }
});
