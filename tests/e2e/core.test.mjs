// Start-up files, settings, the data store, the tray and quitting, in the
// real program.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launch, tempDir, waitFor, sleep } from './webdriver.mjs';

test('first start writes account.json with a fresh v4 device id and no settings.json', async () => {
  const app = await launch();
  try {
    const dir = join(app.dataDir, 'DEVODUZOR');
    const account = await waitFor(() => existsSync(join(dir, 'account.json')) && readFileSync(join(dir, 'account.json'), 'utf8'),
      { what: 'account.json' });
    const rec = JSON.parse(account);
    assert.match(rec.device_id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(rec.user, null);
    assert.equal(existsSync(join(dir, 'settings.json')), false);
    assert.equal(existsSync(join(dir, 'session.bin')), false);
  } finally {
    await app.close();
  }
});

test('set_setting rewrites settings.json and every open window hears settings_changed', async () => {
  const app = await launch();
  try {
    const dir = join(app.dataDir, 'DEVODUZOR');
    // main and settings stay open; the splash closes on its own schedule.
    await app.switchTo('index.html');
    const opened = await app.invoke('open_settings_window', {});
    assert.ok(!('err' in opened), JSON.stringify(opened));
    const pages = ['index.html', 'settings.html'];
    for (const p of pages) {
      await app.switchTo(p);
      await app.execute(`window.__heard = []; window.__SHELL__.event.listen('settings_changed', (e) => window.__heard.push(e.payload));`);
    }
    const before = await app.invoke('get_settings', {});
    const next = !before.ok.auto_hide;
    const r = await app.invoke('set_setting', { key: 'auto_hide', enabled: next });
    assert.equal(r.ok.auto_hide, next);
    const file = JSON.parse(readFileSync(join(dir, 'settings.json'), 'utf8'));
    assert.equal(file.auto_hide, next);
    for (const p of pages) {
      await app.switchTo(p);
      const heard = await waitFor(() => app.execute(`return window.__heard.length ? window.__heard : null;`),
        { what: `settings_changed in ${p}` });
      assert.equal(heard[0].auto_hide, next);
    }
    const refused = await app.invoke('set_setting', { key: 'no_such_key', enabled: true });
    assert.equal(refused.err, 'configuração desconhecida');
  } finally {
    await app.close();
  }
});

test('a corrupt data.json is moved to data.corrupt.json', async () => {
  const dataDir = tempDir('dz-data-');
  const dir = join(dataDir, 'DEVODUZOR');
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  writeFileSync(join(dir, 'data.json'), '{"version": 1, "todos": [');
  const app = await launch({ dataDir });
  try {
    await app.switchTo('index.html');
    const r = await app.invoke('load_data', {});
    assert.deepEqual(r, { ok: null });
    assert.equal(readFileSync(join(dir, 'data.corrupt.json'), 'utf8'), '{"version": 1, "todos": [');
    assert.equal(existsSync(join(dir, 'data.json')), false);
    const saved = await app.invoke('save_data', { data: { version: 1, todos: [] } });
    assert.deepEqual(saved, { ok: null });
    assert.deepEqual(JSON.parse(readFileSync(join(dir, 'data.json'), 'utf8')), { todos: [], version: 1 });
  } finally {
    await app.close();
  }
});

const TRAY_TEXTS = {
  'pt_BR.UTF-8': ['Mostrar/Ocultar DevoduZor', 'Abrir Spotlight', 'Configurações', 'Sobre o DevoduZor', '', 'Sair do DevoduZor'],
  'en_US.UTF-8': ['Show/Hide DevoduZor', 'Open Spotlight', 'Settings', 'About DevoduZor', '', 'Quit DevoduZor'],
};

for (const [lang, texts] of Object.entries(TRAY_TEXTS)) {
  test(`the tray menu has its six entries in the user's language (${lang})`, async () => {
    const app = await launch({ env: { LANGUAGE: '', LC_ALL: '', LC_MESSAGES: '', LANG: lang } });
    try {
      await app.switchTo('index.html');
      const menu = await waitFor(async () => {
        const r = await app.invoke('plugin:test|tray_menu', {});
        return r.ok && r.ok.items.length ? r.ok : null;
      }, { what: 'tray menu' });
      assert.deepEqual(menu.items.map((i) => (i.separator ? '' : i.text)), texts);
      assert.deepEqual(menu.items.map((i) => i.id), ['toggle', 'spotlight', 'settings', 'about', '', 'quit']);
    } finally {
      await app.close();
    }
  });
}

test('quit plays the farewell on a visible morvek and exits 0', async () => {
  const app = await launch({ recordExit: true });
  try {
    await app.switchTo('index.html');
    // The introduction shows the morvek once the splash has had its time.
    await waitFor(async () => (await app.invoke('plugin:window|is_visible', {})).ok === true,
      { what: 'main shown', timeout: 90000 });
    await app.execute(`window.__explode = 0; window.__SHELL__.event.listen('morvek_explode', () => window.__explode++);`);
    const started = Date.now();
    await app.invoke('plugin:test|tray_activate', { id: 'quit' });
    await app.invoke('plugin:test|tray_activate', { id: 'quit' });
    // Read once: the program may be gone soon after the farewell starts.
    assert.equal(await waitFor(() => app.execute(`return window.__explode;`), { what: 'morvek_explode' }), 1);
    // The program ends after the farewell: the driver loses its pages.
    await waitFor(async () => {
      try {
        await app.handles();
        return false;
      } catch {
        return true;
      }
    }, { what: 'exit', timeout: 60000 });
    assert.ok(Date.now() - started >= 1400, 'the exit waits for the farewell');
    assert.equal(await waitFor(() => app.exitCode() !== null && { code: app.exitCode() }, { what: 'exit code' }).then((r) => r.code), 0);
  } finally {
    await app.close();
  }
});
