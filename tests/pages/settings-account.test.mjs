// The account section of the settings page, its sheets and the Google Agenda
// panel, against a fake native side.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, reject, deferred, until } from './harness.mjs';

const USER = { email: 'ana@example.com', first_name: 'Ana', initial: 'A', last_name: 'Souza' };
const signedIn = (sync = {}, user = USER) => ({
  signed_in: true, user, sync: { enabled: true, last_sync: null, pending_choice: false, ...sync },
});
const SIGNED_OUT = { signed_in: false, user: null, sync: { enabled: false, last_sync: null, pending_choice: false } };
const NETWORK = { code: 'network', message: 'Não foi possível falar com o servidor. Verifique sua internet e tente de novo.', field: null };
const MIN = 60 * 1000;
const ago = (ms) => new Date(Date.now() - ms).toISOString();
const uuid = (n) => `${String(n).repeat(8).slice(0, 8)}-89ab-cdef-0123-456789abcdef`;

async function open(opts = {}) {
  const start = opts.status === undefined ? SIGNED_OUT : opts.status;
  const h = await openPage('settings.html', {
    viewport: opts.viewport || { width: 780, height: 540 },
    clock: opts.clock,
    storage: { 'morvek-lang': opts.lang || 'pt', 'settings-tab': opts.tab || 'geral' },
    invoke: {
      get_settings: { theme: 'dark' },
      get_language: { lang: opts.lang || 'pt', pref: opts.lang || 'pt' },
      take_settings_tab: null, hide: null,
      account_get: start, account_refresh: start,
      devices_list: { devices: [] },
      calendar_status: { available: true, connected: false, profile_authorized: false },
      open_login: null, open_url: null,
      ...(opts.invoke || {}),
    },
  });
  await h.waitForCall('account_get');
  if (opts.wait !== false) await h.page.waitForFunction(() => !document.getElementById('account-section').classList.contains('loading'));
  return h;
}

const shown = (h) => h.page.evaluate(() => ({
  out: !document.getElementById('acc-out').hidden,
  in: !document.getElementById('acc-in').hidden,
  name: document.getElementById('acc-name').textContent,
  email: document.getElementById('acc-email').textContent,
  avatar: document.getElementById('acc-avatar').textContent,
}));
const status = (h) => h.page.evaluate(() => {
  const s = document.getElementById('status');
  return { text: s.textContent, error: s.classList.contains('error') };
});
const isOpen = (h, id) => h.page.evaluate((i) => !document.getElementById(i).hidden, id);
const devicesView = (h) => h.page.evaluate(() => ({
  hidden: document.getElementById('acc-devices').hidden,
  rows: [...document.querySelectorAll('#dev-card .dev-row')].map((r) => ({
    name: r.querySelector('.dev-name').textContent,
    tags: [...r.querySelectorAll('.tag')].map((t) => t.textContent + (t.classList.contains('active') ? '*' : '')),
    desc: r.querySelector('.row-desc').textContent,
    remove: !!r.querySelector('button'),
  })),
}));

test('at load the section shows what account_get and account_refresh answer, and waits hidden until the first answer', async () => {
  const d = deferred();
  const h = await open({ wait: false, invoke: { account_get: () => d.promise, account_refresh: () => new Promise(() => {}) } });
  assert.equal(await h.page.evaluate(() => getComputedStyle(document.getElementById('acc-out')).visibility), 'hidden');
  d.resolve(signedIn());
  await until(async () => (await shown(h)).in);
  assert.deepEqual(await shown(h), { out: false, in: true, name: 'Ana Souza', email: 'ana@example.com', avatar: 'A' });
  assert.equal((await status(h)).text, '', 'no welcome for the first render');
  await h.waitForCall('devices_list');
  await h.waitForCall('calendar_status');
  await h.close();

  // a failed account_get leaves the signed-out card in view; the refresh then decides
  const r = deferred();
  const h2 = await open({ invoke: { account_get: reject('command account_get not found'), account_refresh: () => r.promise } });
  assert.deepEqual((await shown(h2)).out, true);
  r.resolve(signedIn());
  await until(async () => (await shown(h2)).in);
  await h2.close();
});

test('a sign-in heard through account_changed greets the user; re-renders and language changes do not', async () => {
  const h = await open({ clock: 'paused' });
  await h.emit('account_changed', signedIn());
  assert.deepEqual(await status(h), { text: 'Bem-vindo, Ana!', error: false });
  await h.emit('account_changed', signedIn());
  await h.page.clock.runFor(3100);
  assert.equal((await status(h)).text, '');
  await h.page.evaluate(() => window.I18n.use('en'));
  assert.equal((await status(h)).text, '');
  assert.equal(await h.page.textContent('#acc-logout'), 'Sign out');
  await h.emit('account_changed', SIGNED_OUT);
  assert.equal((await shown(h)).out, true);
  await h.emit('account_changed', signedIn({}, { ...USER, first_name: 'Bia' }));
  assert.deepEqual(await status(h), { text: 'Welcome, Bia!', error: false });
  await h.close();
});

// [view, card shown]
const VIEWS = [
  [null, 'out'], [{}, 'out'], [{ signed_in: true, user: null, sync: {} }, 'out'],
  [{ signed_in: false, user: USER, sync: {} }, 'out'], [signedIn(), 'in'],
];

test('a view is signed in only with signed_in true and a user', async () => {
  const h = await open();
  for (const [view, card] of VIEWS) {
    await h.emit('account_changed', view);
    const s = await shown(h);
    assert.equal(s.out, card === 'out', JSON.stringify(view));
    assert.equal(s.in, card === 'in', JSON.stringify(view));
  }
  await h.close();
});

test('names and e-mail from the service land as text, and the avatar colour follows the e-mail', async () => {
  const markup = '<img src=x onerror="window.__hit=1">';
  const h = await open({ status: signedIn({}, { email: 'zé@example.com', first_name: markup, initial: '<', last_name: 'Conta' }) });
  await until(async () => (await shown(h)).in);
  assert.equal((await shown(h)).name, `${markup} Conta`);
  assert.equal(await h.page.evaluate(() => window.__hit), undefined);
  // hue of "zé@example.com": each code point folded as hue * 31 + unit, unsigned 32-bit, mod 360
  let hue = 0;
  for (const ch of 'zé@example.com') hue = (hue * 31 + ch.charCodeAt(0)) >>> 0;
  hue %= 360;
  const bg = await h.page.evaluate(() => document.getElementById('acc-avatar').style.background);
  const expected = await h.page.evaluate((hh) => {
    const el = document.createElement('div');
    el.style.background = `linear-gradient(135deg, hsl(${hh}, 62%, 52%), hsl(${hh + 24}, 58%, 38%))`;
    return el.style.background;
  }, hue);
  assert.equal(bg, expected);
  await h.close();
});

test('the sign-in buttons open the sign-in window in their mode', async () => {
  const h = await open();
  await h.page.click('#acc-open');
  await h.page.click('#acc-register');
  await h.waitForCall('open_login', { count: 2 });
  assert.deepEqual(h.callsOf('open_login'), [{ mode: 'login' }, { mode: 'register' }]);
  await h.close();
});

test('sign-out shows the signed-out card and a note; a failing sign-out leaves the view', async () => {
  const d = deferred();
  const h = await open({ status: signedIn(), invoke: { account_logout: () => d.promise } });
  await until(async () => (await shown(h)).in);
  await h.page.click('#acc-logout');
  await h.waitForCall('account_logout');
  assert.equal(await h.page.isDisabled('#acc-logout'), true);
  d.resolve(SIGNED_OUT);
  await until(async () => (await shown(h)).out);
  assert.deepEqual(await status(h), { text: 'Você saiu da conta', error: false });
  assert.equal(await h.page.isDisabled('#acc-logout'), false);
  await h.close();

  const h2 = await open({ status: signedIn(), invoke: { account_logout: reject(NETWORK) } });
  await until(async () => (await shown(h2)).in);
  await h2.page.click('#acc-logout');
  await h2.waitForCall('account_logout');
  await until(() => h2.page.isEnabled('#acc-logout'));
  assert.equal((await shown(h2)).in, true);
  assert.equal((await status(h2)).text, '');
  await h2.close();
});

// [sync, switch on, sync-now enabled, last-sync text]
const SYNC_VIEWS = [
  [{ enabled: false, last_sync: '2026-12-01T10:00:00Z' }, false, false, 'Sincronização desligada neste PC.'],
  [{ enabled: true, last_sync: null }, true, true, 'Ainda não sincronizado.'],
  [{ enabled: true, last_sync: '' }, true, true, 'Ainda não sincronizado.'],
  [{ enabled: true, last_sync: '2026-12-01T10:00:00Z' }, true, true, 'DATE'],
];

test('the sync rows follow the view', async () => {
  const h = await open({ status: signedIn() });
  for (const [sync, on, now, text] of SYNC_VIEWS) {
    await h.emit('account_changed', signedIn(sync));
    const v = await h.page.evaluate(() => ({
      on: document.getElementById('acc-sync').checked,
      now: !document.getElementById('acc-sync-now').disabled,
      text: document.getElementById('acc-last-sync').textContent,
    }));
    const want = text === 'DATE'
      ? await h.page.evaluate((s) => new Date(s).toLocaleString('pt-BR', { dateStyle: 'short', timeStyle: 'short' }), sync.last_sync)
      : text;
    assert.deepEqual(v, { on, now, text: want }, JSON.stringify(sync));
  }
  await h.close();
});

test('the sync switch asks the native side and goes back with the error when refused', async () => {
  let answer = null;
  const h = await open({ status: signedIn({ enabled: false }), invoke: { account_set_sync: (args) => answer(args) } });
  answer = (args) => signedIn({ enabled: args.enabled, last_sync: null });
  await h.page.click('#acc-sync');
  await h.waitForCall('account_set_sync');
  assert.deepEqual(h.callsOf('account_set_sync'), [{ enabled: true }]);
  await until(() => h.page.isEnabled('#acc-sync-now'));
  assert.equal(await h.page.isChecked('#acc-sync'), true);

  answer = () => { throw NETWORK; };
  await h.page.click('#acc-sync');
  await h.waitForCall('account_set_sync', { count: 2 });
  await until(async () => (await status(h)).error);
  assert.deepEqual(await status(h), { text: NETWORK.message, error: true });
  assert.equal(await h.page.isChecked('#acc-sync'), true, 'back to its state before the click');
  assert.equal(await h.page.isEnabled('#acc-sync'), true);
  await h.close();
});

test('sync now shows its progress and result, and a failure as an error', async () => {
  const d = deferred();
  let reply = () => d.promise;
  const h = await open({ status: signedIn(), invoke: { account_sync_now: () => reply() } });
  await until(async () => (await shown(h)).in);
  await h.page.click('#acc-sync-now');
  await h.waitForCall('account_sync_now');
  assert.deepEqual(await status(h), { text: 'Sincronizando…', error: false });
  assert.equal(await h.page.isDisabled('#acc-sync-now'), true);
  d.resolve(signedIn({ last_sync: '2026-12-14T09:00:00Z' }));
  await until(async () => (await status(h)).text === 'Configurações sincronizadas');
  assert.equal(await h.page.isEnabled('#acc-sync-now'), true);

  reply = () => Promise.reject({ code: 'server', message: 'O servidor não conseguiu concluir o pedido. Tente novamente.', field: null });
  await h.page.click('#acc-sync-now');
  await until(async () => (await status(h)).error);
  assert.equal((await status(h)).text, 'O servidor não conseguiu concluir o pedido. Tente novamente.');

  // sync switched off elsewhere while the call ran: the button stays off
  reply = () => Promise.resolve(signedIn({ enabled: false }));
  await h.page.click('#acc-sync-now');
  await h.waitForCall('account_sync_now', { count: 3 });
  await until(async () => (await status(h)).text === 'Configurações sincronizadas');
  assert.equal(await h.page.isDisabled('#acc-sync-now'), true);
  await h.close();
});

test('a pending first-sync choice opens a sheet that only a successful choice closes', async () => {
  let answer = null;
  const h = await open({ status: signedIn({ enabled: false, pending_choice: true }), invoke: { account_sync_choice: (a) => answer(a) } });
  await until(() => isOpen(h, 'sync-modal'));
  assert.equal(await h.page.evaluate(() => document.activeElement.getAttribute('data-choice')), 'download');
  await h.page.keyboard.press('Escape');
  await h.page.mouse.click(5, 300);
  assert.equal(await isOpen(h, 'sync-modal'), true, 'Escape and the backdrop leave it');
  assert.equal(h.callsOf('hide').length, 0, 'Escape does not hide the window either');
  assert.equal(await h.page.evaluate(() => document.querySelectorAll('#sync-modal [data-close]').length), 0);

  answer = () => { throw NETWORK; };
  await h.page.click('[data-choice="upload"]');
  await h.waitForCall('account_sync_choice');
  await until(async () => (await h.page.textContent('#sync-modal .form-error')) === NETWORK.message);
  assert.equal(await h.page.isEnabled('[data-choice="upload"]'), true);

  const d = deferred();
  answer = () => d.promise;
  await h.page.click('[data-choice="skip"]');
  await h.waitForCall('account_sync_choice', { count: 2 });
  assert.deepEqual(h.callsOf('account_sync_choice'), [{ choice: 'upload' }, { choice: 'skip' }]);
  assert.equal(await h.page.textContent('#sync-modal .form-error'), '');
  // the same pending view arriving meanwhile leaves the running choice alone
  await h.emit('account_changed', signedIn({ enabled: false, pending_choice: true }));
  assert.equal(await h.page.isDisabled('[data-choice="download"]'), true);
  d.resolve(signedIn({ enabled: false, pending_choice: false }));
  await until(async () => !(await isOpen(h, 'sync-modal')));
  assert.deepEqual(await status(h), { text: 'Sincronização desligada neste PC', error: false });

  // download and upload say the settings were synced
  await h.emit('account_changed', signedIn({ enabled: false, pending_choice: true }));
  await until(() => isOpen(h, 'sync-modal'));
  answer = () => signedIn({ enabled: true });
  await h.page.click('[data-choice="download"]');
  await until(async () => !(await isOpen(h, 'sync-modal')));
  assert.equal((await status(h)).text, 'Configurações sincronizadas');

  // signing out closes it
  await h.emit('account_changed', signedIn({ enabled: false, pending_choice: true }));
  await until(() => isOpen(h, 'sync-modal'));
  await h.emit('account_changed', SIGNED_OUT);
  assert.equal(await isOpen(h, 'sync-modal'), false);
  assert.equal(await h.page.evaluate(() => document.getElementById('content').inert), false);
  await h.close();
});

test('devices: this PC first, then newest first; tags, descriptions and remove buttons', async () => {
  const reply = { devices: [
    { id: uuid(1), name: 'OLD', current: false, last_seen: ago(26 * MIN), extra: 1 },
    { id: uuid(2), name: '', current: false, last_seen: ago(24 * MIN) },
    { id: uuid(3), name: 'NO DATE', current: false },
    { id: uuid(4), name: 'HERE', current: true, last_seen: ago(3 * 24 * 60 * MIN) },
    { id: uuid(5), name: 'BAD DATE', current: false, last_seen: 'ontem' },
    { id: uuid(6), name: 'WEEKS', current: false, last_seen: ago(20 * 24 * 60 * MIN) },
    { id: uuid(7), name: 'HOURS', current: false, last_seen: ago(5 * 60 * MIN) },
    'not an entry',
  ] };
  const h = await open({ status: signedIn(), invoke: { devices_list: reply } });
  await until(async () => !(await devicesView(h)).hidden);
  const v = await devicesView(h);
  const names = v.rows.map((r) => r.name);
  assert.deepEqual(names, ['HERE', 'Windows', 'OLD', 'HOURS', 'WEEKS', 'NO DATE', 'BAD DATE']);
  const row = (n) => v.rows[names.indexOf(n)];
  assert.deepEqual(row('HERE'), { name: 'HERE', tags: ['Este PC', 'Ativo agora*'], desc: 'Você está usando este computador.', remove: false });
  assert.deepEqual(row('Windows').tags, ['Ativo*']);
  assert.match(row('OLD').tags[0], /^Visto há 26 minutos$/);
  assert.match(row('HOURS').tags[0], /^Visto há 5 horas$/);
  assert.match(row('WEEKS').tags[0], /^Visto \d\d de [a-zç]+\.?$/);
  assert.deepEqual(row('NO DATE'), { name: 'NO DATE', tags: ['—'], desc: 'Último acesso: —', remove: true });
  assert.equal(row('BAD DATE').desc, 'Último acesso: —');
  assert.match(row('OLD').desc, /^Último acesso: \d\d\/\d\d\/\d{4},? \d\d:\d\d$/);
  assert.ok(v.rows.filter((r) => r.name !== 'HERE').every((r) => r.remove));
  await h.close();
});

// [devices_list reply or refusal, block shown]
const DEVICE_REPLIES = [
  [{}, false], [{ devices: [] }, false], [null, false], [{ devices: 'x' }, false],
  [reject(NETWORK), false], [{ devices: [{ id: uuid(1), name: 'X', current: true }] }, true],
];

test('the device block shows only for a non-empty list', async () => {
  for (const [reply, visible] of DEVICE_REPLIES) {
    const h = await open({ status: signedIn(), invoke: { devices_list: reply } });
    await h.waitForCall('devices_list');
    await until(async () => (await devicesView(h)).hidden === !visible, { message: JSON.stringify(reply) });
    assert.equal((await shown(h)).in, true, 'the account stays in view');
    await h.close();
  }
});

test('removing a device asks for confirmation, which lapses after 3.5 s; then it refreshes the account and the list', async () => {
  const list = { devices: [
    { id: uuid(1), name: 'HERE', current: true, last_seen: ago(0) },
    { id: '0123ABCD-89ab-CDEF-0123-456789abcdef', name: 'OTHER', current: false, last_seen: ago(90 * MIN) },
  ] };
  let removal = () => null;
  const h = await open({ clock: 'paused', status: signedIn(), invoke: { devices_list: list, device_remove: (a) => removal(a) } });
  await until(async () => (await devicesView(h)).rows.length === 2);
  const btn = '#dev-card .dev-row button';
  await h.page.click(btn);
  assert.equal(await h.page.textContent(btn), 'Confirmar?');
  await h.page.clock.runFor(3600);
  assert.equal(await h.page.textContent(btn), 'Remover');
  assert.equal(h.callsOf('device_remove').length, 0);

  removal = () => { throw { code: 'not_found', message: 'Dispositivo não encontrado.', field: null }; };
  await h.page.click(btn);
  await h.page.click(btn);
  await h.waitForCall('device_remove');
  await until(async () => (await status(h)).error);
  assert.equal((await status(h)).text, 'Dispositivo não encontrado.');
  assert.equal(await h.page.isEnabled(btn), true);

  removal = () => null;
  const refreshes = h.callsOf('account_refresh').length;
  const loads = h.callsOf('devices_list').length;
  await h.page.click(btn);
  await h.page.clock.runFor(1000);
  await h.page.click(btn);
  await h.waitForCall('device_remove', { count: 2 });
  assert.deepEqual(h.callsOf('device_remove').at(-1), { deviceId: '0123ABCD-89ab-CDEF-0123-456789abcdef' });
  await h.waitForCall('account_refresh', { count: refreshes + 1 });
  await h.waitForCall('devices_list', { count: loads + 1 });
  assert.equal((await status(h)).text, 'Dispositivo removido');
  await h.close();
});

test('clicking the general tab refreshes the account and the devices; signing out forgets them', async () => {
  const h = await open({ status: signedIn(), invoke: { devices_list: { devices: [{ id: uuid(1), name: 'X', current: true }] } } });
  await until(async () => !(await devicesView(h)).hidden);
  const r = h.callsOf('account_refresh').length;
  const l = h.callsOf('devices_list').length;
  await h.page.click('#tab-geral');
  await h.waitForCall('account_refresh', { count: r + 1 });
  await h.waitForCall('devices_list', { count: l + 1 });
  await h.emit('account_changed', SIGNED_OUT);
  assert.equal((await devicesView(h)).hidden, true);
  h.script({ account_refresh: SIGNED_OUT });
  await h.page.click('#tab-geral');
  await h.waitForCall('account_refresh', { count: r + 2 });
  assert.equal(h.callsOf('devices_list').length, l + 1, 'no device load while signed out');
  await h.close();
});

// [current, new, message or null, field marked]
const PW_CHECKS = [
  ['', 'nova12345678', 'Informe a senha atual.', 'pw-current'],
  ['velha', 'abc123456', 'A senha precisa ter ao menos 10 caracteres.', 'pw-new'],
  ['velha', 'abcdefghijkl', 'A senha precisa ter letras e números.', 'pw-new'],
  ['velha', '123456789012', 'A senha precisa ter letras e números.', 'pw-new'],
];

test('the password sheet checks locally, shows refusals on their field and closes on success', async () => {
  let answer = () => null;
  const h = await open({ clock: 'paused', status: signedIn(), invoke: { account_change_password: (a) => answer(a) } });
  await until(async () => (await shown(h)).in);
  await h.page.click('#acc-pw-open');
  assert.equal(await isOpen(h, 'pw-modal'), true);
  assert.equal(await h.page.evaluate(() => document.activeElement.id), 'pw-current');
  assert.equal(await h.page.getAttribute('#pw-new', 'maxlength'), '128');
  for (const [cur, next, message, field] of PW_CHECKS) {
    await h.page.fill('#pw-current', cur);
    await h.page.fill('#pw-new', next);
    await h.page.click('#pw-form button[type="submit"]');
    assert.equal(await h.page.textContent('#pw-form .form-error'), message);
    assert.deepEqual(await h.page.evaluate(() => [...document.querySelectorAll('#pw-form .invalid')].map((e) => e.id)), [field]);
    assert.equal(await h.page.evaluate(() => document.activeElement.id), field);
  }
  assert.equal(h.callsOf('account_change_password').length, 0);

  const rules = () => h.page.evaluate(() => [...document.querySelectorAll('#pw-rules li')].map((li) => li.classList.contains('met')));
  await h.page.fill('#pw-new', 'ãbcdefghi9');
  assert.deepEqual(await rules(), [true, true]);

  answer = () => { throw { code: 'invalid_password', message: 'A senha atual está incorreta.', field: 'current_password' }; };
  await h.page.fill('#pw-current', ' velha ');
  await h.page.click('#pw-form button[type="submit"]');
  await h.waitForCall('account_change_password');
  assert.deepEqual(h.callsOf('account_change_password')[0], { currentPassword: ' velha ', newPassword: 'ãbcdefghi9' });
  await until(async () => (await h.page.textContent('#pw-form .form-error')) === 'A senha atual está incorreta.');
  assert.equal(await h.page.evaluate(() => document.activeElement.id), 'pw-current');

  const d = deferred();
  answer = () => d.promise;
  await h.page.click('#pw-form button[type="submit"]');
  await h.waitForCall('account_change_password', { count: 2 });
  assert.deepEqual(await h.page.evaluate(() => ({
    all: [...document.querySelectorAll('#pw-form input, #pw-form button')].every((e) => e.disabled),
    label: document.querySelector('#pw-form button[type="submit"]').textContent,
  })), { all: true, label: 'Alterando…' });
  d.resolve(null);
  await until(async () => !(await isOpen(h, 'pw-modal')));
  assert.equal(await h.page.evaluate(() => document.activeElement.id), 'acc-pw-open');
  assert.equal((await status(h)).text, 'Senha alterada. Os outros dispositivos precisarão entrar de novo.');
  await h.page.clock.runFor(4100);
  assert.equal((await status(h)).text, '');

  // opened again: empty, no marks, rules reset
  await h.page.click('#acc-pw-open');
  assert.deepEqual(await h.page.evaluate(() => [document.getElementById('pw-current').value, document.getElementById('pw-new').value,
    document.querySelector('#pw-form .form-error').textContent, document.querySelectorAll('#pw-form .invalid').length]), ['', '', '', 0]);
  assert.deepEqual(await rules(), [false, false]);
  await h.page.keyboard.press('Escape');
  assert.equal(await isOpen(h, 'pw-modal'), false, 'Escape closes an unlocked sheet');
  assert.equal(h.callsOf('hide').length, 0);
  await h.close();
});

test('deleting the account needs the password, shows refusals on it, and ends signed out', async () => {
  let answer = () => SIGNED_OUT;
  const h = await open({ status: signedIn(), invoke: { account_delete: (a) => answer(a) } });
  await until(async () => (await shown(h)).in);
  await h.page.click('#acc-del-open');
  assert.equal(await h.page.evaluate(() => document.activeElement.id), 'del-password');
  await h.page.click('#del-form button[type="submit"]');
  assert.equal(await h.page.textContent('#del-form .form-error'), 'Informe a senha para confirmar.');
  assert.equal(h.callsOf('account_delete').length, 0);

  answer = () => { throw { code: 'invalid_password', message: 'Senha incorreta.', field: 'password' }; };
  await h.page.fill('#del-password', 'errada');
  await h.page.click('#del-form button[type="submit"]');
  await until(async () => (await h.page.textContent('#del-form .form-error')) === 'Senha incorreta.');
  assert.deepEqual(await h.page.evaluate(() => [...document.querySelectorAll('#del-form .invalid')].map((e) => e.id)), ['del-password']);
  assert.equal((await shown(h)).in, true);

  answer = () => SIGNED_OUT;
  await h.page.fill('#del-password', 'certa ');
  await h.page.click('#del-form button[type="submit"]');
  await until(async () => (await shown(h)).out);
  assert.deepEqual(h.callsOf('account_delete').at(-1), { password: 'certa ' });
  assert.equal(await isOpen(h, 'del-modal'), false);
  assert.equal((await status(h)).text, 'Conta excluída');
  assert.equal(await h.page.inputValue('#del-password'), '');
  assert.equal(await h.page.evaluate(() => document.getElementById('content').inert), false);
  await h.close();
});

test('signing out from elsewhere closes the password and delete sheets', async () => {
  const h = await open({ status: signedIn() });
  await until(async () => (await shown(h)).in);
  for (const [opener, sheet] of [['#acc-pw-open', 'pw-modal'], ['#acc-del-open', 'del-modal']]) {
    await h.emit('account_changed', signedIn());
    await h.page.click(opener);
    await h.page.fill(`#${sheet} input[type="password"]`, 'segredo');
    await h.emit('account_changed', SIGNED_OUT);
    assert.equal(await isOpen(h, sheet), false, sheet);
  }
  await h.close();
});

test('a password typed in a sheet never reaches the page outside its input', async () => {
  const secret = 'SenhaSecreta987';
  const h = await open({ status: signedIn(), invoke: { account_change_password: reject({ code: 'x', message: 'A senha atual está incorreta.', field: 'current_password' }) } });
  await until(async () => (await shown(h)).in);
  await h.page.click('#acc-pw-open');
  await h.page.fill('#pw-current', secret);
  await h.page.click('[data-eye="pw-current"]');
  await h.page.fill('#pw-new', secret + 'x');
  await h.page.click('#pw-form button[type="submit"]');
  await h.waitForCall('account_change_password');
  await until(async () => (await h.page.textContent('#pw-form .form-error')) !== '');
  const leak = await h.page.evaluate((s) => {
    const inputs = [...document.querySelectorAll('input')];
    const saved = inputs.map((i) => i.value);
    inputs.forEach((i) => { i.value = ''; });
    const text = document.documentElement.outerHTML + document.body.innerText + JSON.stringify(localStorage);
    inputs.forEach((i, n) => { i.value = saved[n]; });
    return text.includes(s);
  }, secret);
  assert.equal(leak, false);
  await h.close();
});

// [calendar status or refusal, status text, button text, button primary, row dimmed]
const CAL_STATES = [
  [{ available: true, connected: false }, 'Conecte sua agenda para mostrar os eventos do dia no Início.', 'Conectar', true, false],
  [{ available: true, connected: true, profile_authorized: true }, 'Conectado. Os eventos do Google aparecem no calendário do Início.', 'Desconectar', false, false],
  [{ available: true, connected: true }, 'Conectado. Os eventos do Google aparecem no calendário do Início.', 'Desconectar', false, false],
  [{ available: true, connected: true, profile_authorized: false }, 'Reconecte o Google Agenda para exibir a foto da conta no seletor da Duza.', 'Reconectar', true, false],
  [{ available: false, connected: true, profile_authorized: true }, 'Conectado. Os eventos do Google aparecem no calendário do Início.', 'Desconectar', false, false],
  [{ available: false, connected: false }, 'Conecte sua agenda para mostrar os eventos do dia no Início.', 'Conectar', true, true],
  [reject(NETWORK), 'Conecte sua agenda para mostrar os eventos do dia no Início.', 'Conectar', true, true],
];

const calView = (h) => h.page.evaluate(() => {
  const b = document.getElementById('google-calendar-button');
  return {
    text: document.getElementById('google-calendar-status').textContent, button: b.textContent,
    primary: b.classList.contains('accent'), dim: document.getElementById('google-calendar-row').classList.contains('dim'), disabled: b.disabled,
  };
});

test('the Google Agenda panel paints the calendar status', async () => {
  for (const [reply, text, button, primary, dim] of CAL_STATES) {
    const h = await open({ tab: 'integracoes', status: signedIn(), invoke: { calendar_status: reply } });
    await h.waitForCall('calendar_status');
    await until(async () => (await calView(h)).button === button && (await calView(h)).dim === dim, { message: JSON.stringify(reply) });
    assert.deepEqual(await calView(h), { text, button, primary, dim, disabled: dim }, JSON.stringify(reply));
    await h.close();
  }
});

// Lets the connection poll make `n` status calls, 2 s apart, each sent once
// the one before has been answered.
async function pollTicks(h, n) {
  for (let i = 0; i < n; i++) {
    const before = h.callsOf('calendar_status').length;
    await h.page.clock.runFor(2000 + 10);
    await until(() => h.callsOf('calendar_status').length === before + 1, { message: `status call ${i + 1}` });
    // A task of the page's own that the paused clock does not hold: the answer is handled first.
    await h.page.evaluate(() => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0); }));
  }
}

test('connecting opens the address in the browser and polls the status until connected; the poll gives up after 60 tries', async () => {
  const url = 'https://accounts.example.com/o/oauth2/auth?x=1';
  let cal = { available: true, connected: false };
  const h = await open({ clock: 'paused', tab: 'integracoes', status: signedIn(), invoke: { calendar_status: () => cal, calendar_connect: url } });
  await until(async () => (await calView(h)).button === 'Conectar');
  await h.page.click('#google-calendar-button');
  await h.waitForCall('open_url');
  assert.deepEqual(h.callsOf('open_url'), [{ url }]);
  await until(async () => (await status(h)).text === 'Conclua a conexão na aba do navegador que foi aberta.');
  const polls = h.callsOf('calendar_status').length;
  await pollTicks(h, 3);
  assert.equal(h.callsOf('calendar_status').length, polls + 3);
  cal = { available: true, connected: true, profile_authorized: true };
  await pollTicks(h, 1);
  await until(async () => (await calView(h)).button === 'Desconectar');
  const after = h.callsOf('calendar_status').length;
  await h.page.clock.runFor(10000);
  assert.equal(h.callsOf('calendar_status').length, after, 'the poll stopped');
  await h.close();

  cal = { available: true, connected: false };
  const h2 = await open({ clock: 'paused', tab: 'integracoes', status: signedIn(), invoke: { calendar_status: () => cal, calendar_connect: url } });
  await until(async () => (await calView(h2)).button === 'Conectar');
  await h2.page.click('#google-calendar-button');
  await h2.waitForCall('open_url');
  await until(async () => (await status(h2)).text !== '');
  const start = h2.callsOf('calendar_status').length;
  await pollTicks(h2, 60);
  assert.equal(h2.callsOf('calendar_status').length, start + 60);
  await h2.page.clock.runFor(2000 + 100);
  assert.deepEqual(await status(h2), { text: 'A conexão não foi concluída. Tente conectar novamente.', error: true });
  await h2.page.clock.runFor(10000);
  assert.equal(h2.callsOf('calendar_status').length, start + 60);
  await h2.close();
});

test('the connection poll sends its next status call only after the last one answered', async () => {
  const url = 'https://accounts.example.com/o/oauth2/auth?x=1';
  let held = null;
  const h = await open({
    clock: 'paused', tab: 'integracoes', status: signedIn(),
    invoke: {
      calendar_connect: url,
      calendar_status: () => (held ? held.promise : { available: true, connected: false }),
    },
  });
  await until(async () => (await calView(h)).button === 'Conectar');
  await h.page.click('#google-calendar-button');
  await h.waitForCall('open_url');
  await until(async () => (await status(h)).text === 'Conclua a conexão na aba do navegador que foi aberta.');
  held = deferred();
  const before = h.callsOf('calendar_status').length;
  // A service that holds the answer: a minute passes with one call in flight.
  await h.page.clock.runFor(60000);
  assert.equal(h.callsOf('calendar_status').length, before + 1, 'one call while the first is unanswered');
  // A failed answer counts as none, and the poll goes on 2 s later.
  const first = held;
  held = deferred();
  first.reject(NETWORK);
  // The page has the failure before its clock moves on.
  await h.waitForAnswer('calendar_status', { count: before + 1 });
  await h.page.clock.runFor(1900);
  assert.equal(h.callsOf('calendar_status').length, before + 1);
  await h.page.clock.runFor(200);
  await until(() => h.callsOf('calendar_status').length === before + 2);
  await h.page.clock.runFor(30000);
  assert.equal(h.callsOf('calendar_status').length, before + 2);
  const second = held;
  held = null;
  second.resolve({ available: true, connected: true, profile_authorized: true });
  await until(async () => (await calView(h)).button === 'Desconectar');
  await h.page.clock.runFor(10000);
  assert.equal(h.callsOf('calendar_status').length, before + 2, 'connected: the poll stopped');
  await h.close();
});

test('a reconnection waits for the profile too; disconnecting repaints; any failure says the connection could not start', async () => {
  const url = 'https://accounts.example.com/x';
  let cal = { available: true, connected: true, profile_authorized: false };
  const h = await open({ clock: 'paused', tab: 'integracoes', status: signedIn(), invoke: { calendar_status: () => cal, calendar_connect: url, calendar_disconnect: null } });
  await until(async () => (await calView(h)).button === 'Reconectar');
  await h.page.click('#google-calendar-button');
  await h.waitForCall('open_url');
  await h.page.clock.runFor(2100);
  assert.equal((await calView(h)).button, 'Reconectar', 'connected without the profile is not enough');
  cal = { available: true, connected: true, profile_authorized: true };
  await h.page.clock.runFor(2000);
  await until(async () => (await calView(h)).button === 'Desconectar');
  await h.page.click('#google-calendar-button');
  await h.waitForCall('calendar_disconnect');
  await until(async () => (await calView(h)).button === 'Conectar');
  await h.close();

  // [failing command, its refusal]
  for (const invoke of [{ calendar_connect: reject(NETWORK) }, { calendar_connect: 'x', open_url: reject('link inválido') },
    { calendar_status: { available: true, connected: true }, calendar_disconnect: reject(NETWORK) }]) {
    const h2 = await open({ tab: 'integracoes', status: signedIn(), invoke });
    await h2.waitForCall('calendar_status');
    await until(async () => (await calView(h2)).text !== '');
    await h2.page.waitForFunction(() => !document.getElementById('google-calendar-button').disabled);
    await h2.page.click('#google-calendar-button');
    await until(async () => (await status(h2)).error, { message: JSON.stringify(Object.keys(invoke)) });
    assert.equal((await status(h2)).text, 'Não foi possível iniciar a conexão. Tente novamente.');
    assert.equal(await h2.page.isEnabled('#google-calendar-button'), true);
    await h2.close();
  }
});

test('every text the section shows is translated', async () => {
  const h = await open({ status: signedIn({ enabled: false, pending_choice: true }), invoke: {
    devices_list: { devices: [
      { id: uuid(1), name: 'PC-1', current: true, last_seen: ago(0) },
      { id: uuid(2), name: 'PC-2', current: false, last_seen: ago(3 * 60 * MIN) },
      { id: uuid(3), name: 'PC-3', current: false, last_seen: ago(10 * MIN) },
    ] },
    calendar_status: { available: true, connected: true, profile_authorized: false },
  } });
  await until(async () => !(await devicesView(h)).hidden);
  await until(() => isOpen(h, 'sync-modal'));
  await h.emit('account_changed', signedIn({ enabled: false, pending_choice: false }));
  const texts = () => h.page.evaluate(() => {
    const out = [];
    const user = new Set(['acc-name', 'acc-email']);
    const roots = ['account-section', 'integrations-section', 'sync-modal', 'pw-modal', 'del-modal'].map((id) => document.getElementById(id));
    for (const root of roots) {
      const walk = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
      for (let n = walk.currentNode; n; n = walk.nextNode()) {
        if (n.nodeType === 3) {
          const p = n.parentElement;
          if (user.has(p.id) || p.classList.contains('dev-name') || p.id === 'acc-avatar') continue;
          if (/\p{L}/u.test(n.nodeValue)) out.push(n.nodeValue.replace(/\s+/g, ' ').trim());
        } else {
          for (const a of ['aria-label', 'placeholder', 'title', 'alt']) {
            const v = n.getAttribute(a);
            if (v && /\p{L}/u.test(v)) out.push(v);
          }
        }
      }
    }
    return out;
  });
  const pt = await texts();
  await h.page.evaluate(() => window.I18n.use('en'));
  await h.page.evaluate(() => document.getElementById('acc-pw-open').click());
  await h.page.keyboard.press('Escape');
  const en = await texts();
  assert.equal(en.length, pt.length);
  const same = pt.filter((t, i) => t === en[i]);
  assert.deepEqual(same, [], 'texts left in Portuguese');
  assert.ok(en.includes('Sync settings'));
  await h.close();
});
