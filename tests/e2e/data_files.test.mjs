// What the real program leaves in its folders, and what a page can send it:
// private modes, leftovers of a killed save, deep and broken arguments.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, tempDir, waitFor } from './webdriver.mjs';

// Every folder and file under `root`, with its permission bits.
function modes(root) {
  const out = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const p = join(dir, name);
      const st = lstatSync(p);
      if (st.isSymbolicLink()) continue;
      out.push({ path: p.slice(root.length + 1), dir: st.isDirectory(), mode: st.mode & 0o777 });
      if (st.isDirectory()) walk(p);
    }
  };
  walk(root);
  return out;
}

test('every folder the program makes is 0700 and every file 0600, web data included; leftovers of a killed save go', async () => {
  const dataDir = tempDir('dz-modes-');
  const dir = join(dataDir, 'DEVODUZOR');
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const leftovers = ['.settings.json.a1B2c3', '.account.json.Zz9Yy8'];
  for (const name of leftovers) writeFileSync(join(dir, name), '{"partial":', { mode: 0o600 });
  writeFileSync(join(dir, 'notes.txt'), 'the user\'s own file');

  const app = await launch({ dataDir });
  try {
    await app.switchTo('index.html');
    assert.deepEqual(await app.invoke('save_data', { data: { version: 1 } }), { ok: null });
    assert.ok('ok' in (await app.invoke('set_setting', { key: 'auto_hide', enabled: true })));
    await app.execute(`localStorage.setItem('dz-mode-check', 'x'.repeat(1000));`);
    // Page storage reaches the disk a moment later.
    await waitFor(() => modes(join(dir, 'webview')).some((e) => !e.dir && /localstorage/i.test(e.path)),
      { what: 'page storage on disk', timeout: 30000 });
    for (const name of leftovers) assert.equal(existsSync(join(dir, name)), false, name);
    assert.equal(readFileSync(join(dir, 'notes.txt'), 'utf8'), 'the user\'s own file');

    const wrong = modes(dir)
      .filter((e) => e.path !== 'notes.txt')
      .filter((e) => e.mode !== (e.dir ? 0o700 : 0o600))
      .map((e) => `${e.path} ${e.mode.toString(8)}`);
    assert.deepEqual(wrong, []);
    for (const name of ['webview', 'webview-cache', 'data.json', 'settings.json', 'account.json'])
      assert.ok(existsSync(join(dir, name)), name);
  } finally {
    await app.close();
  }
});

test('a data.json the program cannot read, or could not save again, is kept: the page says so and a new task does not replace it', async () => {
  const tasks = JSON.stringify({ version: 1, todos: [1, 2, 3].map((i) => (
    { id: i, text: `tarefa ${i}`, date: `2026-01-0${i}`, time: '09:00', done: false })) });
  const big = JSON.stringify({ version: 1, clips: [{ id: 1, type: 'text', text: 'A'.repeat(65 * 1024 * 1024) }] });
  // Root reads any file: without these two capabilities it is refused like a user.
  const asAUser = process.getuid() === 0 ? ['setpriv', '--bounding-set', '-dac_override,-dac_read_search'] : [];
  const cases = [
    { name: 'permission denied', bytes: tasks, mode: 0o000, prefix: asAUser },
    { name: 'larger than 64 MiB', bytes: big, mode: 0o600, prefix: [] },
  ];
  for (const c of cases) {
    const dataDir = tempDir('dz-unread-');
    const dir = join(dataDir, 'DEVODUZOR');
    mkdirSync(dir, { recursive: true, mode: 0o700 });
    const file = join(dir, 'data.json');
    writeFileSync(file, c.bytes, { mode: 0o600 });
    chmodSync(file, c.mode);
    const app = await launch({ dataDir, prefix: c.prefix });
    try {
      await app.switchTo('index.html');
      // The toast's text in the page's language.
      const toastSays = (text) => app.execute(`return document.getElementById('toast-text').textContent === MV.tt(arguments[0]);`, [text]);
      await waitFor(() => toastSays('Não foi possível ler os dados salvos'), { what: `${c.name}: the load failure told` });
      // The page goes on: a task added from its bar is listed, and its save is refused.
      await app.execute(`MV.tasks.toggleTaskBar(true);
        document.getElementById('task-bar-input').value = 'nova';
        MV.tasks.addNewTask();`);
      await waitFor(() => toastSays('Erro ao salvar os dados'), { what: `${c.name}: the refused save told` });
      assert.deepEqual(await app.execute(`return MV.store.data.todos.map((t) => t.text);`), ['nova'], c.name);
      assert.equal(statSync(file).mode & 0o777, c.mode, c.name);
      assert.ok(readFileSync(file).equals(Buffer.from(c.bytes)), `${c.name}: the file is kept, byte for byte`);
      assert.deepEqual(readdirSync(dir).filter((n) => n.startsWith('data')), ['data.json'], c.name);
    } finally {
      await app.close();
    }
  }
});

test('half an emoji saves as U+FFFD; too deep an argument is refused in one line and the program goes on', async () => {
  const app = await launch();
  try {
    const file = join(app.dataDir, 'DEVODUZOR', 'data.json');
    await app.switchTo('index.html');
    const emoji = '\u{1F600}';
    const half = emoji.slice(0, 1);
    assert.deepEqual(await app.invoke('save_data', { data: { notes: [`ok ${half}`, emoji] } }), { ok: null });
    assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), { notes: ['ok \uFFFD', emoji] });
    const before = readFileSync(file, 'utf8');

    for (const depth of [600, 45000, 100000]) {
      const r = await app.executeAsync(
        `const done = arguments[arguments.length - 1];
         let v = 0;
         for (let i = 0; i < arguments[0]; i++) v = [v];
         window.__SHELL__.core.invoke('save_data', { data: v }).then(
           (x) => done({ ok: x === undefined ? null : x }), (e) => done({ err: String(e) }));`,
        [depth],
      );
      assert.ok(typeof r.err === 'string', `${depth}: ${JSON.stringify(r).slice(0, 200)}`);
      assert.equal(r.err.includes('\n'), false, r.err);
      assert.equal(readFileSync(file, 'utf8'), before, `${depth}: nothing written`);
    }
    const r600 = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       let v = 0;
       for (let i = 0; i < 600; i++) v = [v];
       window.__SHELL__.core.invoke('save_data', { data: v }).then(() => done('saved'), (e) => done(e));`,
    );
    assert.equal(r600, 'invalid argument data for command save_data: arrays and objects nested more than 512 deep');
    assert.ok('ok' in (await app.invoke('get_settings', {})), 'the program still answers');
  } finally {
    await app.close();
  }
});

test('an unknown name is echoed on one short line', async () => {
  const app = await launch();
  try {
    await app.switchTo('index.html');
    const cases = [
      ['get\nsettings', 'command get\\nsettings not found'],
      ['x'.repeat(100000), `command ${'x'.repeat(64)}\u2026 not found`],
    ];
    for (const [name, error] of cases) assert.deepEqual(await app.invoke(name, {}), { err: error });
  } finally {
    await app.close();
  }
});
