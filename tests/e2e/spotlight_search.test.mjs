// The launcher's file search and apps in the real program: a file made in
// the home is found by name through spotlight_files, previews answer, and
// launch_app starts a desktop entry's program with the user's umask.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync, mkdirSync, chmodSync } from 'node:fs';
import { join } from 'node:path';
import { launch, tempDir, waitFor } from './webdriver.mjs';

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
