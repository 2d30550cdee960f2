// An account service that holds every reply must not hold up the local
// commands: with ten account and calendar calls waiting on it, the
// launcher's file search and previews and the media controls still answer,
// while those ten are still unanswered.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, tempDir, waitFor } from './webdriver.mjs';
import { startAccountService } from './helpers/account_service.mjs';

const USER = { first_name: 'Rui', last_name: 'Prado', email: 'rui.lento@example.test', password: 'servico-lento-77' };
const HELD = 10;

test('ten account and calendar calls held by the service leave file search, previews and media controls answering', async (t) => {
  const server = await startAccountService();
  const home = tempDir('dz-home-');
  mkdirSync(join(home, 'Documents'), { recursive: true });
  const env = {
    HOME: home, XDG_CACHE_HOME: join(home, '.cache'), XDG_DATA_HOME: join(home, '.local', 'share'),
    DEVODUZOR_API_BASE: server.base, DEVODUZOR_API_CA_FILE: server.ca,
  };
  let app;
  let released = false;
  try {
    await server.control({ op: 'add_user', ...USER });
    await server.control({ op: 'calendar', email: USER.email, connected: true });
    app = await launch({ env });
    await app.switchTo('index.html');
    const signedIn = await app.invoke('account_login', { email: USER.email, password: USER.password });
    assert.ok('ok' in signedIn, JSON.stringify(signedIn));

    // The file the search finds, indexed before the service slows down.
    const file = join(home, 'Documents', 'slow-service-notes.txt');
    writeFileSync(file, 'notes about a slow service');
    assert.deepEqual(await app.invoke('spotlight_warm', {}), { ok: null });
    let seq = 0;
    await waitFor(async () => {
      const r = await app.invoke('spotlight_files', { query: 'slow service notes', seq: ++seq });
      return r.ok && r.ok.hits.some((h) => h.path === file);
    }, { what: 'the file indexed', timeout: 30000 });

    // From now on the service holds every reply until released.
    // (The pages' own account calls are held too, so the count is generous.)
    await server.control({ op: 'script', path: '*', times: 1000, reply: { hold: 'slow', status: 503 } });
    const now = Date.now();
    const day = { timeMin: new Date(now - 86400000).toISOString(), timeMax: new Date(now + 86400000).toISOString() };
    await app.execute(
      `window.__heldAnswers = 0;
       const calls = [['account_refresh', {}], ['devices_list', {}], ['calendar_status', {}], ['calendar_events', arguments[1]]];
       for (let i = 0; i < arguments[0]; i++) {
         const [name, args] = calls[i % calls.length];
         window.__SHELL__.core.invoke(name, args).then(() => window.__heldAnswers++, () => window.__heldAnswers++);
       }`, [HELD, day]);
    // At least as many as a pool of four threads would hold.
    await server.control({ op: 'wait_held', name: 'slow', count: 4, timeout: 60 });

    const timed = async (name, args) => {
      const start = Date.now();
      const r = await app.invoke(name, args);
      t.diagnostic(`${name} answered in ${Date.now() - start} ms with ${HELD} account calls held`);
      return r;
    };
    const found = await timed('spotlight_files', { query: 'slow service notes', seq: ++seq });
    assert.ok(found.ok && found.ok.hits.some((h) => h.path === file), JSON.stringify(found).slice(0, 300));
    const preview = await timed('spotlight_preview', { path: file });
    assert.equal(preview.ok && preview.ok.text, 'notes about a slow service');
    const media = await timed('media_control', { action: 'pause' });
    assert.ok('ok' in media || 'err' in media, JSON.stringify(media));

    // All three answered while the service still holds every account call.
    assert.equal(await app.execute('return window.__heldAnswers;'), 0, 'an account call answered before the local ones');

    await server.control({ op: 'release', name: 'slow' });
    released = true;
    await waitFor(async () => (await app.execute('return window.__heldAnswers;')) === HELD,
      { what: 'every account call answered once released', timeout: 120000 });
  } finally {
    if (!released) await server.control({ op: 'release', name: 'slow' }).catch(() => {});
    if (app) await app.close();
    await server.stop();
  }
});
