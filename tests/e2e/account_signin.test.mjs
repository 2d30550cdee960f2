// Signing in from the real sign-in page against the test account service on
// loopback over TLS: the settings page's account section shows the user, the
// token is kept sealed in the data folder, and a wrong password is shown on
// the password field.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { launch, waitFor } from './webdriver.mjs';
import { startAccountService } from './helpers/account_service.mjs';

const USER = { first_name: 'Ana', last_name: 'Lima', email: 'ana.lima@example.test', password: 'correto-cavalo-42' };

// The files the program keeps directly in its data folder.
function dataFiles(app) {
  const dir = join(app.dataDir, 'DEVODUZOR');
  return readdirSync(dir).map((n) => join(dir, n)).filter((p) => statSync(p).isFile());
}

async function openSignIn(app) {
  await app.switchTo('settings.html');
  await waitFor(() => app.execute(
    `const s = document.getElementById('account-section');
     return s && !s.classList.contains('loading') && !document.getElementById('acc-out').hidden;`),
    { what: 'signed-out account card' });
  await app.execute(`document.getElementById('acc-open').click();`);
  await app.switchTo('login.html');
  await waitFor(() => app.execute(
    `const f = document.getElementById('login-form');
     return document.readyState === 'complete' && f && !f.hidden && !document.getElementById('login-email').disabled;`),
    { what: 'the sign-in form' });
}

async function submitSignIn(app, email, password) {
  await app.type('#login-email', email);
  await app.type('#login-password', password);
  // Clicked from the page: a click through the driver can outlive the
  // window it closes.
  await app.execute(`document.querySelector('#login-form .submit').click();`);
}

test('signing in from the sign-in page shows the account in the settings, keeps the token sealed, and a wrong password is shown on its field', async () => {
  const server = await startAccountService();
  let app;
  try {
    await server.control({ op: 'add_user', ...USER });
    app = await launch({ env: { DEVODUZOR_API_BASE: server.base, DEVODUZOR_API_CA_FILE: server.ca } });
    await app.switchTo('index.html');
    const opened = await app.invoke('open_settings_window', {});
    assert.ok(!('err' in opened), JSON.stringify(opened));

    await openSignIn(app);
    await submitSignIn(app, USER.email, USER.password);
    await waitFor(async () => !(await app.pages()).some((u) => u.endsWith('/login.html')), { what: 'sign-in window closed' });

    await app.switchTo('settings.html');
    const shown = await waitFor(() => app.execute(
      `const inside = document.getElementById('acc-in');
       return inside && !inside.hidden && document.getElementById('acc-out').hidden
         ? [document.getElementById('acc-name').textContent, document.getElementById('acc-email').textContent] : null;`),
      { what: 'the signed-in account section' });
    assert.deepEqual(shown, [`${USER.first_name} ${USER.last_name}`, USER.email]);

    // The request went over TLS to the test service with the typed e-mail and password.
    const { requests } = await server.control({ op: 'requests' });
    const logins = requests.filter((r) => r.method === 'POST' && r.path === '/v1/auth/login');
    assert.equal(logins.length, 1);
    const body = JSON.parse(Buffer.from(logins[0].body_b64, 'base64').toString('utf8'));
    assert.equal(body.email, USER.email);
    assert.equal(body.password, USER.password);

    // The token in force is nowhere in clear among the data folder's files,
    // nor is the password.
    const { tokens } = await server.control({ op: 'tokens', email: USER.email });
    assert.equal(tokens.length, 1);
    const dir = join(app.dataDir, 'DEVODUZOR');
    for (const name of ['account.json', 'session.bin']) assert.ok(existsSync(join(dir, name)), name);
    for (const file of dataFiles(app)) {
      const bytes = readFileSync(file);
      for (const secret of [tokens[0], USER.password]) {
        assert.ok(!bytes.includes(Buffer.from(secret)), `${file} holds a secret in clear`);
        assert.ok(!bytes.includes(Buffer.from(Buffer.from(secret).toString('base64'))), `${file} holds a secret in base64`);
      }
    }
    const account = JSON.parse(readFileSync(join(dir, 'account.json'), 'utf8'));
    assert.equal(JSON.stringify(account).includes(USER.email), true, 'account.json keeps the user');

    // Sign out, then a wrong password: the error is on the password field
    // and the program stays signed out.
    await app.execute(`document.getElementById('acc-logout').click();`);
    await waitFor(() => app.execute(`return document.getElementById('acc-in').hidden && !document.getElementById('acc-out').hidden;`),
      { what: 'the signed-out account card after signing out' });
    await waitFor(() => !existsSync(join(dir, 'session.bin')), { what: 'session.bin removed on signing out' });

    await openSignIn(app);
    await submitSignIn(app, USER.email, 'senha-errada-1');
    const error = await waitFor(() => app.execute(
      `const pw = document.getElementById('login-password');
       const line = document.querySelector('#login-form .error').textContent;
       return line && pw.classList.contains('invalid') && !pw.disabled
         ? { line, want: window.tt('E-mail ou senha incorretos.'), aria: pw.getAttribute('aria-invalid'),
             emailMarked: document.getElementById('login-email').classList.contains('invalid'),
             focused: document.activeElement === pw, password: pw.value }
         : null;`),
      { what: 'the wrong-password error on its field' });
    assert.equal(error.line, error.want);
    assert.equal(error.aria, 'true');
    assert.equal(error.emailMarked, false);
    assert.equal(error.focused, true);
    assert.equal(error.password, '', 'the wrong password is cleared');
    assert.ok(!existsSync(join(dir, 'session.bin')), 'no session after a wrong password');
    assert.ok(!app.log().includes('senha-errada-1') && !app.log().includes(USER.password), 'no password in the program output');
  } finally {
    if (app) await app.close();
    await server.stop();
  }
});
