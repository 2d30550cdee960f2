// Updates against the loopback feed server over TLS, with a CA and a
// minisign key made by the test and dunst as the session's notification
// server: the start-up check notifies once, keeps the offer and opens the
// update window, which shows it, as does the settings page's About dock; a
// tampered package is refused with its progress seen and nothing run; a good
// package starts its installer in passive mode and the program exits 0.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { launch, tempDir, waitFor } from './webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const SERVER = resolve(here, '../servers/update_feed_server.py');

async function startFeedServer(folder) {
  const child = spawn('python3', [SERVER, folder], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const { value, done } = await lines.next();
  if (done) throw new Error('the feed server ended');
  const port = Number(/^port (\d+)$/.exec(value)[1]);
  return {
    url: (path) => `https://127.0.0.1:${port}${path}`,
    ca: join(folder, 'ca.pem'),
    async stop() {
      child.kill('SIGTERM');
      if (child.exitCode === null && child.signalCode === null) await new Promise((r) => child.once('exit', r));
    },
  };
}

// dunst on the test's session bus, once it owns the notification service's
// name (asked without starting the service, which the bus would otherwise
// start without our display).
async function startDunst() {
  const child = spawn('dunst', [], { stdio: 'ignore' });
  await waitFor(() => execFileSync('dbus-send', ['--session', '--print-reply=literal', '--dest=org.freedesktop.DBus',
    '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.Notifications'],
  { encoding: 'utf8' }).includes('true'), { what: 'dunst on the session bus' });
  return {
    // Every notification received so far, as [summary, body].
    notifications() {
      execFileSync('dunstctl', ['close-all']);
      const history = JSON.parse(execFileSync('dunstctl', ['history'], { encoding: 'utf8' }));
      return history.data.flat().map((n) => [n.summary.data, n.body.data]);
    },
    displayedOrWaiting() {
      const n = (what) => Number(execFileSync('dunstctl', ['count', what], { encoding: 'utf8' }).trim());
      return n('displayed') + n('waiting') + n('history');
    },
    async stop() {
      child.kill('SIGTERM');
      if (child.exitCode === null && child.signalCode === null) await new Promise((r) => child.once('exit', r));
    },
  };
}

// A signing key, a package holding a stand-in program and an installer that
// writes down its arguments, the package signed for 1.4.0, and a tampered
// copy under the same signature.
function makePackages(folder) {
  const www = join(folder, 'www');
  mkdirSync(www, { recursive: true });
  execFileSync('minisign', ['-G', '-W', '-p', join(folder, 'key.pub'), '-s', join(folder, 'key.sec')], { stdio: 'ignore' });
  const ran = join(folder, 'installer-ran');
  const pkg = join(folder, 'pkg');
  mkdirSync(pkg);
  writeFileSync(join(pkg, 'devoduzor'), '#!/bin/sh\nexit 0\n');
  writeFileSync(join(pkg, 'install-update'), `#!/bin/sh\nprintf '%s\\n' "$@" > '${ran}.tmp'\nmv '${ran}.tmp' '${ran}'\n`);
  chmodSync(join(pkg, 'devoduzor'), 0o755);
  chmodSync(join(pkg, 'install-update'), 0o755);
  execFileSync('tar', ['-czf', join(www, 'good.tar.gz'), '-C', pkg, '.']);
  execFileSync('minisign', ['-S', '-s', join(folder, 'key.sec'), '-m', join(www, 'good.tar.gz'),
    '-x', join(folder, 'good.sig'), '-t', 'version:1.4.0\tfile:good.tar.gz'], { stdio: 'ignore' });
  const bytes = readFileSync(join(www, 'good.tar.gz'));
  bytes[bytes.length >> 1] ^= 1;
  writeFileSync(join(www, 'tampered.tar.gz'), bytes);
  return {
    ran,
    size: readFileSync(join(www, 'good.tar.gz')).length,
    publicKey: readFileSync(join(folder, 'key.pub')).toString('base64'),
    signature: readFileSync(join(folder, 'good.sig')).toString('base64'),
  };
}

function writeFeed(folder, url, signature) {
  const feed = {
    version: '1.4.0',
    notes: 'Novidades de teste',
    pub_date: '2026-12-14T12:00:00Z',
    platforms: { 'linux-x86_64': { url, signature } },
  };
  writeFileSync(join(folder, 'www', 'latest.json'), JSON.stringify(feed));
}

const OFFER = {
  channel: 'exe', available: true, currentVersion: '1.3.5', version: '1.4.0', notes: 'Novidades de teste', storeUrl: null,
};

// Starts an install from the current page, keeping its progress events and
// its answer in the page.
async function startInstall(app) {
  await app.execute(
    `window.__updateSeen = { progress: [], answer: null };
     if (!window.__updateListening) {
       window.__updateListening = true;
       window.__SHELL__.event.listen('app_update_progress', (e) => window.__updateSeen.progress.push(e.payload));
     }
     window.__SHELL__.core.invoke('updates_install', {}).then(
       (v) => { window.__updateSeen.answer = { ok: v === undefined ? null : v }; },
       (e) => { window.__updateSeen.answer = { err: e }; });
     return true;`);
}

async function installAnswer(app) {
  return waitFor(() => app.execute(
    `const s = window.__updateSeen; return s && s.answer ? s : null;`), { what: 'the answer of updates_install' });
}

test('updates: the start-up offer is notified once and kept, a bad package is refused, a good one starts its installer and the program exits 0', async () => {
  const folder = tempDir('dz-updates-');
  const packages = makePackages(folder);
  const server = await startFeedServer(folder);
  const dunst = await startDunst();
  let app;
  try {
    writeFeed(folder, server.url('/good.tar.gz'), packages.signature);
    app = await launch({
      recordExit: true,
      env: {
        DEVODUZOR_UPDATE_FEED_URL: server.url('/latest.json'),
        DEVODUZOR_UPDATE_CA_FILE: server.ca,
        DEVODUZOR_UPDATE_PUBLIC_KEY: packages.publicKey,
        // The notification follows the language in force.
        LANGUAGE: 'es',
      },
    });

    // The start-up check opens the update window, which shows the offer
    // with its notes, and notifies.
    await app.switchTo('update.html');
    const shown = await waitFor(() => app.execute(
      `const t = document.getElementById('title');
       return t && t.textContent.includes('1.4.0') && !document.getElementById('install').hidden
         ? [t.textContent.trim(), document.getElementById('notes-text').textContent, document.getElementById('chip-new').textContent]
         : null;`), { what: 'the offer on the update page' });
    assert.deepEqual(shown, ['DevoduZor 1.4.0', 'Novidades de teste', 'v1.4.0']);
    await waitFor(() => dunst.displayedOrWaiting() >= 1, { what: 'a notification' });
    await app.switchTo('index.html');
    assert.deepEqual(await app.invoke('updates_pending', {}), { ok: OFFER });

    // A check from a page answers the offer and shows no second notification.
    assert.deepEqual(await app.invoke('updates_check', {}), { ok: OFFER });
    assert.deepEqual(await app.invoke('updates_current_version', {}), { ok: '1.3.5' });
    assert.deepEqual(dunst.notifications(), [['Actualización de DevoduZor disponible', 'La versión 1.4.0 está lista para instalar.']]);

    // Refused packages: their progress reaches the page, nothing runs, and
    // the program goes on.
    const refusals = [
      { path: '/tampered.tar.gz', total: packages.size },
      { path: '/no-length/tampered.tar.gz', total: null },
      { path: '/long-length/good.tar.gz', total: packages.size + 100 },
    ];
    for (const r of refusals) {
      writeFeed(folder, server.url(r.path), packages.signature);
      await startInstall(app);
      const seen = await installAnswer(app);
      assert.ok('err' in seen.answer && typeof seen.answer.err === 'string' && seen.answer.err.length > 0,
        `${r.path}: ${JSON.stringify(seen.answer)}`);
      assert.ok(seen.progress.length >= 1, r.path);
      let last = 0;
      for (const p of seen.progress) {
        assert.deepEqual(Object.keys(p), ['downloaded', 'total'], r.path);
        assert.ok(p.downloaded > last, r.path);
        assert.equal(p.total, r.total, r.path);
        last = p.downloaded;
      }
      assert.equal(existsSync(packages.ran), false, `${r.path}: the installer ran`);
    }
    // The update page's own install: its bar follows a measured download to
    // 100 %, then the refusal is shown and the page can be used again.
    writeFeed(folder, server.url('/tampered.tar.gz'), packages.signature);
    await app.switchTo('update.html');
    await app.execute(
      `window.__widths = [];
       const bar = document.getElementById('bar');
       new MutationObserver(() => window.__widths.push(bar.style.width)).observe(bar, { attributes: true });
       document.getElementById('install').click();
       return true;`);
    const page = await waitFor(() => app.execute(
      `const s = document.getElementById('status');
       return s.classList.contains('error') && !document.getElementById('install').disabled
         ? { widths: window.__widths, progressHidden: document.getElementById('progress').hidden } : null;`),
    { what: 'the refusal on the update page' });
    assert.ok(page.widths.includes('100%'), JSON.stringify(page.widths));
    assert.equal(page.progressHidden, true);
    assert.equal(existsSync(packages.ran), false);

    // The settings page's About dock shows the kept offer.
    await app.switchTo('index.html');
    assert.deepEqual(await app.invoke('open_settings_tab', { tab: 'sobre' }), { ok: null });
    await app.switchTo('settings.html');
    await waitFor(() => app.execute(
      `const d = document.getElementById('update-dock');
       return d && d.getAttribute('data-state') === 'available' && document.getElementById('update-dock-text').textContent.includes('1.4.0');`),
    { what: 'the offer in the About dock' });
    await app.switchTo('index.html');

    writeFeed(folder, server.url('/missing.tar.gz'), packages.signature);
    assert.deepEqual(await app.invoke('updates_install', {}), { err: 'Download request failed with status: 404 Not Found' });
    writeFeed(folder, server.url('/good.tar.gz').replace('https:', 'http:'), packages.signature);
    assert.deepEqual(await app.invoke('updates_install', {}), { err: 'The update address is not an https URL' });
    assert.deepEqual(await app.invoke('updates_current_version', {}), { ok: '1.3.5' });
    assert.equal(app.exitCode(), null);

    // The good package: its installer runs passively and the program ends with 0.
    writeFeed(folder, server.url('/good.tar.gz'), packages.signature);
    await startInstall(app);
    await waitFor(() => existsSync(packages.ran), { what: 'the installer to run' });
    const args = readFileSync(packages.ran, 'utf8').trim().split('\n');
    assert.equal(args[0], '--passive');
    assert.equal(args[1], '--source');
    assert.ok(args[2].startsWith(join(app.dataDir, 'DEVODUZOR', 'updates', 'update-')), args[2]);
    assert.equal(args[3], '--prefix');
    assert.equal(args[5], '--wait');
    const code = await waitFor(() => app.exitCode() !== null ? { code: app.exitCode() } : null, { what: 'the program to end' });
    assert.equal(code.code, 0);
  } finally {
    if (app) await app.close();
    await dunst.stop();
    await server.stop();
  }
});
