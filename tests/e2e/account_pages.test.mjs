// The account pages in the real program: the settings page's account section
// opens the sign-in window in the mode the user asked for, and closing the
// sign-in window brings the settings window back.
// DZ_ACCOUNT_SHOTS=<folder> also leaves screenshots of both windows.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launch, waitFor } from './webdriver.mjs';

const SHOTS = process.env.DZ_ACCOUNT_SHOTS || '';

async function shot(app, name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await waitFor(() => app.execute(`return document.getAnimations().filter((a) => a.playState === 'running').length === 0`),
    { what: 'animations ended before the screenshot' });
  const xwd = join(app.runtimeDir, name + '.xwd');
  execFileSync('bash', ['-c', `xwd -root -screen -silent > "${xwd}"`]);
  execFileSync('convert', [xwd, join(SHOTS, name + '.png')], { env: { ...process.env, MAGICK_THREAD_LIMIT: '1' } });
}

const hasPage = async (app, page) => (await app.pages()).some((u) => u.endsWith('/' + page));

test('the account section opens the sign-in window in its mode, and Escape there brings the settings back', async () => {
  const app = await launch();
  try {
    await app.switchTo('index.html');
    const opened = await app.invoke('open_settings_window', {});
    assert.ok(!('err' in opened), JSON.stringify(opened));
    await app.switchTo('settings.html');
    await waitFor(() => app.execute(
      `const s = document.getElementById('account-section');
       return s && !s.classList.contains('loading') && !document.getElementById('acc-out').hidden
         && document.getElementById('acc-in').hidden;`),
      { what: 'signed-out account card' });
    await shot(app, 'settings-signed-out');

    for (const [button, form] of [['acc-register', 'register-form'], ['acc-open', 'login-form']]) {
      await app.switchTo('settings.html');
      await app.execute(`document.getElementById('${button}').click();`);
      await app.switchTo('login.html');
      const title = form === 'register-form' ? 'Criar conta' : 'Iniciar sessão';
      const seen = await waitFor(() => app.execute(
        `const f = document.getElementById('${form}');
         return document.readyState === 'complete' && f && !f.hidden
           ? [document.getElementById('title').textContent, window.tt(arguments[0])] : null;`, [title]),
        { what: `${form} shown` });
      assert.equal(seen[0], seen[1], 'the title of the mode, in the interface language');
      await shot(app, `sign-in-${form}`);
      await app.execute(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));`);
      await waitFor(async () => !(await hasPage(app, 'login.html')), { what: 'sign-in window closed' });
      assert.ok(await hasPage(app, 'settings.html'), 'the settings window is back');
    }
  } finally {
    await app.close();
  }
});
