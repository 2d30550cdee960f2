// The shell's own window operations and the page bridge, in the real
// program: focus never reveals a window, the keep-above state is the live
// one, the bridge answers the top frame alone and its global is frozen
// through, and the settings window's shadow follows the compositor.

import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { launch, waitFor } from './webdriver.mjs';
import { readWindow, startWindowManager, startXvfb } from './helpers/x_clients.mjs';

const app = await launch();
after(() => app.close());

test('set_focus on a hidden window leaves it hidden', async () => {
  await app.switchTo('index.html');
  // The introduction shows main once; from then on only the page hides it.
  await waitFor(async () => (await app.invoke('plugin:window|is_visible', {})).ok === true,
    { what: 'main shown', timeout: 30000 });
  assert.deepEqual(await app.invoke('hide', {}), { ok: null });
  assert.deepEqual(await app.invoke('plugin:window|is_visible', {}), { ok: false });
  assert.deepEqual(await app.invoke('plugin:window|set_focus', {}), { ok: null });
  assert.deepEqual(await app.invoke('plugin:window|is_visible', {}), { ok: false });
});

test('is_always_on_top answers the state the window was last given', async () => {
  await app.switchTo('index.html');
  const steps = [
    // [command, args, expected keep-above of main afterwards]
    ['set_setting', { key: 'always_on_top', enabled: true }, true],
    ['set_setting', { key: 'always_on_top', enabled: false }, false],
    ['set_panel_topmost', { on: true }, true],
    ['set_panel_topmost', { on: false }, false],
  ];
  for (const [cmd, args, on] of steps) {
    const r = await app.invoke(cmd, args);
    assert.ok(!('err' in r), `${cmd}: ${JSON.stringify(r)}`);
    assert.deepEqual(await app.invoke('plugin:window|is_always_on_top', {}), { ok: on }, `${cmd} ${JSON.stringify(args)}`);
  }
});

test('__SHELL__ is frozen at every depth', async () => {
  await app.switchTo('index.html');
  const r = await app.execute(`
    const seen = new Set();
    const open = [];
    (function walk(o, path) {
      if (seen.has(o)) return;
      seen.add(o);
      if (!Object.isFrozen(o)) open.push(path);
      for (const k of Reflect.ownKeys(o)) {
        const d = Object.getOwnPropertyDescriptor(o, k);
        const v = d && d.value;
        if (v && (typeof v === 'object' || typeof v === 'function')) walk(v, path + '.' + String(k));
      }
    })(window.__SHELL__, '__SHELL__');
    const invoke = window.__SHELL__.core.invoke;
    try { window.__SHELL__.core.invoke = () => Promise.resolve('replaced'); } catch (e) {}
    try { window.__SHELL__.window.getCurrentWindow().setFocus = null; } catch (e) {}
    return { open, same: window.__SHELL__.core.invoke === invoke,
             focus: typeof window.__SHELL__.window.getCurrentWindow().setFocus };`);
  assert.deepEqual(r, { open: [], same: true, focus: 'function' });
  assert.ok((await app.invoke('get_settings', {})).ok);
});

test('a page script that replaces the port never sees a message', async () => {
  await app.switchTo('index.html');
  const seen = await app.executeAsync(`
    const done = arguments[0];
    // The method lives on the handlers' prototype, shared by every handler.
    const proto = Object.getPrototypeOf(window.webkit.messageHandlers.__dz);
    const original = proto.postMessage;
    const caught = [];
    proto.postMessage = function (m) { caught.push(m); return original.apply(this, arguments); };
    window.__SHELL__.core.invoke('get_settings', {}).then(
      (v) => { proto.postMessage = original; done({ answered: !!v, caught: caught.length }); },
      (e) => { proto.postMessage = original; done({ error: String(e), caught: caught.length }); });`);
  assert.deepEqual(seen, { answered: true, caught: 0 });
});

test('frames inside a page get no way to post to the bridge', async () => {
  await app.switchTo('index.html');
  // A blank frame, and a page of our own loaded as a frame.
  for (const src of ['about:blank', '/splash.html']) {
    const r = await app.executeAsync(`
    const done = arguments[1];
    const f = document.createElement('iframe');
    f.src = arguments[0];
    f.onload = () => {
      try {
        const w = f.contentWindow;
        const reach = !!(w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.__dz);
        const shell = typeof w.__SHELL__;
        const ready = w.document.readyState;
        const loaded = !!(w.document.body && w.document.body.childElementCount);
        f.remove();
        done({ reach, shell, ready, loaded });
      } catch (e) {
        done({ error: String(e) });
      }
    };
    document.body.appendChild(f);`, [src]);
    if (src === 'about:blank') {
      assert.deepEqual(r, { reach: false, shell: 'undefined', ready: 'complete', loaded: false }, src);
    } else {
      // The pages' policy refuses every frame: none of our pages, nor any
      // other content, loads inside one, so nothing can run there.
      assert.deepEqual({ shell: r.shell, ready: r.ready, loaded: r.loaded }, { shell: 'undefined', ready: 'complete', loaded: false }, src);
    }
  }
  // The top frame keeps its bridge.
  assert.ok((await app.invoke('get_settings', {})).ok);
});

// --- the settings window's shadow, on X servers of the test's own ---------

async function startX({ composite }) {
  const x = await startXvfb();
  try {
    const wm = await startWindowManager(x.display, { composite });
    return {
      display: x.display,
      async stop() {
        await wm.stop();
        await x.stop();
      },
    };
  } catch (e) {
    await x.stop();
    throw e;
  }
}

function windowIdsNamed(display, name) {
  try {
    return execFileSync('xdotool', ['search', '--name', `^${name}$`], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' })
      .split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// The window's _GTK_FRAME_EXTENTS, null when it has none, GONE when the
// window no longer exists.
const GONE = Symbol('gone');
function frameExtents(display, id) {
  const out = readWindow('xprop', ['-display', display, '-id', id, '_GTK_FRAME_EXTENTS']);
  if (out === null) return GONE;
  const m = out.match(/=\s*([\d, ]+)/);
  return m ? m[1].split(',').map((n) => Number(n.trim())) : null;
}

for (const composite of [true, false]) {
  test(`the settings window has a shadow only where a compositor runs (${composite ? 'compositing' : 'plain X'})`, async () => {
    const x = await startX({ composite });
    let own = null;
    try {
      // Inside: a start that fails still stops the X server, whose process
      // would keep this file running.
      own = await launch({ env: { DISPLAY: x.display } });
      await own.switchTo('index.html');
      assert.deepEqual(await own.invoke('open_settings_window', {}), { ok: null });
      await own.switchTo('settings.html', { timeout: 30000 });
      await waitFor(async () => (await own.invoke('plugin:window|is_visible', {})).ok === true, { what: 'settings shown' });
      // The page keeps its size whatever the frame around it.
      assert.deepEqual(await own.invoke('plugin:window|inner_size', {}), { ok: { width: 780, height: 540 } });
      const ids = await waitFor(() => {
        const found = windowIdsNamed(x.display, 'Configurações do DevoduZor');
        return found.length ? found : null;
      }, { what: 'settings X window' });
      const extents = ids.map((id) => frameExtents(x.display, id)).find(Boolean) || null;
      if (composite) {
        assert.ok(extents && extents.length === 4 && extents.every((n) => n > 0), JSON.stringify(extents));
      } else {
        assert.equal(extents, null);
      }
      // No other window has a frame of its own: main is transparent and
      // borderless. The splash, also named DevoduZor, may be destroyed by the
      // introduction between the list and the read: a window gone has no frame.
      for (const id of windowIdsNamed(x.display, 'DevoduZor')) {
        const own = frameExtents(x.display, id);
        if (own !== GONE) assert.equal(own, null, `window ${id}`);
      }
    } finally {
      if (own) await own.close();
      await x.stop();
    }
  });
}
