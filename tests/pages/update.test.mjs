// The update page: what it shows for each answer of the native side, the
// installation with its progress, closing, the Store button and the language.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, reject, deferred, until } from './harness.mjs';

const info = (over = {}) => ({
  channel: 'exe', available: true, currentVersion: '1.3.5', version: '1.4.0',
  notes: 'Mais rápido.\nMenos memória.', storeUrl: null, ...over,
});
const LATEST = info({ available: false, version: '1.3.5', notes: '' });
const STORE_URL = 'ms-windows-store://pdp/?productid=9NWKT2LQ8HZD';

async function open(opts = {}) {
  const h = await openPage('update.html', {
    viewport: { width: 580, height: 600 },
    storage: { 'morvek-lang': opts.lang || 'pt' },
    invoke: {
      get_language: { lang: opts.lang || 'pt', pref: opts.lang || 'pt' },
      get_settings: { theme: 'dark' },
      updates_pending: null, updates_check: LATEST,
      close_update_window: null, open_url: null, start_drag: null,
      ...(opts.invoke || {}),
    },
  });
  await h.waitForCall('updates_pending');
  return h;
}

const view = (h) => h.page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const shown = (id) => !$(id).hidden && getComputedStyle($(id)).display !== 'none';
  return {
    icon: $('icon').getAttribute('data-state'),
    eyebrow: $('eyebrow').textContent,
    title: $('title').textContent,
    chips: shown('chips') ? [$('chip-current').textContent, $('chip-new').textContent] : null,
    notes: shown('notes') ? $('notes-text').textContent : null,
    install: shown('install') ? ($('install').disabled ? 'disabled' : 'on') : null,
    store: shown('store'),
    later: shown('later') ? $('later').textContent : null,
    close: $('close').disabled ? 'disabled' : 'on',
    status: $('status').textContent,
    statusError: $('status').classList.contains('error'),
    progress: shown('progress') ? ($('progress').classList.contains('indeterminate') ? 'sliding' : $('bar').style.width) : null,
    focus: document.activeElement && document.activeElement.id,
  };
});

// A page has finished loading once its status line or focus has moved.
const loaded = (h) => until(async () => {
  const v = await view(h);
  return (v.status !== '' || v.focus === 'install' || v.focus === 'store') && v;
}, { message: 'the page to load' });

// [case, pending, check, expected view after load, updates_check calls]
const LOADS = [
  ['offer held by the start-up check: shown at once, no second check', info(), null, {
    icon: 'available', eyebrow: 'Atualização disponível', title: 'DevoduZor 1.4.0', chips: ['v1.3.5', 'v1.4.0'],
    notes: 'Mais rápido.\nMenos memória.', install: 'on', store: false, later: 'Mais tarde', close: 'on',
    status: 'A atualização será baixada e instalada com segurança.', statusError: false, progress: null, focus: 'install',
  }, 0],
  ['nothing held: own check finds nothing on offer', null, LATEST, {
    icon: 'latest', eyebrow: 'Tudo em dia', title: 'Versão mais recente', chips: null, notes: null, install: null,
    store: false, later: 'Fechar', close: 'on', status: 'Você está usando a versão mais recente (1.3.5).',
    statusError: false, progress: null, focus: 'later',
  }, 1],
  ['nothing held: own check fails (no network)', null, reject('error sending request: connection refused'), {
    icon: 'error', eyebrow: 'Buscando atualizações', title: 'DevoduZor', chips: null, notes: null, install: null,
    store: false, later: 'Fechar', close: 'on',
    status: 'Não foi possível verificar atualizações: error sending request: connection refused',
    statusError: true, progress: null, focus: 'later',
  }, 1],
  ['Store offer without notes', info({ channel: 'store', notes: '', storeUrl: STORE_URL }), null, {
    icon: 'available', eyebrow: 'Atualização disponível', title: 'DevoduZor 1.4.0', chips: ['v1.3.5', 'v1.4.0'],
    notes: 'As novidades desta versão serão publicadas em breve.', install: null, store: true, later: 'Mais tarde',
    close: 'on', status: 'As atualizações deste canal são instaladas pela Microsoft Store.', statusError: false,
    progress: null, focus: 'store',
  }, 0],
  ['a held value that is no record counts as none', 42, info({ notes: '' }), {
    icon: 'available', eyebrow: 'Atualização disponível', title: 'DevoduZor 1.4.0', chips: ['v1.3.5', 'v1.4.0'],
    notes: 'As novidades desta versão serão publicadas em breve.', install: 'on', store: false, later: 'Mais tarde',
    close: 'on', status: 'A atualização será baixada e instalada com segurança.', statusError: false, progress: null,
    focus: 'install',
  }, 1],
  ['a check answering no record is an error', null, 'nonsense', {
    icon: 'error', eyebrow: 'Buscando atualizações', title: 'DevoduZor', chips: null, notes: null, install: null,
    store: false, later: 'Fechar', close: 'on',
    status: 'Não foi possível verificar atualizações: Algo deu errado. Tente novamente.', statusError: true,
    progress: null, focus: 'later',
  }, 1],
];

test('what the page shows once loaded, by what the native side answers', async () => {
  for (const [name, pending, check, expected, checks] of LOADS) {
    const h = await open({ invoke: { updates_pending: pending, updates_check: check } });
    assert.deepEqual(await loaded(h), expected, name);
    assert.equal(h.callsOf('updates_check').length, checks, name);
    assert.deepEqual(await h.errors(), [], name);
    await h.close();
  }
});

test('while its own check runs the page shows the checking state, then the answer', async () => {
  const d = deferred();
  const h = await open({ invoke: { updates_check: () => d.promise } });
  await h.waitForCall('updates_check');
  const v = await view(h);
  assert.deepEqual([v.icon, v.eyebrow, v.title, v.progress, v.install, v.later], ['checking', 'Buscando atualizações', 'DevoduZor', 'sliding', null, 'Fechar']);
  d.resolve(info());
  await until(async () => (await view(h)).focus === 'install');
  assert.equal((await view(h)).progress, null);
  await h.close();
});

test('notes and versions from the feed are shown as text, never as markup', async () => {
  const notes = '<img src=x onerror="window.__hit=1"><b>negrito</b>\n<script>window.__hit=2</script>';
  const h = await open({ invoke: { updates_pending: info({ notes, version: '<i>9</i>' }) } });
  const v = await loaded(h);
  assert.equal(v.notes, notes);
  assert.equal(v.title, 'DevoduZor <i>9</i>');
  assert.equal(v.chips[1], 'v<i>9</i>');
  const inside = await h.page.evaluate(() => ({
    elements: document.querySelectorAll('#notes-text *, #title *, #chips span *').length,
    hit: window.__hit || null,
    breaks: getComputedStyle(document.getElementById('notes-text')).whiteSpace,
  }));
  assert.deepEqual(inside, { elements: 0, hit: null, breaks: 'pre-wrap' });
  await h.close();
});

// [progress payload, bar, status]
const PROGRESS = [
  [{ downloaded: 100, total: null }, 'sliding', 'Baixando a atualização…'],
  [{ downloaded: 100, total: 0 }, 'sliding', 'Baixando a atualização…'],
  [{ downloaded: 100 }, 'sliding', 'Baixando a atualização…'],
  [{ downloaded: 150, total: 1000 }, '15%', 'Baixando atualização… 15%'],
  [{ downloaded: 999, total: 1000 }, '99%', 'Baixando atualização… 99%'],
  [{ downloaded: 1000, total: 1000 }, '100%', 'Baixando atualização… 100%'],
  // a wrong Content-Length never takes the bar past its end
  [{ downloaded: 4096, total: 1000 }, '100%', 'Baixando atualização… 100%'],
];

test('an installation shows its progress, and past its download Escape, the close button and the secondary button do nothing', async () => {
  for (const [payload, bar, status] of PROGRESS) {
    const d = deferred();
    const h = await open({ invoke: { updates_pending: info(), updates_install: () => d.promise, updates_cancel: false } });
    await loaded(h);
    await h.page.click('#install');
    await h.waitForCall('updates_install');
    const v = await view(h);
    assert.deepEqual([v.install, v.close, v.later, v.progress, v.status], ['disabled', 'on', null, 'sliding', 'Baixando a atualização…']);
    await h.emit('app_update_progress', payload);
    const p = await view(h);
    assert.deepEqual([p.progress, p.status], [bar, status], JSON.stringify(payload));
    await h.page.keyboard.press('Escape');
    await h.page.click('#close', { force: true });
    await h.page.click('#install', { force: true });
    await until(() => h.callsOf('updates_cancel').length === 2);
    await h.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    assert.equal(h.callsOf('close_update_window').length, 0);
    assert.equal(h.callsOf('updates_install').length, 1, 'one installation at a time');
    // an offer arriving now changes nothing on screen
    await h.emit('app_update_available', info({ version: '9.9.9' }));
    assert.equal((await view(h)).title, 'DevoduZor 1.4.0');
    d.resolve(null);
    await until(async () => (await view(h)).status === 'Instalando… o aplicativo será reiniciado.');
    await h.close();
  }
});

test('Escape or the close button during a download stops it and closes the window', async () => {
  for (const act of ['Escape', '#close']) {
    const d = deferred();
    const h = await open({
      invoke: {
        updates_pending: info(),
        updates_install: () => d.promise,
        updates_cancel: true,
      },
    });
    await loaded(h);
    await h.page.click('#install');
    await h.waitForCall('updates_install');
    await h.emit('app_update_progress', { downloaded: 4, total: 1000 });
    if (act === 'Escape') await h.page.keyboard.press('Escape');
    else await h.page.click(act);
    await h.waitForCall('close_update_window');
    assert.equal(h.callsOf('updates_cancel').length, 1, act);
    assert.equal(h.callsOf('close_update_window').length, 1, act);
    await h.close();
  }
});

test('a failed installation shows why and gives the buttons back; later progress does not hide the failure', async () => {
  const h = await open({ invoke: { updates_pending: info(), updates_install: reject('Download request failed with status: 404 Not Found') } });
  await loaded(h);
  await h.page.click('#install');
  await until(async () => (await view(h)).statusError);
  const v = await view(h);
  assert.deepEqual([v.install, v.close, v.later, v.progress, v.status],
    ['on', 'on', 'Mais tarde', null, 'Falha ao instalar: Download request failed with status: 404 Not Found']);
  await h.emit('app_update_progress', { downloaded: 10, total: 100 });
  assert.equal((await view(h)).status, 'Falha ao instalar: Download request failed with status: 404 Not Found');
  assert.equal((await view(h)).progress, null);
  await h.page.evaluate(() => window.I18n.use('en'));
  const v2 = await view(h);
  assert.deepEqual([v2.status, v2.statusError, v2.later], ['Could not install: Download request failed with status: 404 Not Found', true, 'Later']);
  await h.page.keyboard.press('Escape');
  await h.waitForCall('close_update_window');
  await h.close();
});

test('close, the secondary button and Escape close the window', async () => {
  for (const act of ['#close', '#later', 'Escape']) {
    const h = await open();
    await loaded(h);
    if (act === 'Escape') await h.page.keyboard.press('Escape');
    else await h.page.click(act);
    await h.waitForCall('close_update_window');
    assert.equal(h.callsOf('close_update_window').length, 1, act);
    await h.close();
  }
});

test('the Store button opens the Store link, then closes, also when the link is refused', async () => {
  for (const openUrl of [null, reject('url not allowed')]) {
    const h = await open({ invoke: { updates_pending: info({ channel: 'store', storeUrl: STORE_URL }), open_url: openUrl } });
    await loaded(h);
    await h.page.click('#store');
    await h.waitForCall('close_update_window');
    assert.deepEqual(h.callsOf('open_url'), [{ url: STORE_URL }]);
    assert.deepEqual(h.calls.filter((c) => c.name === 'open_url' || c.name === 'close_update_window').map((c) => c.name),
      ['open_url', 'close_update_window']);
    assert.deepEqual(await h.errors(), []);
    await h.close();
  }
});

test('an offer announced while the page is open replaces what it shows', async () => {
  const h = await open();
  await loaded(h);
  await h.emit('app_update_available', info({ channel: 'store', version: '2.0.0', storeUrl: STORE_URL }));
  const v = await view(h);
  assert.deepEqual([v.icon, v.title, v.store, v.install, v.later], ['available', 'DevoduZor 2.0.0', true, null, 'Mais tarde']);
  await h.emit('app_update_available', 'not a record');
  assert.equal((await view(h)).title, 'DevoduZor 2.0.0');
  await h.close();
});

test('a language change repaints the page, also its error line and its progress', async () => {
  const h = await open({ invoke: { updates_pending: info({ notes: '' }) } });
  await loaded(h);
  await h.page.evaluate(() => window.I18n.use('en'));
  let v = await view(h);
  assert.deepEqual([v.eyebrow, v.title, v.notes, v.later, v.status],
    ['Update available', 'DevoduZor 1.4.0', 'The release notes will be published soon.', 'Later', 'The update will be downloaded and installed securely.']);
  assert.equal(await h.page.textContent('#install'), 'Install now');
  assert.equal(await h.page.textContent('.notes-head'), 'What’s new');
  await h.page.evaluate(() => window.I18n.use('es'));
  assert.equal((await view(h)).later, 'Más tarde');
  await h.close();

  const failed = await open({ invoke: { updates_check: reject('offline') } });
  await loaded(failed);
  await failed.page.evaluate(() => window.I18n.use('en'));
  v = await view(failed);
  assert.deepEqual([v.status, v.statusError, v.later, v.progress], ['Could not check for updates: offline', true, 'Close', null]);
  await failed.close();

  const d = deferred();
  const busy = await open({ invoke: { updates_pending: info(), updates_install: () => d.promise } });
  await loaded(busy);
  await busy.page.click('#install');
  await busy.emit('app_update_progress', { downloaded: 3, total: 4 });
  await busy.page.evaluate(() => window.I18n.use('es'));
  v = await view(busy);
  assert.deepEqual([v.status, v.progress, v.later, v.install], ['Descargando actualización… 75%', '75%', null, 'disabled']);
  await busy.close();
});

test('a press on the top bar outside its buttons drags the window; the context menu is suppressed', async () => {
  const h = await open();
  await loaded(h);
  const box = await h.page.locator('#top').boundingBox();
  await h.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2, { button: 'right' });
  assert.equal(h.callsOf('start_drag').length, 0, 'right button');
  await h.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await h.waitForCall('start_drag');
  await h.page.locator('#close').dispatchEvent('mousedown', { button: 0 });
  assert.equal(h.callsOf('start_drag').length, 1, 'the close button is no handle');
  const prevented = await h.page.evaluate(() => {
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    return !document.getElementById('notes-text').dispatchEvent(e);
  });
  assert.equal(prevented, true);
  await h.close();
});
