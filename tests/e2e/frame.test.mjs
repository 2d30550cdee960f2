// The real program under Xvfb: windows, bridge, assets, page storage and the
// single-instance guard.

import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, mkdirSync, mkdtempSync, chmodSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { launch, BINARY, waitFor, tempDir } from './webdriver.mjs';

const app = await launch();
after(() => app.close());

// The managed windows on screen, as the X client list watcher prints them on
// each change: a series of [[id, role, pid], ...].
function watchShownWindows() {
  const proc = spawn('python3', [join(import.meta.dirname, 'x_client_list.py')], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lists = [];
  let ready = false;
  let rest = '';
  proc.stdout.setEncoding('utf8');
  proc.stdout.on('data', (chunk) => {
    rest += chunk;
    for (let i = rest.indexOf('\n'); i >= 0; i = rest.indexOf('\n')) {
      const line = rest.slice(0, i);
      rest = rest.slice(i + 1);
      if (line === 'ready') ready = true;
      else if (line.startsWith('[')) lists.push(JSON.parse(line));
    }
  });
  return { lists, ready: () => ready && lists.length > 0, stop: () => proc.kill() };
}

test('starts with main and splash created, main not shown', async () => {
  // Watched on the X server rather than through the driver, which on a busy
  // machine can attach after the splash has gone.
  const shown = watchShownWindows();
  try {
    await waitFor(shown.ready, { what: 'the window list watcher' });
    const own = await launch();
    try {
      // The program's windows are those of the process started with its data folder.
      const mine = new Map();
      const isOwn = (pid) => {
        if (!mine.has(pid)) {
          try {
            mine.set(pid, readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`APPDATA=${own.dataDir}`));
          } catch { mine.set(pid, false); }
        }
        return mine.get(pid);
      };
      const ours = (list) => list.filter(([, , pid]) => isOwn(pid)).map(([, role]) => role);
      await waitFor(() => shown.lists.some((l) => ours(l).includes('main')), { timeout: 60000, what: 'main on screen' });
      const series = shown.lists.map(ours);
      const firstSplash = series.findIndex((l) => l.includes('splash'));
      const firstMain = series.findIndex((l) => l.includes('main'));
      assert.ok(firstSplash >= 0, `the splash was shown: ${JSON.stringify(series)}`);
      assert.ok(firstSplash < firstMain, `the splash before main: ${JSON.stringify(series)}`);
      assert.ok(!series.some((l) => l.includes('splash') && l.includes('main')), `main not shown beside the splash: ${JSON.stringify(series)}`);
      assert.deepEqual(series[series.length - 1], ['main'], 'main alone once the introduction ends');
      // Main's page was made at the start, hidden, and is the program's only page left.
      const pages = (await own.pages()).filter((u) => u.startsWith('devoduzor://'));
      assert.deepEqual(pages.map((u) => u.replace('devoduzor://localhost/', '')), ['index.html']);
    } finally {
      await own.close();
    }
  } finally {
    shown.stop();
  }
});

test('invoke resolves a known command and rejects an unknown one with the name as sent', async () => {
  await app.switchTo('index.html');
  const known = await app.invoke('get_settings', {});
  assert.ok(known.ok && typeof known.ok === 'object', JSON.stringify(known));
  for (const name of ['nope', 'Get_settings', 'get_settings ', 'get_setting']) {
    const r = await app.invoke(name, {});
    assert.ok(typeof r.err === 'string' && r.err.includes(name), `${name}: ${JSON.stringify(r)}`);
  }
});

test('bad arguments get one-line errors and the program keeps running', async () => {
  await app.switchTo('index.html');
  const cases = [
    ['set_number_setting', { key: 'x', value: 5.0 + 0.5 }],
    ['set_setting', [1, 2]],
    ['set_setting', { key: 'auto_hide', enabled: 1 }],
  ];
  for (const [cmd, args] of cases) {
    const r = await app.invoke(cmd, args);
    assert.equal(typeof r.err, 'string', JSON.stringify(r));
    assert.ok(!r.err.includes('\n'));
  }
  const raw = await app.executeAsync(
    `const done = arguments[0];
     window.__SHELL__.core.invoke('set_text_setting', new Uint8Array([1, 2, 3])).then(
       (v) => done({ ok: v }), (e) => done({ err: e }));`);
  assert.equal(typeof raw.err, 'string');
  const big = await app.executeAsync(
    `const done = arguments[0];
     window.__SHELL__.core.invoke('set_text_setting', { key: 'x'.repeat(50 * 1024 * 1024), value: 'y' }).then(
       (v) => done({ ok: v }), (e) => done({ err: String(e).slice(0, 200) }));`);
  assert.equal(typeof big.err, 'string');
  const still = await app.invoke('get_settings', {});
  assert.ok(still.ok);
});

test('a built-in operation outside the page permissions is refused by name', async () => {
  await app.switchTo('index.html');
  for (const op of ['window|close', 'window|set_size', 'updater|check']) {
    const r = await app.invoke(`plugin:${op}`, {});
    assert.ok(typeof r.err === 'string' && r.err.includes(op.replace('|', ':')), JSON.stringify(r));
  }
  const focus = await app.invoke('plugin:window|set_focus', {});
  assert.deepEqual(focus, { ok: null });
});

test('assets: /settings serves the settings page, an unknown image the index markup', async () => {
  await app.switchTo('index.html');
  const r = await app.executeAsync(
    `const done = arguments[0];
     Promise.all(['/settings', '/img/none.png', '/index.html', '/'].map((p) =>
       fetch(p).then((res) => res.text().then((t) => ({ status: res.status, type: res.headers.get('content-type'), text: t })))))
     .then(done, (e) => done(String(e)));`);
  const [settings, none, index, root] = r;
  assert.equal(settings.status, 200);
  assert.match(settings.text, /<html/i);
  assert.match(settings.type, /text\/html/);
  assert.ok(settings.text.includes('settings') || settings.text.includes('Configura'));
  assert.equal(none.text, index.text);
  assert.equal(root.text, index.text);
});

test('localStorage written in one window is read in another', async () => {
  await app.switchTo('index.html');
  const opened = await app.invoke('open_settings_window', {});
  assert.ok(!('err' in opened), JSON.stringify(opened));
  await app.switchTo('settings.html');
  const stamp = `v-${Date.now()}`;
  await app.execute(`localStorage.setItem('dz-e2e-probe', arguments[0]);`, [stamp]);
  await app.switchTo('index.html');
  const read = await app.execute(`return localStorage.getItem('dz-e2e-probe');`);
  assert.equal(read, stamp);
});

// The exit code of `child`; an error saying `still` when it runs on past `ms`.
function exitOf(child, ms, still) {
  return new Promise((res, rej) => {
    const t = setTimeout(() => rej(new Error(still)), ms);
    child.on('exit', (c) => {
      clearTimeout(t);
      res(c);
    });
  });
}

test('a second start exits 0 within seconds and writes nothing', async () => {
  const before = readdirSync(app.dataDir).sort();
  const child = spawn(BINARY, [], { env: app.env, stdio: 'ignore' });
  const code = await exitOf(child, 30000, 'second start still running');
  assert.equal(code, 0);
  assert.deepEqual(readdirSync(app.dataDir).sort(), before);
});

test('a runtime folder that appears after the first start does not let a second start run beside it', async () => {
  // Both starts are the program alone: a WebDriver would make the runtime
  // folder before the first start takes its guard.
  const base = tempDir('dz-later-');
  const runtime = join(base, 'run');
  const env = {
    ...process.env,
    APPDATA: join(base, 'data'),
    XDG_CONFIG_HOME: join(base, 'config'),
    XDG_CACHE_HOME: join(base, 'cache'),
    TMPDIR: mkdtempSync(join(base, 'tmp-')),
    XDG_RUNTIME_DIR: runtime,
  };
  const first = spawn(BINARY, [], { env, stdio: 'ignore' });
  let second;
  try {
    // Past its guard: the first start writes its account file.
    await waitFor(() => existsSync(join(base, 'data', 'DEVODUZOR', 'account.json')) || first.exitCode !== null,
      { what: 'the first start running' });
    assert.equal(first.exitCode, null);
    // The desktop's services may have made the runtime folder by now.
    mkdirSync(runtime, { recursive: true });
    chmodSync(runtime, 0o700);
    second = spawn(BINARY, [], { env, stdio: 'ignore' });
    assert.equal(await exitOf(second, 60000, 'the second start is running beside the first'), 0);
    assert.equal(first.exitCode, null);
  } finally {
    for (const p of [second, first]) {
      if (p && p.exitCode === null && p.signalCode === null) {
        p.kill('SIGKILL');
        await new Promise((r) => p.once('exit', r));
      }
    }
  }
});
