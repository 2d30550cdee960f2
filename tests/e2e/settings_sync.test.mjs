// Settings sync between two machines of one user, each the real program
// with a data folder of its own, against the test account service on
// loopback over TLS: a change made on the first reaches the second when it
// signs in and downloads the account's settings, and a change made there
// comes back to the first when it syncs.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, tempDir, waitFor } from './webdriver.mjs';
import { startAccountService } from './helpers/account_service.mjs';

const USER = { first_name: 'Ana', last_name: 'Lima', email: 'ana.sync@example.test', password: 'correto-cavalo-42' };

async function ok(app, cmd, args = {}) {
  const r = await app.invoke(cmd, args);
  assert.ok(!('err' in r), `${cmd}: ${JSON.stringify(r.err)}`);
  return r.ok;
}

function settingsFile(app) {
  return JSON.parse(readFileSync(join(app.dataDir, 'DEVODUZOR', 'settings.json'), 'utf8'));
}

async function startMachine(server, dataDir) {
  const app = await launch({ dataDir, env: { DEVODUZOR_API_BASE: server.base, DEVODUZOR_API_CA_FILE: server.ca } });
  await app.switchTo('index.html');
  return app;
}

test('a setting changed on one machine reaches a second machine of the same user, and back', async () => {
  const server = await startAccountService();
  const dataA = tempDir('dz-sync-a-');
  let app;
  try {
    await server.control({ op: 'add_user', ...USER });

    // Machine A signs in: sync starts and its settings go up.
    app = await startMachine(server, dataA);
    const a = await ok(app, 'account_login', { email: USER.email, password: USER.password });
    assert.equal(a.sync.enabled, true);
    assert.equal(a.sync.pending_choice, false);
    const first = await server.control({ op: 'settings_get', email: USER.email });
    assert.equal(first.version, 1);

    // A change is uploaded a little later, without start_with_windows.
    await ok(app, 'set_text_setting', { key: 'theme', value: 'light' });
    await ok(app, 'set_number_setting', { key: 'clip_limit', value: 321 });
    const stored = await waitFor(async () => {
      const s = await server.control({ op: 'settings_get', email: USER.email });
      return s.settings && s.settings.theme === 'light' && s.settings.clip_limit === 321 ? s : null;
    }, { what: 'the change at the account service' });
    assert.equal('start_with_windows' in stored.settings, false);
    assert.equal(Object.keys(stored.settings).length, 64);
    await waitFor(async () => (await ok(app, 'account_get')).sync.last_sync === stored.updated_at,
      { what: 'machine A showing the date of its upload' });
    await app.close();
    app = null;

    // Machine B, another data folder: a new device of an account that holds
    // settings is offered the choice, and downloading applies them.
    app = await startMachine(server, tempDir('dz-sync-b-'));
    const before = await ok(app, 'get_settings');
    assert.equal(before.theme, 'dark');
    const b = await ok(app, 'account_login', { email: USER.email, password: USER.password });
    assert.equal(b.sync.pending_choice, true);
    assert.equal(b.sync.enabled, false);
    const chosen = await ok(app, 'account_sync_choice', { choice: 'download' });
    assert.equal(chosen.sync.enabled, true);
    assert.equal(chosen.sync.pending_choice, false);
    const got = await ok(app, 'get_settings');
    assert.equal(got.theme, 'light');
    assert.equal(got.clip_limit, 321);
    assert.equal(settingsFile(app).theme, 'light');
    const refused = await app.invoke('account_sync_choice', { choice: 'Download' });
    assert.deepEqual(refused.err, { code: 'local', field: null, message: 'Opção inválida.' });

    // A change on B goes up too.
    await ok(app, 'set_setting', { key: 'quick_dock', enabled: true });
    await waitFor(async () => {
      const s = await server.control({ op: 'settings_get', email: USER.email });
      return s.settings.quick_dock === true && s.settings.theme === 'light';
    }, { what: "machine B's change at the account service" });
    await app.close();
    app = null;

    // A again, with its own data folder: still signed in, and a sync brings
    // B's change.
    app = await startMachine(server, dataA);
    await ok(app, 'account_sync_now');
    assert.equal((await ok(app, 'get_settings')).quick_dock, true);
    assert.equal(settingsFile(app).quick_dock, true);
  } finally {
    if (app) await app.close();
    await server.stop();
  }
});
