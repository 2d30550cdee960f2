// The update dock of the settings page's About section, against a fake native
// side and a paused page clock (the spinner's minimum time is driven by hand).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, reject, deferred, until } from './harness.mjs';

const info = (over = {}) => ({
  channel: 'exe', available: true, currentVersion: '1.3.7', version: '1.4.0', notes: '', storeUrl: null, ...over,
});
const LATEST = info({ available: false, version: '1.3.7' });
const SIGNED_OUT = { signed_in: false, user: null, sync: { enabled: false, last_sync: null, pending_choice: false } };

async function open(opts = {}) {
  const h = await openPage('settings.html', {
    viewport: { width: 820, height: 560 },
    clock: 'paused',
    storage: { 'morvek-lang': opts.lang || 'pt', 'settings-tab': opts.tab || 'sobre' },
    invoke: {
      get_settings: { theme: 'dark' },
      get_language: { lang: opts.lang || 'pt', pref: opts.lang || 'pt' },
      take_settings_tab: null, account_get: SIGNED_OUT, account_refresh: SIGNED_OUT, fps_sessions: [],
      updates_check: LATEST, open_update_window: null,
      ...(opts.invoke || {}),
    },
  });
  await h.waitForCall('get_settings');
  return h;
}

const dock = (h) => h.page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const shown = (id) => !$(id).hidden && getComputedStyle($(id)).display !== 'none';
  const d = $('update-dock');
  const icon = [...d.querySelectorAll('.upd-ico')].filter((i) => getComputedStyle(i).display !== 'none').map((i) => i.classList[1]);
  return {
    state: d.getAttribute('data-state'),
    icon: icon.join(),
    text: $('update-dock-text').textContent,
    chip: shown('update-dock-chip') ? $('update-dock-chip').textContent : null,
    install: shown('update-dock-install') ? $('update-dock-install').textContent : null,
    recheck: shown('update-dock-recheck') ? $('update-dock-recheck').getAttribute('data-tip') : null,
    version: $('about-version').textContent,
    visible: d.getClientRects().length > 0,
  };
});

const CHECKING = {
  state: 'checking', icon: 'spin', text: 'Buscando atualizações…', chip: null, install: null, recheck: null,
  version: 'v1.3.5', visible: true,
};

// [case, updates_check reply, dock once the check has ended]
const RESULTS = [
  ['nothing on offer', LATEST, {
    state: 'latest', icon: 'check', text: 'Versão mais recente', chip: 'v1.3.7', install: null,
    recheck: 'Verificar novamente', version: 'v1.3.7', visible: true,
  }],
  ['an update on offer', info(), {
    state: 'available', icon: 'dot', text: 'Versão 1.4.0 disponível', chip: null, install: 'Instalar agora',
    recheck: null, version: 'v1.3.7', visible: true,
  }],
  ['the check fails', reject('error sending request: dns error'), {
    state: 'error', icon: 'bang', text: 'Não foi possível verificar', chip: null, install: null,
    recheck: 'Não foi possível verificar atualizações: error sending request: dns error', version: 'v1.3.5', visible: true,
  }],
  ['the check answers no record', 'nonsense', {
    state: 'error', icon: 'bang', text: 'Não foi possível verificar', chip: null, install: null,
    recheck: 'Não foi possível verificar atualizações: Algo deu errado. Tente novamente.', version: 'v1.3.5', visible: true,
  }],
];

test('opened on the About section, the dock checks once and keeps the spinner for at least 900 ms', async () => {
  for (const [name, reply, expected] of RESULTS) {
    const h = await open({ invoke: { updates_check: reply } });
    await h.waitForCall('updates_check');
    await h.page.clock.runFor(899);
    assert.deepEqual(await dock(h), CHECKING, `${name}: still spinning`);
    await h.page.clock.runFor(1);
    assert.deepEqual(await until(async () => { const d = await dock(h); return d.state !== 'checking' && d; }), expected, name);
    assert.equal(h.callsOf('updates_check').length, 1, name);
    assert.deepEqual(await h.errors(), [], name);
    await h.close();
  }
});

test('a slow answer is shown as soon as it comes once 900 ms have passed', async () => {
  const d = deferred();
  const h = await open({ invoke: { updates_check: () => d.promise } });
  await h.waitForCall('updates_check');
  await h.page.clock.runFor(5000);
  assert.equal((await dock(h)).state, 'checking');
  d.resolve(info());
  await until(async () => (await dock(h)).state === 'available');
  await h.close();
});

test('the About tab clicked twice within a second makes one check; a later click checks again', async () => {
  const h = await open({ tab: 'geral' });
  assert.equal((await dock(h)).visible, false, 'hidden outside the About section');
  assert.equal(h.callsOf('updates_check').length, 0);
  await h.page.click('#tab-sobre');
  await h.page.clock.runFor(500);
  await h.page.click('#tab-sobre');
  await h.page.clock.runFor(399);
  assert.equal((await dock(h)).state, 'checking');
  assert.equal(h.callsOf('updates_check').length, 1);
  await h.page.clock.runFor(1);
  await until(async () => (await dock(h)).state === 'latest');
  await h.page.click('#tab-sobre');
  await h.waitForCall('updates_check', { count: 2 });
  assert.equal((await dock(h)).state, 'checking');
  await h.close();
});

test('being told to open on the About section checks; another section does not', async () => {
  const h = await open({ tab: 'geral' });
  await h.emit('settings_tab', 'geral');
  await h.emit('settings_tab', 'player');
  assert.equal(h.callsOf('updates_check').length, 0);
  await h.emit('settings_tab', 'sobre');
  await h.waitForCall('updates_check');
  await h.emit('settings_tab', 'sobre');
  assert.equal(h.callsOf('updates_check').length, 1, 'the check under way is shared');
  await h.close();

  const taken = await open({ tab: 'geral', invoke: { take_settings_tab: 'sobre' } });
  await taken.waitForCall('updates_check');
  await taken.page.clock.runFor(900);
  await until(async () => (await dock(taken)).state === 'latest');
  assert.equal(taken.callsOf('updates_check').length, 1);
  await taken.close();
});

test('the re-check button checks again; Instalar agora opens the update window', async () => {
  const h = await open({ invoke: { updates_check: reject('offline') } });
  await h.page.clock.runFor(900);
  await until(async () => (await dock(h)).state === 'error');
  h.script({ updates_check: info() });
  await h.page.click('#update-dock-recheck');
  await h.waitForCall('updates_check', { count: 2 });
  assert.equal((await dock(h)).recheck, null, 'hidden while checking');
  await h.page.clock.runFor(900);
  await until(async () => (await dock(h)).state === 'available');
  await h.page.click('#update-dock-install');
  await h.waitForCall('open_update_window');
  await h.close();
});

test('an announced offer is shown when idle and ignored during a check', async () => {
  const h = await open();
  await h.waitForCall('updates_check');
  await h.emit('app_update_available', info({ version: '9.9.9' }));
  assert.equal((await dock(h)).state, 'checking');
  await h.page.clock.runFor(900);
  await until(async () => (await dock(h)).state === 'latest');
  await h.emit('app_update_available', info({ version: '<b>2.0</b>' }));
  const d = await dock(h);
  assert.deepEqual([d.state, d.text, d.install], ['available', 'Versão <b>2.0</b> disponível', 'Instalar agora']);
  assert.equal(await h.page.evaluate(() => document.querySelectorAll('#update-dock-text *').length), 0);
  await h.emit('app_update_available', null);
  assert.equal((await dock(h)).state, 'available');
  await h.close();
});

test('the dock replays its entrance on each change of state', async () => {
  const h = await open();
  const entering = () => h.page.evaluate(() =>
    document.getElementById('update-dock').getAnimations().filter((a) => a.animationName === 'upd-enter' && a.playState !== 'finished').length);
  await until(async () => (await entering()) === 0, { message: 'the first entrance to end' });
  // Entrances are counted as they start: a busy machine may play one out before it is looked at.
  await h.page.evaluate(() => {
    const el = document.getElementById('update-dock');
    window.__entrances = 0;
    el.addEventListener('animationstart', (e) => { if (e.target === el && e.animationName === 'upd-enter') window.__entrances += 1; });
  });
  const entrances = () => h.page.evaluate(() => window.__entrances);
  await h.page.clock.runFor(900);
  await until(async () => (await dock(h)).state === 'latest');
  await until(async () => (await entrances()) >= 1, { message: 'the entrance of the new state' });
  assert.equal(await entrances(), 1);
  await h.close();
});

test('a language change repaints the dock when no check runs', async () => {
  const h = await open({ invoke: { updates_check: reject('offline') } });
  await h.page.clock.runFor(900);
  await until(async () => (await dock(h)).state === 'error');
  await h.page.evaluate(() => window.I18n.use('en'));
  let d = await dock(h);
  assert.deepEqual([d.text, d.recheck], ['Couldn’t check', 'Could not check for updates: offline']);
  h.script({ updates_check: info() });
  await h.page.click('#update-dock-recheck');
  await h.page.evaluate(() => window.I18n.use('es'));
  await h.page.clock.runFor(900);
  await until(async () => (await dock(h)).state === 'available');
  d = await dock(h);
  assert.deepEqual([d.text, d.install], ['Versión 1.4.0 disponible', 'Instalar ahora']);
  assert.equal(await h.page.textContent('#panel-sobre .panel-title'), 'Acerca de');
  await h.close();
});
